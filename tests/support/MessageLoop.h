#pragma once

#include <functional>

namespace tb::test
{
// Runs the calling thread's message loop (it must be the message thread) until done() holds or
// timeoutMs have passed; returns done().
bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs);
void runMessagesFor (int ms);
} // namespace tb::test
