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
    char state = '?';       // 'R', 'S', ... ; 'Z' for a process that has ended and not been reaped
    long long cpuTicks = 0; // user plus system time, in clock ticks
};

// Every running process.
std::vector<ProcessInfo> allProcesses();

// `root` and all its descendants, the root first.
std::vector<ProcessInfo> processTree (int root);

// The threads of one process; `name` is each thread's own name.
std::vector<ProcessInfo> threadsOf (int pid);

// True while the process `p` describes runs: its id is taken by a process of the same name
// that has not ended. Ended processes (zombies among them) and ids taken again by others are not.
bool stillRunning (const ProcessInfo& p);

// Resident memory of one process in KiB (what it has in RAM, shared pages included), or 0 when
// it is gone.
long long residentKiB (int pid);

// Proportional memory of one process in KiB (its private pages, and its share of the pages it
// shares with others), or 0 when it is gone.
long long proportionalKiB (int pid);

// The command line of one process, its arguments joined by spaces; empty when it is gone.
juce::String commandLineOf (int pid);

// Whether the environment of process `pid` holds the entry `entry` ("NAME=value") exactly.
bool environmentHas (int pid, const juce::String& entry);

// Clock ticks per second of the cpuTicks above.
double ticksPerSecond();

// Sends SIGTERM to every direct child process of this program (the web views' helper
// processes), each by its own process id.
void terminateOwnChildren();
} // namespace tb::e2e
