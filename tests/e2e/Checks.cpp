/*
 * Writes each check's outcome as one flushed line on standard output, starting with the label, and
 * counts passes and failures in atomics so the tally can be read from any thread. Watchdog starts
 * a thread that waits on a condition variable for the time limit. Unless the destructor sets
 * finished first, that thread prints a failure, runs the expiry callback and ends the process.
 */
#include "Checks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tb::e2e
{
bool Checks::check (const juce::String& name, bool ok, const juce::String& detailOnFailure)
{
    if (ok)
    {
        ++numPassed;
        std::printf ("ok   %s%s\n", prefix.toRawUTF8(), name.toRawUTF8());
    }
    else
    {
        ++numFailed;
        // The ": " separator is added only when a detail is given, so a bare failure reads "FAIL
        // name" with nothing after it.
        std::printf ("FAIL %s%s%s%s\n", prefix.toRawUTF8(), name.toRawUTF8(), detailOnFailure.isEmpty() ? "" : ": ", detailOnFailure.toRawUTF8());
    }

    // Each line is flushed at once because the watchdog ends the process with std::_Exit, which
    // does not flush stdio buffers.
    std::fflush (stdout);
    return ok;
}

void Checks::note (const juce::String& line) const
{
    std::printf ("     %s%s\n", prefix.toRawUTF8(), line.toRawUTF8());
    std::fflush (stdout);
}

void Checks::printTally() const
{
    std::printf ("%s%d passed, %d failed\n", prefix.toRawUTF8(), passed(), failed());
    std::fflush (stdout);
}

Watchdog::Watchdog (double limitSeconds, std::function<void()> onExpiry)
{
    thread = std::thread ([this, limitSeconds, onExpiry = std::move (onExpiry)]
                          {
                              std::unique_lock guard (lock);

                              // The predicate covers spurious wake-ups and a notify that came
                              // before the wait began; true means the destructor set finished in
                              // time.
                              if (wake.wait_for (guard, std::chrono::duration<double> (limitSeconds), [this] { return finished; }))
                                  return;

                              std::printf ("FAIL the run did not finish within its limit of %.0f s\n", limitSeconds);
                              std::fflush (stdout);
                              onExpiry();
                              // _Exit skips destructors and atexit handlers, so a stuck thread or
                              // join cannot keep the process alive.
                              std::_Exit (EXIT_FAILURE); });
}

Watchdog::~Watchdog()
{
    {
        const std::scoped_lock guard (lock);
        // finished is set under the lock, so the waiting thread sees it either before it starts
        // waiting or when woken.
        finished = true;
    }

    wake.notify_all();
    // The wait ends early on finished, so this join returns promptly instead of after the full
    // limit.
    thread.join();
}
} // namespace tb::e2e
