// The editor in real web views on an X display: how long it takes to show the splash and then
// to take gestures, cold (the first web view of a fresh process and a fresh WebKit profile) and
// warm (closed and opened again in the same process), and what the open editor costs in CPU
// with the meters moving. Then what the page itself does per meter tick, and the CPU again while
// the programme swells so that the needles never rest, and once more with the panel hidden so that
// nothing is painted. Prints figures; asserts nothing.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/varello-editor-bench [--cpu-seconds 30] [--warm-runs 3]

#include "Driver.h"
#include "EditorHost.h"
#include "LivePageView.h"
#include "PageProbes.h"
#include "ProcessTree.h"
#include "Screen.h"

#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace tb::e2e
{
namespace
{
    using Kind = ViewLog::Kind;

    constexpr float kSineLevelDb = -12.0f;
    // A programme that keeps the needles moving: the sine swells between a tenth of its level
    // and its level (20 dB) a little faster than once a second.
    constexpr float kSwellDepth = 0.9f;
    constexpr float kSwellHz = 0.7f;
    // Before measuring the swell: the meters' smoothing follows it within two seconds, but the web
    // engine goes on compiling the code that only moving meters run (its top tier takes about
    // half a second of a core, once per page) for several more; a window that started sooner
    // counted that as the page's steady cost.
    constexpr int kSwellSettleMs = 10000;
    constexpr double kLimitSeconds = 60.0;

    struct Options
    {
        double cpuSeconds = 30.0;
        int warmRuns = 3;
    };

    Options parseOptions()
    {
        Options o;
        const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();

        for (int i = 0; i + 1 < args.size(); ++i)
        {
            if (args[i] == "--cpu-seconds")
                o.cpuSeconds = juce::jmax (1.0, args[i + 1].getDoubleValue());
            if (args[i] == "--warm-runs")
                o.warmRuns = juce::jmax (0, args[i + 1].getIntValue());
        }

        return o;
    }

    void line (const juce::String& text)
    {
        std::printf ("%s\n", text.toRawUTF8());
        std::fflush (stdout);
    }

    // One timed step: its label and the time between two moments, in ms.
    void step (const juce::String& label, double fromSeconds, double toSeconds, const juce::String& extra = {})
    {
        const auto value = fromSeconds < 0.0 || toSeconds < 0.0 ? juce::String ("n/a")
                                                                : juce::String (juce::roundToInt ((toSeconds - fromSeconds) * 1000.0));
        line ("  " + label.paddedRight (' ', 64) + value.paddedLeft (' ', 6) + " ms" + extra);
    }

    using Shares = std::vector<std::pair<juce::String, double>>;

    class Bench
    {
    public:
        int run();

    private:
        // Opens an editor and follows it until its page takes gestures; prints the timeline.
        bool openAndFollow (const juce::String& title);
        bool closeEditor();
        // Hides the editor's window from outside, as a host does, measures, and shows it again.
        bool measureHidden (double without);
        // What the page itself does per meter tick in the real web view; prints, changes nothing.
        void measurePageWork (const juce::String& title);
        // The open editor's CPU while the programme swells and the needles move all the time.
        void measureMoving (double without);
        void measureUndrawn (double without);
        // CPU over the measuring time, printed as the editor's part (`without` is the host
        // alone), each process's and thread's part, and the editor's web-view processes' sum.
        void measureEditor (const juce::String& title, const juce::String& editor, double without);
        // CPU of this process and all its descendants over the measuring time, in % of one core;
        // `shares` receives each process's part, and each thread's part of this process.
        void measureCpu (const juce::String& title, Shares* shares, double& total);

        Options options;
        LiveViews views;
        std::unique_ptr<EditorHost> host;
    };

    int Bench::run()
    {
        options = parseOptions();

        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            line ("varello-editor-bench: no X display (DISPLAY is not set; run under xvfb-run)");
            return 1;
        }

        line ("VARELLO editor in real web views; HOME=" + juce::SystemStats::getEnvironmentVariable ("HOME", {}));

        onMessageThread ([this]
                         {
                             host = std::make_unique<EditorHost>();
                             host->setSineLevelDb (kSineLevelDb);
                             host->startAudio(); });

        double without = 0.0;
        measureCpu ("without an editor", nullptr, without);

        // Fresh process and WebKit profile; the system's file cache is as warm as it happens to be.
        bool ok = openAndFollow ("cold: first editor of a fresh process and profile, with splash");

        if (ok)
        {
            // Measure once the start-up window is over: the steady cost of an open editor.
            const auto log = views.editorLog();
            waitUntil ([&log]
                       { return log->countSinceLast (Kind::meterPush, Kind::installer) >= 30; },
                       kLimitSeconds);

            measureEditor ("with the editor open, a steady sine playing", "the open editor", without);

            ok = measureHidden (without);

            if (ok)
            {
                measurePageWork ("steady sine");
                measureMoving (without);
            }
        }

        for (int i = 0; ok && i < options.warmRuns; ++i)
        {
            ok = closeEditor();
            // A second instance in the same process: its first editor shows the splash again.
            onMessageThread ([this]
                             {
                                 host = std::make_unique<EditorHost>();
                                 host->setSineLevelDb (kSineLevelDb);
                                 host->startAudio(); });
            ok = ok && openAndFollow ("warm " + juce::String (i + 1) + ": new instance, same process, with splash");
        }

        if (ok && closeEditor())
            ok = openAndFollow ("warm: the same instance opened again, no splash");

        closeEditor();
        onMessageThread ([this]
                         { host.reset(); },
                         kLimitSeconds);
        return ok ? 0 : 1;
    }

    bool Bench::openAndFollow (const juce::String& title)
    {
        line ("");
        line (title);

        double opened = 0.0, returned = 0.0;
        bool withSplash = false;

        if (! onMessageThread ([&]
                               {
                                   opened = nowSeconds();
                                   withSplash = ! host->processor().splashShown;
                                   host->openEditor (views.factory());
                                   returned = nowSeconds(); },
                               kLimitSeconds))
            return false;

        const auto editor = views.editorLog();
        const auto splash = views.splashLog();
        double splashSeen = -1.0;

        if (withSplash)
            waitUntil ([&]
                       {
                           if (! readSplashPage (views).splashShown)
                               return false;
                           splashSeen = nowSeconds();
                           return true; },
                       kLimitSeconds);

        double bridgeSeen = -1.0, outletSeen = -1.0;
        waitUntil ([&]
                   {
                       const auto s = readEditorPage (views);
                       if (bridgeSeen < 0.0 && s.hasBridge)
                           bridgeSeen = nowSeconds();
                       if (s.takesGestures())
                           outletSeen = nowSeconds();
                       return outletSeen >= 0.0; },
                   kLimitSeconds);

        step ("editor constructor and window (blocks the message thread)", opened, returned);
        step ("  editor web view built (helper up, its window embedded)", editor->firstTime (Kind::constructing), editor->firstTime (Kind::constructed));

        double splashEnd = -1.0;

        if (withSplash)
        {
            const double shown = splash->firstTime (Kind::splashShow);
            splashEnd = splash->firstTimeWith (Kind::event, "dismiss");
            step ("  splash web view built (helper up, its window embedded)", splash->firstTime (Kind::constructing), splash->firstTime (Kind::constructed));
            step ("splash: built -> sent to its page", splash->firstTime (Kind::constructed), splash->firstTime (Kind::navigate));
            step ("splash: sent -> page requested from the provider", splash->firstTime (Kind::navigate), splash->firstTime (Kind::request));
            step ("splash: requested -> page loaded", splash->firstTime (Kind::request), splash->firstTime (Kind::loaded));
            step ("splash: loaded -> \"ready\"", splash->firstTime (Kind::loaded), splash->firstTimeWith (Kind::event, "ready"));
            step ("OPEN -> SPLASH SHOWN (show sent)", opened, shown);
            step ("OPEN -> splash view in the page (probe; it shows itself at mount)", opened, splashSeen);
            step ("splash held (shown -> \"dismiss\")", shown, splashEnd);
        }

        const double requested = editor->firstTime (Kind::navigate);
        const double from = withSplash ? splashEnd : opened;

        if (! withSplash)
            step ("OPEN -> editor page sent (navigation rule)", opened, requested);

        step ("editor page: sent -> requested from the provider", requested, editor->firstTime (Kind::request));
        step ("editor page: requested -> loaded", editor->firstTime (Kind::request), editor->firstTime (Kind::loaded));
        step ("editor page: sent -> window.TB seen (probe)", requested, bridgeSeen, ", " + juce::String (bridgeSeen >= 0.0 ? editor->countBefore (Kind::meterPush, bridgeSeen) : -1) + " editor ticks");
        step (juce::String (withSplash ? "SPLASH END" : "OPEN") + " -> TB.onParam INSTALLED (probe)", from, outletSeen);
        return outletSeen >= 0.0;
    }

    bool Bench::measureHidden (double without)
    {
        line ("");
        unsigned long frame = 0;
        onMessageThread ([&]
                         { frame = host->nativeWindowId(); });

        const auto asleep = [this]
        {
            bool result = false;
            onMessageThread ([&]
                             { result = host->editor() != nullptr && host->editor()->isAsleep(); });
            return result;
        };

        const double hideStart = nowSeconds();
        if (frame == 0 || ! setWindowMapped (frame, false) || ! waitUntil (asleep, kLimitSeconds))
        {
            line ("the editor did not notice its window hidden");
            return false;
        }
        step ("window hidden -> editor asleep", hideStart, nowSeconds());

        measureEditor ("with the editor's window hidden, audio playing", "the hidden editor", without);

        const auto log = views.editorLog();
        const int pushesBefore = log->count (Kind::meterPush);
        const double showStart = nowSeconds();
        const bool woke = setWindowMapped (frame, true)
                       && waitUntil ([&]
                                     { return log->count (Kind::meterPush) > pushesBefore; },
                                     kLimitSeconds);
        step ("window shown -> first meter push", showStart, woke ? nowSeconds() : -1.0);
        return woke;
    }

    // Wraps the page's tick (found, as the end-to-end probes find it, through the controller the
    // knobs are given as a prop), its meter outlet and a DOM observer. A tick's time runs until the
    // microtasks queued in it have run, so it holds React's render and commit of that tick.
    const char* const kPageWorkProbe = R"JS(
(function () {
    if (window.__benchPageWork) return true;
    var knob = document.querySelector('.op-knob[data-bind="input.gain"]');
    var key = knob && Object.keys(knob).find(function (k) { return k.indexOf('__reactFiber$') === 0; });
    var controller = null;
    for (var f = key ? knob[key] : null; f && !controller; f = f['return'])
        if (f.memoizedProps && f.memoizedProps.controller && f.memoizedProps.controller.tick)
            controller = f.memoizedProps.controller;
    if (!controller || !window.TB) return false;
    var s = { ticks: 0, tickMs: 0, renderingTicks: 0, pushes: 0, changes: 0 };
    var observer = new MutationObserver(function (list) { s.changes += list.length; });
    observer.observe(document.body, { subtree: true, attributes: true, characterData: true, childList: true });
    var tick = controller.tick.bind(controller);
    controller.tick = function () {
        var start = performance.now();
        var before = s.changes;
        tick();
        queueMicrotask(function () {
            s.ticks++;
            s.tickMs += performance.now() - start;
            // The last commit's changes are still queued for the observer at this point; those of
            // a commit the tick made at once (its faces) may have reached the observer already.
            s.changes += observer.takeRecords().length;
            if (s.changes > before) s.renderingTicks++;
        });
    };
    var setVU = window.TB.setVU;
    window.TB.setVU = function (input, output) { s.pushes++; return setVU(input, output); };
    window.__benchPageWork = s;
    return true;
})()
)JS";

    void Bench::measurePageWork (const juce::String& title)
    {
        constexpr double kSeconds = 10.0;
        const auto editorView = [this]
        { return views.editorView(); };
        const auto read = [&]
        { return probeJson (views, editorView, "JSON.stringify(Object.assign({}, window.__benchPageWork, { now: performance.now() }))"); };

        line ("");
        const auto installed = evaluateIn (views, editorView, kPageWorkProbe);
        const auto from = read();

        if (! (installed.isBool() && static_cast<bool> (installed)) || ! from.isObject())
        {
            line ("page work (" + title + "): the page did not take the probe");
            return;
        }

        juce::Thread::sleep (juce::roundToInt (kSeconds * 1000.0));
        const auto to = read();
        const auto delta = [&] (const char* name)
        { return static_cast<double> (to[name]) - static_cast<double> (from[name]); };
        const double ticks = delta ("ticks");

        if (! to.isObject() || ticks <= 0.0)
        {
            line ("page work (" + title + "): no tick seen");
            return;
        }

        const double seconds = delta ("now") / 1000.0;
        line ("page work in the real view, " + title + ", over " + juce::String (seconds, 1) + " s (performance.now, whole ms in WebKit):");
        line ("    ticks per second                              " + juce::String (ticks / seconds, 1));
        line ("    tick with its render and commit, mean         " + juce::String (delta ("tickMs") / ticks, 3) + " ms");
        line ("    ticks that changed the DOM                    " + juce::String (100.0 * delta ("renderingTicks") / ticks, 1) + " %");
        line ("    DOM changes per second                        " + juce::String (delta ("changes") / seconds, 1));
        line ("    meter pushes per second                       " + juce::String (delta ("pushes") / seconds, 1));
    }

    void Bench::measureMoving (double without)
    {
        line ("");
        host->setModulation (kSwellDepth, kSwellHz);
        juce::Thread::sleep (kSwellSettleMs);

        measureEditor ("with the editor open, the programme swelling (needles moving)", "the open editor, needles moving", without);

        measurePageWork ("programme swelling");
        measureUndrawn (without);
        host->setModulation (0.0f, 0.0f);
    }

    // The same swell with the panel hidden by a style: the pushes arrive and the page ticks,
    // renders, commits and lays out as before, but paints nothing. What is left is a floor that
    // no change to the drawing can go below at these rates.
    void Bench::measureUndrawn (double without)
    {
        const auto editorView = [this]
        { return views.editorView(); };
        const auto setHidden = [&] (bool hidden)
        {
            return evaluateIn (views, editorView, juce::String ("(function(){var r=document.getElementById('op-root');if(!r)return false;r.style.visibility='")
                                                      + (hidden ? "hidden" : "") + "';return true;})()");
        };

        line ("");
        if (const auto done = setHidden (true); ! (done.isBool() && static_cast<bool> (done)))
        {
            line ("the panel could not be hidden for the undrawn measurement");
            return;
        }

        measureEditor ("with the panel hidden by a style, the programme swelling (nothing drawn)", "the open editor, nothing drawn", without);
        setHidden (false);
    }

    void Bench::measureEditor (const juce::String& title, const juce::String& editor, double without)
    {
        Shares shares;
        double total = 0.0;
        measureCpu (title, &shares, total);
        line ("CPU of " + editor + ": " + juce::String (total - without, 1) + " % of one core (with minus without)");

        double webViews = 0.0;
        for (const auto& [who, percent] : shares)
        {
            line ("    " + who.paddedRight (' ', 46) + juce::String (percent, 1).paddedLeft (' ', 6) + " %");
            if (! who.startsWith ("this process") && ! who.startsWith ("  thread"))
                webViews += percent;
        }
        line ("CPU of " + editor + ", its web-view processes: " + juce::String (webViews, 2) + " % of one core");
    }

    bool Bench::closeEditor()
    {
        double start = 0.0, end = 0.0;
        const bool closed = onMessageThread ([&]
                                             {
                                                 start = nowSeconds();
                                                 host->closeEditor();
                                                 end = nowSeconds(); },
                                             kLimitSeconds);
        step ("closing the editor (blocks the message thread)", start, end);
        return closed;
    }

    void Bench::measureCpu (const juce::String& title, Shares* shares, double& total)
    {
        const int self = static_cast<int> (getpid());
        const auto ticksOf = [] (const std::vector<ProcessInfo>& list)
        {
            std::map<int, long long> ticks;
            for (const auto& p : list)
                ticks[p.pid] = p.cpuTicks;
            return ticks;
        };

        auto before = ticksOf (processTree (self));
        auto threadsBefore = ticksOf (threadsOf (self));

        const double start = nowSeconds();
        // A measuring time, not a wait for the page.
        juce::Thread::sleep (juce::roundToInt (options.cpuSeconds * 1000.0));
        const double seconds = nowSeconds() - start;

        const auto tree = processTree (self);
        const auto threads = threadsOf (self);
        const double scale = 100.0 / (ticksPerSecond() * seconds);
        const auto percent = [scale] (long long ticks)
        { return static_cast<double> (ticks) * scale; };
        long long ticks = 0;

        for (const auto& p : tree)
        {
            const long long used = p.cpuTicks - before[p.pid];
            ticks += used;

            if (shares == nullptr)
                continue;

            if (p.pid == self)
            {
                shares->push_back ({"this process (" + juce::String (p.pid) + ")", percent (used)});
                for (const auto& t : threads)
                    shares->push_back ({"  thread " + (t.pid == self ? juce::String ("message") : t.name) + " (" + juce::String (t.pid) + ")",
                                        percent (t.cpuTicks - threadsBefore[t.pid])});
            }
            else
            {
                shares->push_back ({(p.parent == self ? "web view helper " : "  its child ") + p.name + " (" + juce::String (p.pid) + ")",
                                    percent (used)});
            }
        }

        total = percent (ticks);
        line ("CPU " + title + " over " + juce::String (seconds, 1) + " s: " + juce::String (total, 1)
              + " % of one core (this process and " + juce::String (static_cast<int> (tree.size()) - 1) + " descendants)");
    }
} // namespace
} // namespace tb::e2e

int main (int argc, char* argv[])
{
    return tb::e2e::runDriverApplication (argc, argv, "varello-editor-bench", []
                                          { return tb::e2e::Bench().run(); });
}
