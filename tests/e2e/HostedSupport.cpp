/*
 * Shared timing, polling and message-thread helpers for the hosted tests, plus a SIGPIPE counter.
 * Waits run against a deadline on JUCE's high-resolution millisecond counter. onMessageThread
 * posts its work and blocks for up to 30 s; if that passes, it prints a FAIL line and calls the
 * abandon function. That function exits at once by default, and whenStuck can replace it.
 */
#include "HostedSupport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tb::e2e::hosted
{
namespace
{
    constexpr double kCallLimitSeconds = 30.0;

    // A function-local static, so whenStuck can replace it before any call; the default _Exit
    // skips destructors and atexit handlers.
    std::function<void()>& abandon()
    {
        static std::function<void()> f = []
        { std::_Exit (EXIT_FAILURE); };
        return f;
    }

    // Atomic because the handler can interrupt whatever thread the signal lands on.
    std::atomic<int> pipeSignals{0};

    void onPipeSignal (int)
    {
        pipeSignals.fetch_add (1);
    }
} // namespace

double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

juce::String seconds (double s)
{
    return juce::String (s, 2) + " s";
}

juce::String meanAndMax (const std::vector<double>& values)
{
    if (values.empty())
        return "not measured";

    // Example: {0.2, 0.6} gives "mean 0.40 s, max 0.60 s over 2".
    double sum = 0.0, most = 0.0;

    for (auto v : values)
    {
        sum += v;
        most = juce::jmax (most, v);
    }

    return "mean " + seconds (sum / static_cast<double> (values.size())) + ", max " + seconds (most) + " over " + juce::String (values.size());
}

bool waitUntil (const std::function<bool()>& condition, double limitSeconds, int pauseMs)
{
    const double deadline = now() + limitSeconds;

    // The condition is tested before the deadline, so one that already holds returns true without
    // sleeping.
    while (! condition())
    {
        if (now() > deadline)
            return false;

        juce::Thread::sleep (pauseMs);
    }

    return true;
}

void onMessageThread (std::function<void()> work)
{
    // Shared with the posted lambda, so the event outlives this call when the wait times out and
    // the work runs later.
    auto done = std::make_shared<juce::WaitableEvent> (true);
    juce::MessageManager::callAsync ([done, w = std::move (work)]
                                     {
                                         w();
                                         done->signal(); });

    if (done->wait (juce::roundToInt (kCallLimitSeconds * 1000.0)))
        return;

    std::printf ("FAIL the message thread did not come back within %.0f s\n", kCallLimitSeconds);
    std::fflush (stdout);
    abandon()();
}

void whenStuck (std::function<void()> abandonRun)
{
    abandon() = std::move (abandonRun);
}

namespace pipesignals
{
    void install()
    {
        // Zero-initialised, so sa_flags is 0.
        struct sigaction action
        {
        };
        action.sa_handler = onPipeSignal;
        sigemptyset (&action.sa_mask);
        sigaction (SIGPIPE, &action, nullptr);
    }

    int count()
    {
        return pipeSignals.load();
    }
} // namespace pipesignals
} // namespace tb::e2e::hosted
