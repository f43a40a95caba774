// The GLOBAL oversampling link end to end across processes: two processes of one user (one home
// folder, so one shared store), each a host with its own instance and editor open in a window of
// its own on one X display. GLOBAL goes on by a real click on each page; a factor picked by real
// clicks on one page must show on the other page and be held by the other processor.
//
// Started without arguments the program is the parent: it makes the shared home folder and a
// folder for signals, starts itself twice with the roles A and B, waits for both with a time
// limit and adds up their checks. Each child announces its steps to the other through files in
// the signals folder (see Signals). Every wait polls the page, the processor or a signal file
// for a condition, with a generous upper bound.

#include "Checks.h"
#include "Driver.h"
#include "EditorSession.h"
#include "ProcessTree.h"
#include "Screen.h"
#include "Signals.h"

#include "Parameters.h"
#include "oversampling/FileSharedStore.h"
#include "oversampling/OsRack.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tb::e2e
{
namespace
{
    // The children end themselves after this; the parent waits a little longer for them.
    constexpr double kChildLimitSeconds = 200.0;
    constexpr double kParentLimitSeconds = 230.0;
    constexpr double kStopGraceSeconds = 10.0;

    // The other process may still be starting its web views on a shared CPU.
    constexpr double kPeerLimitSeconds = 120.0;
    // A publication reaches the other process within one poll of its link (250 ms) and one
    // editor tick; this is only the bound for one that never arrives.
    constexpr double kAdoptLimitSeconds = 10.0;

    constexpr float kSineLevelDb = -12.0f;

    // Without title bars the two windows (1026 x 514 with their borders) fill a 1280 x 1024
    // screen, A at the top left and B at the bottom right, overlapping only in A's bottom
    // three rows of pixels, where the page has nothing to click.
    constexpr int kScreenWidth = 1280;
    constexpr int kScreenHeight = 1024;

    struct Role
    {
        const char* name;
        const char* other;
        EditorHost::Placement placement;
    };

    const Role kRoleA{"A", "B", {0, 0, false}};
    const Role kRoleB{"B", "A", {254, 510, false}};

    // Stage counts and their labels on the page.
    struct Factor
    {
        int index;
        juce::String label;
    };

    const Factor kLiveDefault{2, oversamplingLabel (4)};
    const Factor kRenderDefault{4, oversamplingLabel (16)};
    const Factor kLivePicked{1, oversamplingLabel (2)};    // picked on A
    const Factor kRenderPicked{6, oversamplingLabel (64)}; // picked on B

    // ---------------------------------------------------------------------------------------
    // One child: one host process with its instance and editor.
    class Instance
    {
    public:
        Instance (const Role& role, const juce::File& signalFolder);
        int run();

    private:
        bool screenHoldsWindow();
        bool switchGlobalOn();
        bool bothGlobal();
        // Picks `factor` on the OS LIVE (live) or OS RENDER list of this page with real clicks.
        bool pick (bool live, const Factor& factor);
        // Waits for the other process's choice to show here; `kept` is the other factor, unchanged.
        bool follows (bool live, const Factor& factor, const Factor& kept, const juce::String& clickedAt);
        void finish();

        const Role& role;
        double lastRowClickAt = 0.0; // when pick's click on a row was done
        Signals signals;
        juce::File signalFolder;
        Checks checks;
        EditorSession session;
    };

    Instance::Instance (const Role& r, const juce::File& folder)
        : role (r)
        , signals (folder, r.name, r.other)
        , signalFolder (folder)
        , checks (juce::String (r.name) + ": ")
        , session (checks, juce::File{VARELLO_SCREENSHOT_DIR})
    {
    }

    int Instance::run()
    {
        const Watchdog watchdog (kChildLimitSeconds, [this]
                                 {
                                     signals.giveUp();
                                     finish();
                                     terminateOwnChildren(); });

        if (const auto problem = screenToolsProblem(); problem.isNotEmpty())
        {
            checks.check ("the X display and its tools are there", false, problem);
            finish();
            return 1;
        }

        const bool isA = juce::String (role.name) == kRoleA.name;
        bool completed = screenHoldsWindow() && session.open (role.placement, [] (EditorHost& host)
                                                              { host.setSineLevelDb (kSineLevelDb); })
            && session.reachWorkingPage() && switchGlobalOn() && bothGlobal();

        // A picks the live factor and B must follow; then B picks the render factor and A must.
        // Each step is announced only once it has been done, so a failure on one side makes
        // the other stop waiting (it gives up below).
        juce::String clickedAt;

        if (completed && isA)
        {
            completed = pick (true, kLivePicked);

            if (completed)
                signals.raise ("live-picked", juce::String (lastRowClickAt, 3));

            completed = completed && checks.check ("B picked its render factor", signals.waitFor ("render-picked", kPeerLimitSeconds, &clickedAt))
                && follows (false, kRenderPicked, kLivePicked, clickedAt);

            if (completed)
                signals.raise ("render-seen");
        }
        else if (completed)
        {
            completed = checks.check ("A picked its live factor", signals.waitFor ("live-picked", kPeerLimitSeconds, &clickedAt))
                && follows (true, kLivePicked, kRenderDefault, clickedAt) && pick (false, kRenderPicked);

            if (completed)
                signals.raise ("render-picked", juce::String (lastRowClickAt, 3));

            completed = completed && checks.check ("A saw the render factor", signals.waitFor ("render-seen", kPeerLimitSeconds));
        }

        if (completed)
            completed = session.capture ("e2e-global-" + juce::String (role.name) + ".png", "the editor page of process " + juce::String (role.name));

        if (! completed)
        {
            checks.note ("stopped after the failure above: the steps that follow need it");
            signals.giveUp();
        }

        session.close();
        finish();
        return checks.failed() == 0 ? 0 : 1;
    }

    void Instance::finish()
    {
        checks.printTally();
        signals.raise ("tally", juce::String (checks.passed()) + " " + juce::String (checks.failed()));
    }

    bool Instance::screenHoldsWindow()
    {
        juce::Rectangle<int> screen;
        onMessageThread ([&screen]
                         { screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false); });
        const juce::Rectangle<int> window (role.placement.x, role.placement.y, WebUiEditor::kWidth + 2, WebUiEditor::kHeight + 2);
        return checks.check ("the screen holds this process's window (" + window.toString() + ")", screen.contains (window), "the screen is " + juce::String (screen.getWidth()) + " x " + juce::String (screen.getHeight()) + "; both windows need " + juce::String (kScreenWidth) + " x " + juce::String (kScreenHeight));
    }

    bool Instance::switchGlobalOn()
    {
        // A fresh store: both instances start from the shared pair's defaults, 4x and 16x.
        EditorPageState s = session.page();

        if (! checks.check ("GLOBAL is off, OS LIVE shows " + kLiveDefault.label + " and OS RENDER " + kRenderDefault.label,
                            s.answered && ! s.globalOn && session.plain (ParamIds::osGlobal) == 0.0f && s.osLiveShown == kLiveDefault.label
                                && s.osRenderShown == kRenderDefault.label,
                            "GLOBAL " + juce::String (s.globalOn ? "on" : "off") + ", OS LIVE \"" + s.osLiveShown + "\", OS RENDER \"" + s.osRenderShown + "\""))
            return false;

        const bool on = session.clickOnPage (s.globalSwitch) && session.waitForPlain (ParamIds::osGlobal, 1.0f, EditorSession::kReactLimitSeconds)
            && session.waitForPage ([] (const EditorPageState& p)
                                    { return p.globalOn; },
                                    EditorSession::kReactLimitSeconds,
                                    &s);

        return checks.check ("a real click on GLOBAL switches it on: osGlobal is on and the switch is lit", on, "osGlobal " + juce::String (session.plain (ParamIds::osGlobal)) + ", the switch " + (s.globalOn ? "lit" : "dark"));
    }

    bool Instance::bothGlobal()
    {
        signals.raise ("global-on");
        return checks.check ("the other process has GLOBAL on too", signals.waitFor ("global-on", kPeerLimitSeconds));
    }

    bool Instance::pick (bool live, const Factor& factor)
    {
        const auto* paramId = live ? ParamIds::osLive : ParamIds::osRender;
        const juce::String list = live ? "OS LIVE" : "OS RENDER";
        const auto rowsOf = [live] (const EditorPageState& p) -> const std::vector<EditorPageState::Row>&
        { return live ? p.osLiveRows : p.osRenderRows; };

        EditorPageState s = session.page();
        const bool open = session.clickOnPage (live ? s.osLiveFace : s.osRenderFace)
            && session.waitForPage ([&rowsOf] (const EditorPageState& p)
                                    { return ! rowsOf (p).empty(); },
                                    EditorSession::kReactLimitSeconds,
                                    &s);

        if (! checks.check ("a real click on the " + list + " face opens its list", open))
            return false;

        const auto row = rowShowing (rowsOf (s), factor.label);

        if (! checks.check ("the " + list + " list has a \"" + factor.label + "\" row", ! row.isEmpty()))
            return false;

        const bool clicked = session.clickOnPage (row);
        lastRowClickAt = nowSeconds();

        if (! checks.check ("a real click on \"" + factor.label + "\" selects " + paramId + " index " + juce::String (factor.index),
                            clicked && session.waitForPlain (paramId, static_cast<float> (factor.index), EditorSession::kReactLimitSeconds),
                            paramId + juce::String (" is ") + juce::String (session.plain (paramId))))
            return false;

        return checks.check ("the " + list + " face shows \"" + factor.label + "\" and the list is closed",
                             session.waitForPage ([&] (const EditorPageState& p)
                                                  { return (live ? p.osLiveShown : p.osRenderShown) == factor.label && rowsOf (p).empty(); },
                                                  EditorSession::kReactLimitSeconds,
                                                  &s));
    }

    bool Instance::follows (bool live, const Factor& factor, const Factor& kept, const juce::String& clickedAt)
    {
        const auto* paramId = live ? ParamIds::osLive : ParamIds::osRender;
        const auto* keptId = live ? ParamIds::osRender : ParamIds::osLive;
        const juce::String list = live ? "OS LIVE" : "OS RENDER";
        const juce::String keptList = live ? "OS RENDER" : "OS LIVE";

        EditorPageState s;
        const bool shown = session.waitForPage ([&] (const EditorPageState& p)
                                                { return (live ? p.osLiveShown : p.osRenderShown) == factor.label; },
                                                kAdoptLimitSeconds,
                                                &s);
        const double seenAt = nowSeconds();
        const bool held = session.waitForPlain (paramId, static_cast<float> (factor.index), kAdoptLimitSeconds);

        checks.check ("this page's " + list + " face shows the other process's \"" + factor.label + "\"", shown, "it shows \"" + (live ? s.osLiveShown : s.osRenderShown) + "\"");
        checks.check ("this processor's " + juce::String (paramId) + " holds index " + juce::String (factor.index), held, paramId + juce::String (" is ") + juce::String (session.plain (paramId)));

        if (shown && clickedAt.isNotEmpty())
            checks.note ("seen here within about " + juce::String (juce::roundToInt ((seenAt - clickedAt.getDoubleValue()) * 1000.0)) + " ms of the click on the other page (its announcement and the probes included)");

        const auto& pair = OsRack::global();
        const int liveNow = pair.live.load();
        const int renderNow = pair.render.load();
        const int wantLive = live ? factor.index : kept.index;
        const int wantRender = live ? kept.index : factor.index;
        checks.check ("this process's shared pair, which the audio path follows, is live " + juce::String (wantLive) + ", render " + juce::String (wantRender),
                      liveNow == wantLive && renderNow == wantRender,
                      "live " + juce::String (liveNow) + ", render " + juce::String (renderNow));

        s = session.page();
        checks.check ("the other factor is untouched: " + keptList + " still \"" + kept.label + "\", " + keptId + " index " + juce::String (kept.index),
                      (live ? s.osRenderShown : s.osLiveShown) == kept.label && session.plain (keptId) == static_cast<float> (kept.index),
                      keptList + " shows \"" + (live ? s.osRenderShown : s.osLiveShown) + "\", " + keptId + " is " + juce::String (session.plain (keptId)));

        return shown && held;
    }

    // ---------------------------------------------------------------------------------------
    // The parent: starts both children and adds up what they found.
    struct Child
    {
        const Role* role = nullptr;
        pid_t pid = -1;
        bool ended = false;
        int status = 0;
    };

    bool startChild (Child& child, const juce::File& signalFolder)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        const juce::StringArray args{self, "--role", child.role->name, "--signals", signalFolder.getFullPathName()};
        std::vector<char*> argv;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));

        argv.push_back (nullptr);
        // The child's output goes where the parent's goes.
        return posix_spawn (&child.pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    }

    void reap (std::vector<Child>& children)
    {
        for (auto& child : children)
            if (! child.ended && child.pid > 0 && waitpid (child.pid, &child.status, WNOHANG) == child.pid)
                child.ended = true;
    }

    bool allEnded (const std::vector<Child>& children)
    {
        return std::all_of (children.begin(), children.end(), [] (const Child& c)
                            { return c.ended; });
    }

    // The store the two processes shared, as "key=value" lines.
    juce::String storedValue (const juce::File& home, const juce::String& key)
    {
        const auto file = FileSharedStore (home.getChildFile (".config").getChildFile ("TAMBRELL")).storeFile();

        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (line.upToFirstOccurrenceOf ("=", false, false).trim() == key)
                return line.fromFirstOccurrenceOf ("=", false, false).trim();

        return {};
    }

    int runParent()
    {
        Checks checks;

        if (const auto problem = screenToolsProblem(); problem.isNotEmpty())
        {
            checks.check ("the X display and its tools are there", false, problem);
            checks.printTally();
            return 1;
        }

        // One home folder for both children: one user, one shared store.
        const auto runFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varello-e2e-global", {}, false);
        const auto home = runFolder.getChildFile ("home");
        const auto signalFolder = runFolder.getChildFile ("signals");
        home.createDirectory();
        signalFolder.createDirectory();
        useHomeFolder (home);

        std::vector<Child> children{{&kRoleA}, {&kRoleB}};

        for (auto& child : children)
            if (! checks.check ("process " + juce::String (child.role->name) + " starts", startChild (child, signalFolder)))
                child.ended = true;

        waitUntil ([&children]
                   {
                       reap (children);
                       return allEnded (children); },
                   kParentLimitSeconds);

        for (auto& child : children)
        {
            const juce::String name = child.role->name;

            if (! checks.check ("process " + name + " ends within " + juce::String (kParentLimitSeconds, 0) + " s", child.ended))
            {
                kill (child.pid, SIGTERM);

                if (! waitUntil ([&child]
                                 { return waitpid (child.pid, &child.status, WNOHANG) == child.pid; },
                                 kStopGraceSeconds))
                {
                    kill (child.pid, SIGKILL);
                    waitpid (child.pid, &child.status, 0);
                }

                continue;
            }

            checks.check ("process " + name + " ends with success", child.pid > 0 && WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0, WIFEXITED (child.status) ? "exit code " + juce::String (WEXITSTATUS (child.status)) : "ended by signal " + juce::String (WTERMSIG (child.status)));
        }

        // Two publications, one from each process, each one serial on from the last.
        const auto live = storedValue (home, "osGlobalLive");
        const auto render = storedValue (home, "osGlobalRender");
        const auto serial = storedValue (home, "osGlobalSerial");
        checks.check ("the shared store ends with live " + juce::String (kLivePicked.index) + ", render " + juce::String (kRenderPicked.index) + " and serial 2",
                      live == juce::String (kLivePicked.index) && render == juce::String (kRenderPicked.index) && serial == "2",
                      "live \"" + live + "\", render \"" + render + "\", serial \"" + serial + "\"");

        int passed = checks.passed();
        int failed = checks.failed();
        const Signals tallies (signalFolder, {}, {});

        for (const auto& child : children)
        {
            juce::String tally;
            const bool reported = tallies.read (child.role->name, "tally", tally);
            const auto counts = juce::StringArray::fromTokens (tally, " ", {});

            if (reported && counts.size() == 2)
            {
                passed += counts[0].getIntValue();
                failed += counts[1].getIntValue();
            }
            else
            {
                std::printf ("FAIL process %s reported no tally of its checks\n", child.role->name);
                ++failed;
            }
        }

        runFolder.deleteRecursively();
        std::printf ("%d passed, %d failed\n", passed, failed);
        std::fflush (stdout);
        return failed == 0 ? 0 : 1;
    }

    const Role* roleNamed (const juce::String& name)
    {
        return name == kRoleA.name ? &kRoleA : name == kRoleB.name ? &kRoleB
                                                                   : nullptr;
    }
} // namespace
} // namespace tb::e2e

int main (int argc, char* argv[])
{
    using namespace tb::e2e;
    const juce::StringArray args (argv + 1, argc - 1);
    const int roleAt = args.indexOf ("--role");
    const int signalsAt = args.indexOf ("--signals");

    if (roleAt < 0)
        return runParent();

    const auto* role = roleNamed (args[roleAt + 1]);
    const juce::File signalFolder (args[signalsAt + 1]);

    if (role == nullptr || signalsAt < 0 || ! signalFolder.isDirectory())
    {
        std::printf ("FAIL usage: varello-e2e-global [--role A|B --signals FOLDER]\n0 passed, 1 failed\n");
        return 1;
    }

    return runDriverApplication (
        argc, argv, juce::String ("varello-e2e-global-") + role->name, [role, signalFolder]
        { return Instance (*role, signalFolder).run(); },
        HomeFolder::inherited);
}
