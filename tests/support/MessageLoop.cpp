/*
 * Drives JUCE's message loop from test code: runMessagesFor dispatches messages for a fixed time,
 * and runMessagesUntil checks a condition between 5 ms slices of it until the condition holds or
 * the deadline passes.
 */
#include "MessageLoop.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

#if ! JUCE_MODAL_LOOPS_PERMITTED
#if JUCE_LINUX || JUCE_BSD
namespace juce::detail
{
// JUCE's one-message step on Linux, on which its runDispatchLoopUntil is built; that one is only
// compiled with JUCE_MODAL_LOOPS_PERMITTED.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
#else
#error "Tests drive the message loop: build with JUCE_MODAL_LOOPS_PERMITTED=1"
#endif
#endif

namespace tb::test
{
void runMessagesFor (int ms)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
#else
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    // When a dispatch reports no message, the loop sleeps 1 ms rather than spinning.
    while (std::chrono::steady_clock::now() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
#endif
}

bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // done() is checked before the first slice, so a condition already true returns at once; the
    // deadline is checked only between slices, so the wait can run about 5 ms past timeoutMs.
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        runMessagesFor (5);
    }
    return true;
}
} // namespace tb::test
