/*
 * Records, on a background thread, the processes that appear below this one and the names of files
 * arriving in the temp folder, each with the time it was first seen and a number from one shared
 * counter. The thread alternates a process-tree scan with a drain of the folder's inotify events,
 * and both append under one mutex. mark returns the next number to be given, so the Since queries
 * return only what was recorded after it; runningAnywhere and endLeftovers also reach processes
 * found only through this run's environment entry.
 */
#include "WebViewWatch.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace tb::e2e
{
namespace
{
    double now()
    {
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
    }

    // How long endLeftovers waits for SIGTERM to take effect, checking every 50 ms, before it
    // sends SIGKILL.
    constexpr int kTerminateGraceMs = 2000;
} // namespace

// The descriptor is non-blocking, so a read with no events pending returns at once. When
// inotify_init1 fails the descriptor stays negative and only the process scan runs.
WebViewWatch::WebViewWatch (juce::File folder, juce::String environmentEntry)
    : tempFolder (std::move (folder))
    , entry (std::move (environmentEntry))
    , self (static_cast<int> (getpid()))
    , inotifyFd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
{
    // Anything created or moved into the folder.
    if (inotifyFd >= 0)
        inotify_add_watch (inotifyFd, tempFolder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO);

    thread = std::thread ([this]
                          { run(); });
}

// The flag stops the loop after its current pause; the descriptor is closed only after join, so
// the thread never reads a closed one.
WebViewWatch::~WebViewWatch()
{
    stopping.store (true);
    thread.join();

    if (inotifyFd >= 0)
        close (inotifyFd);
}

void WebViewWatch::run()
{
    while (! stopping.load())
    {
        poll();
        readFolderEvents();
        // pollMs is read anew on each pass, so setPollMilliseconds takes effect at the next pause.
        juce::Thread::sleep (pollMs.load());
    }
}

void WebViewWatch::poll()
{
    // The tree is read before the lock is taken, so the queries are not held up by the scan.
    const auto tree = processTree (self);
    const std::scoped_lock guard (lock);

    for (const auto& p : tree)
    {
        if (p.pid == self)
            continue;

        // Matched on pid and name together: a recorded process whose name changes, or a pid reused
        // under another name, is recorded again.
        const bool known = std::any_of (seen.begin(), seen.end(), [&p] (const Process& s)
                                        { return s.info.pid == p.pid && s.info.name == p.name; });

        if (known)
            continue;

        // A process that execs between the read of its name and that of its command line is
        // taken at the next look, when the two agree. (One caught before its exec is recorded
        // under its parent's name, and again under its own once it has exec'd.)
        const auto kind = kindOf (p);

        if (stillRunning (p))
            seen.push_back ({p, kind, now(), nextOrder++});
    }
}

void WebViewWatch::readFolderEvents()
{
    if (inotifyFd < 0)
        return;

    alignas (inotify_event) char buffer[4096];
    // Read and numbered under the lock: a mark taken meanwhile waits for the events read.
    const std::scoped_lock guard (lock);

    for (;;)
    {
        const auto length = read (inotifyFd, buffer, sizeof (buffer));

        // Zero, or -1 when nothing is left on the non-blocking descriptor, ends the drain.
        if (length <= 0)
            return;

        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
            const juce::String name (event->len > 0 ? event->name : "");

            // Nothing of the editor's may write here: every name counts.
            if (name.isNotEmpty())
                files.push_back ({name, now(), nextOrder++});

            // Each event is a fixed header followed by len bytes of name, so this steps to the
            // next event in the buffer.
            at += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
        }
    }
}

WebViewWatch::Kind WebViewWatch::kindOf (const ProcessInfo& p) const
{
    // The helper is started by this process from the plug-in's bundle (or beside this program).
    const auto exe = juce::File ("/proc/" + juce::String (p.pid) + "/exe").getLinkedTarget();

    // Both conditions must hold: the helper program started by any other parent is classed by its
    // name, like any other process.
    if (p.parent == self && exe.getFileName() == kHelperProgram)
        return Kind::helper;

    return p.name.startsWith ("WebKit") ? Kind::webKit : Kind::other;
}

long long WebViewWatch::mark()
{
    // A file made before the mark but not read yet by the watching thread counts before it.
    readFolderEvents();
    const std::scoped_lock guard (lock);
    return nextOrder;
}

std::vector<WebViewWatch::Process> WebViewWatch::processesSince (long long order) const
{
    const std::scoped_lock guard (lock);
    std::vector<Process> result;
    // Copied under the lock, so the caller can use the result while the thread goes on appending.
    std::copy_if (seen.begin(), seen.end(), std::back_inserter (result), [order] (const Process& p)
                  { return p.order >= order; });
    return result;
}

int WebViewWatch::countSince (long long order, Kind kind) const
{
    const auto since = processesSince (order);
    return static_cast<int> (std::count_if (since.begin(), since.end(), [kind] (const Process& p)
                                            { return p.kind == kind; }));
}

std::vector<WebViewWatch::Process> WebViewWatch::runningSince (long long order) const
{
    std::vector<Process> result;

    // Liveness is checked on the copy, outside the lock.
    for (const auto& p : processesSince (order))
        if (stillRunning (p.info))
            result.push_back (p);

    return result;
}

std::vector<WebViewWatch::TempFile> WebViewWatch::tempFilesSince (long long order) const
{
    const std::scoped_lock guard (lock);
    std::vector<TempFile> result;
    std::copy_if (files.begin(), files.end(), std::back_inserter (result), [order] (const TempFile& f)
                  { return f.order >= order; });
    return result;
}

std::vector<WebViewWatch::Process> WebViewWatch::runningAnywhere() const
{
    // Keyed by pid, so a pid recorded twice (before and after an exec) keeps its later record, and
    // the result comes out in pid order.
    std::map<int, Process> running;

    for (const auto& p : runningSince (0))
        running[p.info.pid] = p;

    // Zombies are left out because they have already ended; order -1 marks a process found only by
    // its environment.
    for (const auto& p : allProcesses())
        if (p.pid != self && p.state != 'Z' && running.count (p.pid) == 0 && environmentHas (p.pid, entry))
            running[p.pid] = {p, kindOf (p), now(), -1};

    std::vector<Process> result;

    for (const auto& [pid, p] : running)
        result.push_back (p);

    return result;
}

juce::StringArray WebViewWatch::tempFilesPresent() const
{
    juce::StringArray names;

    for (const auto& f : tempFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());

    return names;
}

juce::StringArray WebViewWatch::profileFoldersPresent (const juce::File& home)
{
    juce::StringArray names;

    // A match is listed under its parent folder, e.g. ".cache/" followed by the folder's name.
    for (const auto* folder : {".cache", ".local/share"})
        for (const auto& f : home.getChildFile (folder).findChildFiles (juce::File::findDirectories, false, juce::String (kHelperProgram) + "*"))
            names.add (juce::String (folder) + "/" + f.getFileName());

    return names;
}

int WebViewWatch::endLeftovers()
{
    const auto left = runningAnywhere();

    for (const auto& p : left)
        kill (static_cast<pid_t> (p.info.pid), SIGTERM);

    const double deadline = now() + kTerminateGraceMs / 1000.0;

    while (now() < deadline && ! runningAnywhere().empty())
        juce::Thread::sleep (50);

    for (const auto& p : runningAnywhere())
        kill (static_cast<pid_t> (p.info.pid), SIGKILL);

    // This counts the first scan, whether each process ended on SIGTERM or needed SIGKILL.
    return static_cast<int> (left.size());
}

const char* WebViewWatch::nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::helper:
            return "web-view helper";
        case Kind::webKit:
            return "WebKit process";
        case Kind::other:
            break;
    }

    return "other process";
}

juce::String WebViewWatch::describe (const std::vector<Process>& processes)
{
    juce::StringArray parts;

    for (const auto& p : processes)
        parts.add (juce::String (nameOf (p.kind)) + " " + p.info.name + " (" + juce::String (p.info.pid) + ")");

    // Each entry reads kind, name and pid, e.g. "WebKit process <name> (1234)"; an empty list
    // gives "none".
    return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
}
} // namespace tb::e2e
