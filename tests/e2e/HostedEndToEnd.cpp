// The built plug-in as a host has it: the VST3 and LV2 bundles loaded through JUCE's own plug-in
// hosting, in a host that keeps an X error handler of its own, as many do. For each format:
// editors made and deleted without ever going on screen (a host's probe) start no web view; the
// first editor put in a window shows the splash and then the page; and hundreds of editors
// opened and closed at varied moments leave no X error, no web-view process and no file in the temp folder
// behind. The host sees the plug-in only as a window: the pages are told apart on screen by
// their colours, and the web views by the processes and temp files they make.

#include "Checks.h"
#include "HostedEditor.h"
#include "HostedScale.h"
#include "HostedSoak.h"
#include "HostedSupport.h"
#include "ScreenLook.h"
#include "WebViewWatch.h"
#include "XErrorLog.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tb::e2e::hosted
{
namespace
{
    // The web engine's and its toolkit's libraries that this process has mapped.
    juce::StringArray webEngineLibrariesMapped()
    {
        juce::StringArray found;

        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
            for (const auto* name : {"libwebkit2gtk", "libjavascriptcoregtk", "libsoup", "libgtk-3", "libgdk-3"})
                if (line.contains (name))
                    found.addIfNotAlreadyThere (line.fromLastOccurrenceOf (" ", false, false));

        return found;
    }

    // PEAK REDUCTION from 30 to 100 relights 22 of its ring's 33 segments and changes its text:
    // a few hundred pixels at least. The knob at rest changes none.
    const juce::Rectangle<int> kPeakReductionKnob{447, 215, 130, 130};
    constexpr int kKnobChangePixels = 300;
    constexpr int kAtRestPixels = 20;
    constexpr double kReactLimitSeconds = 10.0;

    // Ends a run that stopped making progress. Both formats take about six minutes together on
    // two cores shared with other work, twice that on a machine loaded to three times its cores.
    constexpr double kRunLimitSeconds = 1200.0;

    // The probe: a few editors made and deleted off screen, each left to the message loop long
    // enough for a dozen ticks of the editor's 33 ms timer and of the LV2 host's 60 Hz idle
    // calls, then a while to see whether anything starts late.
    constexpr int kProbeRounds = 3;
    constexpr double kProbeHoldSeconds = 0.5;
    constexpr double kProbeAfterSeconds = 1.5;
    constexpr int kProbePollMs = 5;

    constexpr int kCycles = 200;
    constexpr int kSoakPollMs = 20;

    // Several editors at once: three instances, their windows opened a little apart and closed in
    // a staggered order, each round holding them open for a varied time (some close before their
    // page is up, some after).
    constexpr int kSeveralRounds = 12;
    constexpr int kOpenApartMs = 250;
    constexpr int kCloseApartMs = 150;
    // Then the VST3 instances go and LV2 editors are opened and closed in the same process.
    constexpr int kLv2AfterVst3Editors = 20;

    struct Bundle
    {
        const char* format;
        const char* path;
    };

    class HostedRun
    {
    public:
        HostedRun (WebViewWatch& w, juce::File runHome, juce::File shots)
            : watch (w)
            , home (std::move (runHome))
            , screenshots (std::move (shots))
        {
            xerrors::ignoreDisplay (screen.connection());
        }

        int run();

    private:
        void runFormat (const Bundle& bundle);
        void probe (HostedEditor& plugin);
        void firstEditor (HostedEditor& plugin);
        void hostChangeReachesThePage (HostedEditor& plugin);
        void severalEditors();
        void finalChecks();

        // A check or a line of the format being run.
        bool check (const juce::String& what, bool ok, const juce::String& detail = {}) { return checks.check (format + ": " + what, ok, detail); }
        void note (const juce::String& line) const { checks.note (format + ": " + line); }

        WebViewWatch& watch;
        const juce::File home;
        const juce::File screenshots;
        ScreenReader screen;
        Checks checks;
        juce::String format;
        std::vector<std::pair<juce::String, SoakFigures>> soaks;
    };

    int HostedRun::run()
    {
        const double started = now();

        if (! checks.check ("the screen can be read on an X connection of this program", screen.isOpen(), "no X display (run under xvfb-run)"))
            return 1;

        for (const auto& bundle : {Bundle{"VST3", VARELLO_VST3_BUNDLE}, Bundle{"LV2", VARELLO_LV2_BUNDLE}})
        {
            const double formatStart = now();
            runFormat (bundle);
            checks.note (juce::String (bundle.format) + " took " + seconds (now() - formatStart));
        }

        const double severalStart = now();
        severalEditors();
        checks.note ("several editors took " + seconds (now() - severalStart));

        finalChecks();
        checks.note ("run time " + seconds (now() - started));
        checks.printTally();
        return checks.failed() == 0 ? 0 : 1;
    }

    void HostedRun::runFormat (const Bundle& bundle)
    {
        format = bundle.format;
        std::unique_ptr<HostedEditor> plugin;
        juce::String error;

        onMessageThread ([&]
                         {
                             plugin = HostedEditor::load (bundle.format, juce::File (bundle.path), error);
                             xerrors::install(); });

        if (check ("the built bundle loads through JUCE's hosting: " + juce::String (bundle.path), plugin != nullptr, error))
        {
            probe (*plugin);
            firstEditor (*plugin);

            auto figures = EditorSoak (*plugin, watch, screen, checks, format, screenshots).run (kCycles);
            check (juce::String (figures.cycles) + " editors opened and closed at varied moments, each one's processes ended with it",
                   figures.failed == 0,
                   juce::String (figures.failed) + " cycles failed");
            soaks.emplace_back (format, std::move (figures));

            // Last, with an editor of its own: it runs the instance (an LV2 host passes values on
            // at its next run), which the checks before it never do.
            hostChangeReachesThePage (*plugin);
        }

        onMessageThread ([&]
                         { plugin.reset(); });
    }

    void HostedRun::probe (HostedEditor& plugin)
    {
        watch.setPollMilliseconds (kProbePollMs);
        const auto from = watch.mark();
        int made = 0;

        for (int round = 0; round < kProbeRounds; ++round)
        {
            bool ok = false;
            onMessageThread ([&]
                             { ok = plugin.makeEditorOffScreen(); });
            made += ok ? 1 : 0;

            // The message loop runs meanwhile: the plug-in's timers tick as they would in a host.
            juce::Thread::sleep (juce::roundToInt (kProbeHoldSeconds * 1000.0));
            onMessageThread ([&]
                             { plugin.closeEditor(); });
        }

        juce::Thread::sleep (juce::roundToInt (kProbeAfterSeconds * 1000.0));
        watch.setPollMilliseconds (kSoakPollMs);

        check ("the plug-in gives an editor to a host's probe (" + juce::String (made) + " of " + juce::String (kProbeRounds) + ")", made == kProbeRounds);
        std::vector<WebViewWatch::Process> webViews, others;

        for (const auto& p : watch.processesSince (from))
            (p.kind == WebViewWatch::Kind::other ? others : webViews).push_back (p);

        check ("editors made and deleted off screen start no web-view process (helper or WebKit's)", webViews.empty(), "started: " + WebViewWatch::describe (webViews));

        if (! others.empty())
            note ("other processes started meanwhile: " + WebViewWatch::describe (others));

        juce::StringArray written;

        for (const auto& f : watch.tempFilesSince (from))
            written.add (f.name);

        check ("editors made and deleted off screen write nothing to the temp folder", written.isEmpty(), written.joinIntoString (", "));
    }

    // The first editor on screen of an instance whose probes showed nothing: the splash is still
    // owed, so it comes first, in a web view of its own, then the page. The screen is read until
    // the page shows; every change of what it shows is kept, for the record.
    void HostedRun::firstEditor (HostedEditor& plugin)
    {
        const auto from = watch.mark();
        const double opening = now();
        bool shown = false;
        juce::Rectangle<int> area;
        onMessageThread ([&]
                         {
                             shown = plugin.showEditorInWindow();
                             area = plugin.editorOnScreen(); });

        if (! check ("the editor goes into a top-level window", shown))
            return;

        note ("editor on screen at " + area.toString());

        juce::StringArray timeline;
        juce::String lastSeen;
        double splashAt = -1.0;
        const bool page = waitUntil ([&]
                                     {
                                         juce::Image image;
                                         const auto l = screen.look (area, &image);
                                         const auto at = now() - opening;

                                         if (const auto what = l.brief(); what != lastSeen)
                                         {
                                             lastSeen = what;
                                             timeline.add (what + " at " + seconds (at));
                                         }

                                         if (l.shows() == ScreenLook::Shows::splash && splashAt < 0.0)
                                         {
                                             splashAt = at;
                                             savePng (image, screenshots.getChildFile ("hosted-" + format + "-splash.png"));
                                         }

                                         if (l.shows() != ScreenLook::Shows::page)
                                             return false;

                                         savePng (image, screenshots.getChildFile ("hosted-" + format + "-page.png"));
                                         return true; },
                                     kStartLimitSeconds + kPageLimitSeconds,
                                     kCapturePauseMs);
        const double pageAt = now() - opening;
        note ("the screen showed: " + timeline.joinIntoString (", "));

        check ("the screen shows the splash (at " + seconds (splashAt) + ")", splashAt >= 0.0, "never seen");
        check ("then the editor page (at " + seconds (pageAt) + ")", page && splashAt < pageAt, lastSeen);

        // The page is shown from the helper's process: this host has loaded no part of the web engine.
        const auto engine = webEngineLibrariesMapped();
        check ("this host maps none of the web engine's libraries with the page on screen", engine.isEmpty(), engine.joinIntoString (", "));

        // The splash has a web view of its own, shown by the same helper as the page's.
        const auto processes = WebViewWatch::describe (watch.processesSince (from));
        check ("the first editor starts one web-view helper for the splash and the page", watch.countSince (from, WebViewWatch::Kind::helper) == 1, processes);
        check ("WebKit's processes run for them", watch.countSince (from, WebViewWatch::Kind::webKit) > 0, processes);

        CloseTimes times;
        const auto left = closeAndWaitGone (plugin, HostedEditor::CloseOrder::windowFirst, watch, from, times);
        check ("the first editor closes and its processes end", left.empty(), "still running: " + WebViewWatch::describe (left));
    }

    // The host sets PEAK REDUCTION with the editor open, as its automation or its own controls do,
    // and back: the page shows each within a moment, read from the screen, and the second time it
    // looks as it did before. The host runs a block after each change: an LV2 host passes a value
    // on at its next run.
    void HostedRun::hostChangeReachesThePage (HostedEditor& plugin)
    {
        juce::Rectangle<int> editorArea;
        onMessageThread ([&]
                         {
                             if (plugin.showEditorInWindow())
                                 editorArea = plugin.editorOnScreen(); });

        ScreenLook last;
        juce::Image lastImage;

        if (! check ("the editor opens again and shows the page",
                     ! editorArea.isEmpty() && screen.waitFor (editorArea, ScreenLook::Shows::page, kStartLimitSeconds + kPageLimitSeconds, kCapturePauseMs, last, lastImage),
                     last.describe()))
            return;

        // The PEAK REDUCTION knob, its ring and its text, in the middle of the 1024 x 512 page; the
        // meters and the cards around it keep moving while their readings settle.
        const auto area = kPeakReductionKnob + editorArea.getPosition();

        const auto runBlock = [&]
        {
            juce::AudioBuffer<float> silence (2, HostedEditor::kBlock);
            silence.clear();
            juce::MidiBuffer midi;
            plugin.instance().processBlock (silence, midi);
        };
        const auto setFromHost = [&] (float normalised)
        {
            onMessageThread ([&]
                             {
                                 for (auto* p : plugin.instance().getParameters())
                                     if (p->getName (100) == "Peak Reduction")
                                         p->setValueNotifyingHost (normalised);
                                 runBlock(); });
        };

        // The page at rest, with the meters of a block of silence: two captures a moment apart
        // show the same.
        onMessageThread (runBlock);
        juce::Image before;
        waitUntil ([&]
                   {
                       auto first = screen.capture (area);
                       juce::Thread::sleep (300);
                       before = screen.capture (area);
                       return pixelsChanged (first, before) <= kAtRestPixels; },
                   kReactLimitSeconds,
                   kCapturePauseMs);

        setFromHost (1.0f);
        juce::Image shown;
        const bool changed = waitUntil ([&]
                                        {
                                            shown = screen.capture (area);
                                            return pixelsChanged (before, shown) >= kKnobChangePixels; },
                                        kReactLimitSeconds,
                                        kCapturePauseMs);
        savePng (shown, screenshots.getChildFile ("hosted-" + format + "-peak-reduction-100.png"));

        setFromHost (0.3f);
        int left = 0;
        juce::Image after;
        const bool back = waitUntil ([&]
                                     {
                                         after = screen.capture (area);
                                         left = pixelsChanged (before, after);
                                         return left <= kAtRestPixels; },
                                     kReactLimitSeconds,
                                     kCapturePauseMs);

        if (! back)
        {
            savePng (before, screenshots.getChildFile ("hosted-" + format + "-peak-reduction-before.png"));
            savePng (after, screenshots.getChildFile ("hosted-" + format + "-peak-reduction-30-again.png"));
        }

        check ("the host's PEAK REDUCTION 100 shows on the open page (" + juce::String (pixelsChanged (before, shown)) + " pixels changed), and 30 again after it",
               changed && back,
               "back to " + juce::String (left) + " pixels from the first look");

        CloseTimes times;
        const auto from = watch.mark();
        const auto leftRunning = closeAndWaitGone (plugin, HostedEditor::CloseOrder::windowFirst, watch, from, times);
        check ("that editor closes and its processes end", leftRunning.empty(), "still running: " + WebViewWatch::describe (leftRunning));
    }

    // Three editors of three instances (VST3, LV2, VST3) at once, as a user with several plug-in
    // windows, opened and closed in staggered orders with the host's window going first, round
    // after round. Then the VST3 instances are deleted (and their module with them, where the
    // format lets it go) and LV2 editors come and go in the same process.
    void HostedRun::severalEditors()
    {
        format = "several";
        const auto from = watch.mark();
        const int errorsBefore = xerrors::count();
        std::vector<std::unique_ptr<HostedEditor>> plugins;
        juce::String error;

        onMessageThread ([&]
                         {
                             for (const auto& b : {Bundle{"VST3", VARELLO_VST3_BUNDLE}, Bundle{"LV2", VARELLO_LV2_BUNDLE}, Bundle{"VST3", VARELLO_VST3_BUNDLE}})
                                 if (auto p = HostedEditor::load (b.format, juce::File (b.path), error))
                                     plugins.push_back (std::move (p)); });

        if (! check ("three instances load (VST3, LV2, VST3)", plugins.size() == 3, error))
            return;

        // What each editor adds to the memory of the processes below this host, its page on screen.
        juce::StringArray added;
        long long before = 0;
        for (auto& plugin : plugins)
        {
            onMessageThread ([&]
                             { plugin->showEditorInWindow(); });
            juce::Thread::sleep (6000);
            long long total = 0;
            for (const auto& p : watch.runningSince (from))
                total += proportionalKiB (p.info.pid);
            added.add (juce::String (static_cast<double> (total - before) / 1024.0, 1) + " MB");
            before = total;
        }
        note ("proportional memory each editor adds below the host, in the order opened: " + added.joinIntoString (", "));
        for (auto& plugin : plugins)
            onMessageThread ([&]
                             { plugin->closeEditor(); });

        for (int round = 0; round < kSeveralRounds; ++round)
        {
            for (size_t i = 0; i < plugins.size(); ++i)
            {
                onMessageThread ([&]
                                 { plugins[(i + static_cast<size_t> (round)) % plugins.size()]->showEditorInWindow(); });
                juce::Thread::sleep (kOpenApartMs);
            }

            juce::Thread::sleep (300 + 900 * (round % 3));

            for (size_t i = 0; i < plugins.size(); ++i)
            {
                onMessageThread ([&]
                                 { plugins[(plugins.size() - 1 - i + static_cast<size_t> (round)) % plugins.size()]->closeEditor (HostedEditor::CloseOrder::windowFirst); });
                juce::Thread::sleep (kCloseApartMs);
            }
        }

        check (juce::String (kSeveralRounds) + " rounds of three editors opened and closed staggered raise no X error",
               xerrors::count() == errorsBefore,
               juce::String (xerrors::count() - errorsBefore) + " errors");

        onMessageThread ([&]
                         {
                             plugins.erase (plugins.begin() + 2);
                             plugins.erase (plugins.begin()); });

        int shown = 0;
        for (int i = 0; i < kLv2AfterVst3Editors; ++i)
        {
            bool ok = false;
            onMessageThread ([&]
                             { ok = plugins.front()->showEditorInWindow(); });
            shown += ok ? 1 : 0;
            juce::Thread::sleep (200 + 100 * (i % 8));
            onMessageThread ([&]
                             { plugins.front()->closeEditor (i % 2 == 0 ? HostedEditor::CloseOrder::windowFirst : HostedEditor::CloseOrder::editorFirst); });
        }

        check (juce::String (shown) + " LV2 editors after the VST3 instances went", shown == kLv2AfterVst3Editors);

        onMessageThread ([&]
                         { plugins.clear(); });

        std::vector<WebViewWatch::Process> left;
        waitUntil ([&]
                   {
                       left = watch.runningSince (from);
                       return left.empty(); },
                   kGoneLimitSeconds,
                   100);
        check ("every editor's processes end (" + juce::String (watch.countSince (from, WebViewWatch::Kind::helper)) + " helpers started)",
               left.empty(),
               "still running: " + WebViewWatch::describe (left));

        const auto engine = webEngineLibrariesMapped();
        check ("nothing of the web engine is mapped in this host", engine.isEmpty(), engine.joinIntoString (", "));
    }

    void HostedRun::finalChecks()
    {
        // Everything the editors started, wherever it ended up, must end in a bounded time.
        std::vector<WebViewWatch::Process> left;
        waitUntil ([&]
                   {
                       left = watch.runningAnywhere();
                       return left.empty(); },
                   kGoneLimitSeconds,
                   100);
        checks.check ("no web-view process of this run is left (" + juce::String (watch.processesSince (0).size()) + " seen in all)",
                      left.empty(),
                      "still running: " + WebViewWatch::describe (left));

        const auto files = watch.tempFilesPresent();
        checks.check ("nothing is left in the temp folder (" + juce::String (watch.tempFilesSince (0).size()) + " written in all)",
                      files.isEmpty(),
                      files.joinIntoString (", "));
        const auto profiles = WebViewWatch::profileFoldersPresent (home);
        checks.check ("no web-view profile folder is left in the home's cache and data folders", profiles.isEmpty(),
                      juce::String (profiles.size()) + ": " + profiles.joinIntoString (", ", 0, 4));
        checks.check ("no X error reached this host's handler", xerrors::count() == 0, juce::String (xerrors::count()) + " errors");

        for (const auto& line : xerrors::summary())
            checks.note ("X errors: " + line);

        checks.check ("no SIGPIPE reached this host (a write to a web-view helper that had gone)", pipesignals::count() == 0, juce::String (pipesignals::count()) + " signals");

        for (const auto& [name, figures] : soaks)
            for (const auto& line : figures.describe())
                checks.note (name + ": " + line);

        checks.note ("X errors on this program's own screen-reading connection (not counted): " + juce::String (xerrors::ignoredCount()));
    }

    //==============================================================================
    // The run's own home and temp folders, so that the web views' profiles and any temp files
    // of this run are told apart from anyone else's and go with it.
    struct RunFolders
    {
        juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varello-e2e-hosted", {}, false);
        juce::File temp = home.getChildFile ("tmp");

        void use() const
        {
            temp.createDirectory();
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);

            for (const auto& [variable, folder] : {std::pair ("XDG_CONFIG_HOME", ".config"), std::pair ("XDG_CACHE_HOME", ".cache"), std::pair ("XDG_DATA_HOME", ".local/share")})
                setenv (variable, home.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
        }

        juce::String environmentEntry() const { return "HOME=" + home.getFullPathName(); }
    };

    RunFolders& folders()
    {
        static RunFolders f;
        return f;
    }

    class HostApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return "varello-e2e-hosted"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String&) override
        {
            // The host's own handlers, in place before any plug-in is loaded.
            juce::Desktop::getInstance();
            xerrors::install();
            pipesignals::install();

            worker = std::thread ([this]
                                  {
                                      const int code = drive();
                                      juce::MessageManager::callAsync ([this, code]
                                                                       {
                                                                           setApplicationReturnValue (code);
                                                                           quit(); }); });
        }

        void shutdown() override
        {
            if (worker.joinable())
                worker.join();
        }

        void systemRequestedQuit() override {}

    private:
        static int drive()
        {
            WebViewWatch watch (folders().temp, folders().environmentEntry());
            whenStuck ([&watch]
                       {
                           watch.endLeftovers();
                           folders().home.deleteRecursively();
                           std::_Exit (EXIT_FAILURE); });
            const Watchdog watchdog (kRunLimitSeconds, [&watch]
                                     {
                                         watch.endLeftovers();
                                         folders().home.deleteRecursively(); });

            // With --scales, the scale table alone.
            const auto shots = juce::File (VARELLO_SCREENSHOT_DIR);
            const int code = juce::JUCEApplicationBase::getCommandLineParameterArray().contains ("--scales")
                               ? runScaleTable (shots.getChildFile ("hosted-scales"))
                               : HostedRun (watch, folders().home, shots).run();

            // Whatever a failed check left running goes now, each process by its own id.
            if (const int ended = watch.endLeftovers(); ended > 0)
                std::printf ("     ended %d leftover processes\n", ended);

            return code;
        }

        std::thread worker;
    };

    // A desktop's window manager interns the atoms of its protocols. JUCE asks for several of them
    // only if they exist and then uses them unchecked, so on a bare test display its property
    // requests name atom None and fail (BadAtom), in the host and in the plug-in alike, where no
    // desktop would. They are interned here before JUCE opens its display, on a connection kept
    // for the whole run: the server forgets its atoms when its last client leaves.
    class WindowManagerAtoms
    {
    public:
        WindowManagerAtoms()
        {
            if (display == nullptr)
                return;

            for (const auto* name : kNames)
                XInternAtom (display, name, False);

            XSync (display, False);
        }

        ~WindowManagerAtoms()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

    private:
        static constexpr const char* kNames[] = {
            "WM_PROTOCOLS",
            "WM_TAKE_FOCUS",
            "WM_DELETE_WINDOW",
            "WM_CHANGE_STATE",
            "WM_STATE",
            "_NET_WM_PING",
            "_NET_WM_WINDOW_TYPE",
            "_NET_WM_WINDOW_TYPE_NORMAL",
            "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_WM_STATE",
            "_NET_WM_STATE_HIDDEN",
            "_NET_WM_STATE_FULLSCREEN",
            "_NET_WM_MOVERESIZE",
            "_NET_WM_ALLOWED_ACTIONS",
            "_NET_FRAME_EXTENTS",
            "_NET_WORKAREA",
            "_NET_ACTIVE_WINDOW",
            "_MOTIF_WM_HINTS",
        };

        Display* display = XOpenDisplay (nullptr);

        JUCE_DECLARE_NON_COPYABLE (WindowManagerAtoms)
    };

    juce::JUCEApplicationBase* createHostApplication()
    {
        return new HostApplication();
    }
} // namespace
} // namespace tb::e2e::hosted

int main (int argc, char* argv[])
{
    using namespace tb::e2e::hosted;
    const WindowManagerAtoms atoms;
    folders().use();
    juce::JUCEApplicationBase::createInstance = &createHostApplication;
    const int result = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    folders().home.deleteRecursively();
    return result;
}
