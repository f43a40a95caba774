// The editor soak: one plug-in instance whose audio thread plays a sine the whole time, and its
// editor, with real web views, opened and closed again and again. Every editor must reach a live
// page, its web-view processes must end with it, and neither this process nor its process tree
// may grow from one editor to the next. Every wait polls for a condition, with an upper bound.

#include "Checks.h"
#include "Driver.h"
#include "EditorHost.h"
#include "EditorSession.h"
#include "PageProbes.h"
#include "ProcessTree.h"
#include "Screen.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace tb::e2e
{
namespace
{
    constexpr int kCycles = 50;
    // The first editors carry one-off costs: the splash (first open of an instance only), lazy
    // library loads, the allocator's arenas. Memory is compared from the end of this cycle on.
    constexpr int kWarmUpCycles = 3;
    // Ends a run that stopped making progress. A warm cycle takes about 2.5 s on an idle machine
    // and the whole run about 2 minutes.
    constexpr double kRunLimitSeconds = 540.0;
    // Closing the last web view ends its helper within about 0.1 s (killed if it must be); WebKit's
    // own processes follow when their connection to the helper closes.
    constexpr double kGoneLimitSeconds = 20.0;
    constexpr float kSineLevelDb = -12.0f;
    // -12 dBFS reads +6 VU against the -18 dBFS reference and pins the input needle at the
    // +3 VU end stop (+39 degrees); a page at rest shows -40.
    constexpr double kNeedleHighDeg = 30.0;
    // Growth allowed from the end of the warm-up to the end of the run. Measured here over 47
    // editors: this process (after malloc_trim) within 0.2 MB, the tree with a live page within
    // about 6 MB of one cycle to the next (its WebKit processes are new each time). One editor's
    // web view costs the tree about 410 MB (the helper about 150, WebKit's web process 200, its
    // network process 60), so a kept one fails at once; 8 MB over 47 editors fails a
    // leak of 175 KB an editor, less than one copy of the page.
    constexpr long long kOwnGrowthLimitKiB = 8 * 1024;
    constexpr long long kTreeGrowthLimitKiB = 32 * 1024;

    // Collects the JUCE assertion messages of this process. A build logs them when it has
    // JUCE_LOG_ASSERTIONS; a debug build writes them to the standard error stream instead, which
    // the test's failure pattern watches (for the helper processes as well).
    class AssertionLog final : public juce::Logger
    {
    public:
        void logMessage (const juce::String& message) override
        {
            if (message.contains ("JUCE Assertion failure"))
                ++failures;

            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            std::fflush (stderr);
        }

        int count() const noexcept { return failures.load(); }

    private:
        std::atomic<int> failures{0};
    };

    struct CycleFigures
    {
        double openSeconds = 0.0;  // the editor's construction (each web view starts its helper)
        double aliveSeconds = 0.0; // from the open to a page that takes gestures
        double liveSeconds = 0.0;  // from the open to the needle riding the sine
        double closeSeconds = 0.0; // the editor's destruction
        double goneSeconds = 0.0;  // from the close until its processes have all ended
        int processes = 0;         // processes the editor started, helpers and WebKit's
        long long treeKiB = 0;     // this process and its tree with the page live
        long long ownKiB = 0;      // this process after the editor's processes ended
        long long blocks = 0;      // audio blocks processed during the cycle
    };

    class Soak
    {
    public:
        int run();

    private:
        using Processes = std::map<int, ProcessInfo>;

        bool cycle (int number, CycleFigures& figures);
        void noteDescendants (Processes& into) const;
        bool descendantsGone (const Processes& seen) const;
        long long treeKiB() const;
        juce::String memoryOfTree() const;
        static long long ownKiB();
        void report (const std::vector<CycleFigures>& cycles);

        Checks checks;
        EditorSession session{checks, juce::File{VARELLO_SCREENSHOT_DIR}};
        AssertionLog assertions;
        const int self = static_cast<int> (getpid());
        Processes everySeen;
        Processes firstEditor;
        Processes lastEditor;
        bool instanceMade = false; // the instance and its audio thread exist
    };

    juce::String seconds (double s)
    {
        return juce::String (s, 2) + " s";
    }

    juce::String megabytes (long long kib)
    {
        return juce::String (static_cast<double> (kib) / 1024.0, 1) + " MB";
    }

    juce::String namesOf (const std::map<int, ProcessInfo>& processes)
    {
        std::map<juce::String, int> counts;

        for (const auto& [pid, p] : processes)
            ++counts[p.name];

        juce::StringArray parts;

        for (const auto& [name, n] : counts)
            parts.add (juce::String (n) + " x " + name);

        return parts.joinIntoString (", ");
    }

    std::map<int, ProcessInfo> runningOf (const std::map<int, ProcessInfo>& processes)
    {
        std::map<int, ProcessInfo> running;

        for (const auto& [pid, p] : processes)
            if (stillRunning (p))
                running[pid] = p;

        return running;
    }

    int Soak::run()
    {
        const Watchdog watchdog (kRunLimitSeconds, [this]
                                 {
                                     checks.printTally();
                                     terminateOwnChildren(); });
        juce::Logger::setCurrentLogger (&assertions);

        if (const auto problem = screenToolsProblem(); problem.isNotEmpty())
        {
            checks.check ("the X display and its tools are there", false, problem);
            checks.printTally();
            return 1;
        }

        Processes before;
        noteDescendants (before);
        checks.check ("no process of ours runs before the first editor", before.empty(), namesOf (before));

        std::vector<CycleFigures> cycles;

        for (int n = 1; n <= kCycles; ++n)
        {
            CycleFigures figures;
            const bool ok = cycle (n, figures);
            cycles.push_back (figures);

            if (! ok)
            {
                checks.note ("stopped after cycle " + juce::String (n) + ": the cycles that follow need a working one");
                break;
            }
        }

        report (cycles);
        session.close();

        Processes left;
        waitUntil ([&]
                   {
                       left = runningOf (everySeen);
                       noteDescendants (left);
                       return left.empty(); },
                   kGoneLimitSeconds);
        checks.check ("no web-view process of ours is left at the end (" + juce::String (everySeen.size()) + " started in all)", left.empty(), "still running: " + namesOf (left));

#if JUCE_ASSERTIONS_ENABLED_OR_LOGGED
        checks.check ("no JUCE assertion in this process", assertions.count() == 0, juce::String (assertions.count()) + " assertions");
#else
        checks.note ("this build compiles JUCE's assertions out: none can be seen here");
#endif

        juce::Logger::setCurrentLogger (nullptr);
        checks.printTally();
        return checks.failed() == 0 ? 0 : 1;
    }

    bool Soak::cycle (int number, CycleFigures& figures)
    {
        const auto label = "cycle " + juce::String (number) + ": ";
        const auto blocksBefore = number == 1 ? 0 : session.host().audioCounts().blocks;
        Processes mine;

        const double opening = nowSeconds();
        const bool opened = number == 1
            ? session.open (EditorHost::Placement{}, [] (EditorHost& h)
                            { h.setSineLevelDb (kSineLevelDb); })
            : session.reopenEditor (EditorHost::Placement{});
        figures.openSeconds = nowSeconds() - opening;
        instanceMade = instanceMade || opened;
        noteDescendants (mine);

        if (! opened)
            return checks.check (label + "the editor opens", false, "the message thread did not come back");

        // The first editor shows the splash before it requests its page.
        EditorPageState s;
        const bool alive = session.waitForPage ([] (const EditorPageState& p)
                                                { return p.takesGestures(); },
                                                number == 1 ? EditorSession::kOpenLimitSeconds : EditorSession::kPageLimitSeconds,
                                                &s);
        figures.aliveSeconds = nowSeconds() - opening;
        noteDescendants (mine);

        bool live = false;

        if (alive)
        {
            live = session.waitForPage ([] (const EditorPageState& p)
                                        { return p.hasInputNeedle && p.inputNeedleDeg >= kNeedleHighDeg; },
                                        EditorSession::kReactLimitSeconds,
                                        &s);
            figures.liveSeconds = nowSeconds() - opening;
            figures.treeKiB = treeKiB();
            noteDescendants (mine);

            if (number == 1 || number == kCycles)
                checks.note (label + "resident with the page live: " + memoryOfTree());
        }

        figures.processes = static_cast<int> (mine.size());
        everySeen.insert (mine.begin(), mine.end());
        (number == 1 ? firstEditor : lastEditor) = mine;

        const double closing = nowSeconds();
        const bool closed = session.closeEditor();
        figures.closeSeconds = nowSeconds() - closing;

        const bool gone = waitUntil ([&]
                                     {
                                         Processes now;
                                         noteDescendants (now);
                                         return now.empty() && descendantsGone (mine); },
                                     kGoneLimitSeconds);
        figures.goneSeconds = nowSeconds() - closing;
        figures.ownKiB = ownKiB();
        figures.blocks = session.host().audioCounts().blocks - blocksBefore;

        checks.note (label + "open " + seconds (figures.openSeconds) + ", alive " + seconds (figures.aliveSeconds)
                     + ", needle up " + seconds (figures.liveSeconds) + ", close " + seconds (figures.closeSeconds)
                     + ", processes gone " + seconds (figures.goneSeconds) + "; " + juce::String (figures.processes)
                     + " processes; tree " + megabytes (figures.treeKiB) + " open, own " + megabytes (figures.ownKiB)
                     + " closed; " + juce::String (figures.blocks) + " audio blocks");

        // Only a failure gets a line of its own: fifty passes of the same checks would bury the
        // figures.
        const auto expect = [&] (bool passed, const juce::String& what, const juce::String& detail)
        { return passed || checks.check (label + what, false, detail); };

        const bool pageWorks = expect (alive, "the editor page takes gestures: TB.onParam is the \"tbparam\" emitter", s.answered ? "TB.onParam is: " + s.outlet.substring (0, 120) : "the page does not answer")
            && expect (live, "the input needle rides the -12 dBFS sine", "needle at " + juce::String (s.inputNeedleDeg, 1) + " degrees");
        const bool closes = expect (closed, "the editor closes", "the message thread did not come back");
        const bool processesEnd = expect (gone, "the editor's web-view processes end with it", "still running: " + namesOf (runningOf (mine)));
        return pageWorks && closes && processesEnd;
    }

    void Soak::noteDescendants (Processes& into) const
    {
        for (const auto& p : processTree (self))
            if (p.pid != self)
                into[p.pid] = p;
    }

    bool Soak::descendantsGone (const Processes& seen) const
    {
        // By their ids, not by the tree: a process whose parent ended leaves the tree but may
        // still run.
        return std::none_of (seen.begin(), seen.end(), [] (const auto& entry)
                             { return stillRunning (entry.second); });
    }

    long long Soak::treeKiB() const
    {
        long long total = 0;

        for (const auto& p : processTree (self))
            total += residentKiB (p.pid);

        return total;
    }

    juce::String Soak::memoryOfTree() const
    {
        juce::StringArray parts;

        for (const auto& p : processTree (self))
            parts.add ((p.pid == self ? juce::String ("this process") : p.name) + " " + megabytes (residentKiB (p.pid)));

        return parts.joinIntoString (", ");
    }

    long long Soak::ownKiB()
    {
        // Memory freed but kept by the allocator is not ours any more.
        malloc_trim (0);
        return residentKiB (static_cast<int> (getpid()));
    }

    void Soak::report (const std::vector<CycleFigures>& cycles)
    {
        const int done = static_cast<int> (cycles.size());
        checks.check (juce::String (done) + " of " + juce::String (kCycles) + " editors opened, came alive and closed", done == kCycles);
        checks.note ("processes of the first editor (splash included): " + namesOf (firstEditor));
        checks.note ("processes of the last editor: " + namesOf (lastEditor));

        if (done > kWarmUpCycles)
        {
            std::vector<double> alive;

            for (int i = kWarmUpCycles; i < done; ++i)
                alive.push_back (cycles[static_cast<size_t> (i)].aliveSeconds);

            std::sort (alive.begin(), alive.end());
            checks.note ("open to alive: first " + seconds (cycles.front().aliveSeconds) + " (with the splash); after the warm-up min "
                         + seconds (alive.front()) + ", median " + seconds (alive[alive.size() / 2]) + ", max " + seconds (alive.back()));
        }

        if (! instanceMade)
            return;

        const auto counts = session.host().audioCounts();
        // The audio thread plays on while the editor comes and goes.
        checks.check ("the audio thread ran through every cycle (" + juce::String (counts.blocks) + " blocks in all)",
                      std::all_of (cycles.begin(), cycles.end(), [] (const CycleFigures& c)
                                   { return c.blocks > 0; }));
        checks.check ("every output block was finite and none fell silent while the sine played",
                      counts.nonFinite == 0 && counts.silent == 0,
                      juce::String (counts.nonFinite) + " non-finite, " + juce::String (counts.silent) + " silent blocks");

        if (done < kCycles)
            return;

        const auto& base = cycles[static_cast<size_t> (kWarmUpCycles - 1)];
        const auto& last = cycles.back();
        const long long ownGrowth = last.ownKiB - base.ownKiB;
        const long long treeGrowth = last.treeKiB - base.treeKiB;
        checks.note ("own memory after cycle " + juce::String (kWarmUpCycles) + " " + megabytes (base.ownKiB) + ", after cycle "
                     + juce::String (done) + " " + megabytes (last.ownKiB) + ", growth " + megabytes (ownGrowth));
        checks.note ("tree memory with the page live, cycle " + juce::String (kWarmUpCycles) + " " + megabytes (base.treeKiB) + ", cycle "
                     + juce::String (done) + " " + megabytes (last.treeKiB) + ", growth " + megabytes (treeGrowth));
        checks.check ("this process grew by less than " + megabytes (kOwnGrowthLimitKiB) + " over " + juce::String (done - kWarmUpCycles) + " editors",
                      ownGrowth < kOwnGrowthLimitKiB,
                      "grew by " + megabytes (ownGrowth));
        checks.check ("the process tree with a live page grew by less than " + megabytes (kTreeGrowthLimitKiB),
                      treeGrowth < kTreeGrowthLimitKiB,
                      "grew by " + megabytes (treeGrowth));
    }
} // namespace
} // namespace tb::e2e

int main (int argc, char* argv[])
{
    return tb::e2e::runDriverApplication (argc, argv, "varello-e2e-soak", []
                                          { return tb::e2e::Soak().run(); });
}
