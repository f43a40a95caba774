#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tb::e2e
{
// The program's checks: one line per check on standard output, and the closing tally.
class Checks
{
public:
    // `label` starts every line, so that the lines of several programs run together can be told
    // apart (for example "A: ").
    explicit Checks (juce::String label = {})
        : prefix (std::move (label))
    {
    }

    // Records one check; returns `ok` so that a step can stop when what follows depends on it.
    bool check (const juce::String& name, bool ok, const juce::String& detailOnFailure = {});

    void note (const juce::String& line) const;
    void printTally() const;

    int passed() const noexcept { return numPassed.load(); }
    int failed() const noexcept { return numFailed.load(); }

private:
    juce::String prefix;
    std::atomic<int> numPassed{0};
    std::atomic<int> numFailed{0};
};

// Ends the program if it has not finished within its time limit, so that CI never hangs on a
// page that stopped answering: prints why, runs `onExpiry` and exits with failure.
class Watchdog
{
public:
    Watchdog (double limitSeconds, std::function<void()> onExpiry);
    ~Watchdog();

private:
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::thread thread;
};
} // namespace tb::e2e
