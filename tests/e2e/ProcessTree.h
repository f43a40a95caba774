#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tb::e2e
{
// One process as /proc/<pid>/stat shows it.
struct ProcessInfo
{
    int pid = 0;
    int parent = 0;
    juce::String name;      // the command name, as the kernel keeps it (15 characters at most)
    long long cpuTicks = 0; // user plus system time, in clock ticks
};

// Every running process.
std::vector<ProcessInfo> allProcesses();

// `root` and all its descendants, the root first.
std::vector<ProcessInfo> processTree (int root);

// The threads of one process; `name` is each thread's own name.
std::vector<ProcessInfo> threadsOf (int pid);

// Clock ticks per second of the cpuTicks above.
double ticksPerSecond();

// Sends SIGTERM to every direct child process of this program (the web views' helper
// processes), each by its own process id.
void terminateOwnChildren();
} // namespace tb::e2e
