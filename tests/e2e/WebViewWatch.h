#pragma once

#include "ProcessTree.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tb::e2e
{
// Watches, on a thread of its own, for what a Linux web view leaves traces of: the processes it
// starts below this one (the helper program from the plug-in's bundle, and WebKit's web and
// network processes) and any file written to the temp folder. Everything seen is kept, numbered in order, so that a step can ask what appeared after
// a given moment even if it has ended since.
class WebViewWatch
{
public:
    enum class Kind
    {
        helper, // a child of this process running the helper program
        webKit, // WebKit's own processes
        other
    };

    struct Process
    {
        ProcessInfo info;
        Kind kind = Kind::other;
        double firstSeenSeconds = 0.0;
        long long order = 0;
    };

    struct TempFile
    {
        juce::String name;
        double createdSeconds = 0.0;
        long long order = 0;
    };

    // `environmentEntry` ("NAME=value") marks the processes of this run: any process whose
    // environment holds it is ours, even one whose parent has ended.
    WebViewWatch (juce::File tempFolder, juce::String environmentEntry);
    ~WebViewWatch();

    // How often the thread looks (a scan of all processes costs a little CPU each time).
    void setPollMilliseconds (int ms) { pollMs.store (ms); }

    // A moment to ask about later: what is seen from now on has this order or a higher one.
    long long mark();

    std::vector<Process> processesSince (long long order) const;
    int countSince (long long order, Kind kind) const;
    std::vector<Process> runningSince (long long order) const;
    std::vector<TempFile> tempFilesSince (long long order) const;

    // Every process of ours that runs now: those seen, and any other whose environment holds this
    // run's entry (one whose parent ended before the thread saw it). Reads every process.
    std::vector<Process> runningAnywhere() const;

    // Files and folders in the temp folder now.
    juce::StringArray tempFilesPresent() const;

    // Folders named after the helper program in `home`'s cache and data folders now: what the web
    // engine keeps for a program that asks it to keep a profile.
    static juce::StringArray profileFoldersPresent (const juce::File& home);

    // Ends every process of ours still running (SIGTERM, then SIGKILL after a grace), each by its
    // own id; returns how many there were.
    int endLeftovers();

    static const char* nameOf (Kind kind);
    static juce::String describe (const std::vector<Process>& processes);

    // The web-view helper's program, as the plug-in's bundles carry it.
    static constexpr const char* kHelperProgram = "varello-webview";

private:
    void run();
    void poll();
    void readFolderEvents();
    Kind kindOf (const ProcessInfo& p) const;

    const juce::File tempFolder;
    const juce::String entry;
    const int self;
    int inotifyFd = -1;

    mutable std::mutex lock;
    std::vector<Process> seen;
    std::vector<TempFile> files;
    long long nextOrder = 0;

    std::atomic<int> pollMs{20};
    std::atomic<bool> stopping{false};
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (WebViewWatch)
};
} // namespace tb::e2e
