/*
 * Test helpers for the link and store tests: a scratch folder, a scoped cap on file size, a scoped
 * redirect of standard error into a pipe, a child process that holds an exclusive flock, and
 * helpers that write store text and read it back. Each helper class undoes what its constructor
 * set up in its destructor, so it lasts exactly as long as its scope. LockHolder talks to its
 * child only through two pipes. One byte back says whether the lock was taken, and closing the
 * other pipe lets the child exit. readStore goes through the product's own FileSharedStore, so
 * tests see the store as the product parses it.
 */
#include "LinkTestSupport.h"

#include "oversampling/FileSharedStore.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace tb::test
{
// The Uuid in the name keeps separate TempFolder objects, and repeated test cases, from ever
// sharing a folder.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("varello-link-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

FileSizeLimit::FileSizeLimit (long bytes)
{
    // Without this, the first write past the limit would end the process.
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // Only the soft limit rlim_cur is changed; the hard limit stays as it was, so the destructor
    // may raise the soft limit back.
    rlimit limit = {};
    ::getrlimit (RLIMIT_FSIZE, &limit);
    // Remembered so the destructor puts back exactly this soft limit.
    previousLimit = static_cast<long> (limit.rlim_cur);
    // With FileSizeLimit (8), a write that would take any file past 8 bytes fails with EFBIG; the
    // ignored SIGXFSZ keeps that from ending the process.
    limit.rlim_cur = static_cast<rlim_t> (bytes);
    ::setrlimit (RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit = {};
    ::getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t> (previousLimit);
    ::setrlimit (RLIMIT_FSIZE, &limit);
    // The handler goes back only after the limit is lifted, so no write in between can raise
    // SIGXFSZ under its default action.
    std::signal (SIGXFSZ, previousHandler);
}

StderrCapture::StderrCapture()
{
    int fds[2] = {-1, -1};
    // If the pipe cannot be made, readFd stays -1: nothing is redirected, and finish() returns an
    // empty string.
    if (::pipe (fds) != 0)
        return;
    std::cerr.flush();
    // Both the C++ and the C buffers are flushed, so text written before the capture reaches the
    // real stderr and not the pipe.
    std::fflush (stderr);
    // savedFd keeps the original stderr for finish() to restore. The write end is then closed, so
    // STDERR_FILENO holds the only copy, and restoring stderr later lets read() see end of file.
    savedFd = ::dup (STDERR_FILENO);
    ::dup2 (fds[1], STDERR_FILENO);
    ::close (fds[1]);
    readFd = fds[0];
}

StderrCapture::~StderrCapture()
{
    finish();
}

std::string StderrCapture::finish()
{
    std::string text;
    // After a failed construction or an earlier finish() this returns empty, which makes the
    // destructor's own call harmless.
    if (readFd < 0)
        return text;

    std::cerr.flush();
    // Flushed again before the redirect is undone, so buffered text lands in the pipe.
    std::fflush (stderr);
    ::dup2 (savedFd, STDERR_FILENO);
    ::close (savedFd);

    char chunk[1024];
    // Reads until end of file, which comes because dup2 above dropped the pipe's last write end.
    for (ssize_t n; (n = ::read (readFd, chunk, sizeof (chunk))) > 0;)
        text.append (chunk, static_cast<size_t> (n));
    ::close (readFd);
    readFd = -1;
    return text;
}

LockHolder::LockHolder (const juce::File& lockFile)
{
    // Converted before fork so the child needs no allocation.
    const auto path = lockFile.getFullPathName().toStdString();
    int ready[2], control[2];
    if (::pipe2 (ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2 (control, O_CLOEXEC) != 0)
    {
        ::close (ready[0]);
        ::close (ready[1]);
        return;
    }

    // If fork fails, pid is -1: held ends false, and release() only closes controlFd.
    pid = ::fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls in the child of a threaded program.
        ::close (ready[0]);
        ::close (control[1]);
        // The child opens its own descriptor, so the flock belongs to its open file and goes away
        // when the child exits.
        const int fd = ::open (path.c_str(), O_RDWR | O_CREAT, 0600);
        const char ok = fd >= 0 && ::flock (fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void) ::write (ready[1], &ok, 1);
        char byte = 0;
        // Returns 0 once the parent closes controlFd, since the child closed its own copy of the
        // write end; any bytes read are ignored.
        while (::read (control[0], &byte, 1) > 0)
        {
        }
        ::_exit (0);
    }

    ::close (ready[1]);
    ::close (control[0]);
    controlFd = control[1];
    char answer = 'n';
    // Blocks until the child answers, so a true held means the lock is already in place. A child
    // that dies without writing gives read() 0, and held stays false.
    held = pid > 0 && ::read (ready[0], &answer, 1) == 1 && answer == 'y';
    ::close (ready[0]);
}

LockHolder::~LockHolder()
{
    release();
}

void LockHolder::release()
{
    if (controlFd >= 0)
        ::close (controlFd);
    controlFd = -1;
    // Closing controlFd ends the child's read loop; waitpid then waits for it to exit, so the lock
    // is gone when release() returns. A second call does nothing.
    if (pid > 0)
        ::waitpid (pid, nullptr, 0);
    pid = -1;
    held = false;
}

std::ostream& operator<< (std::ostream& out, const StoreValues& values)
{
    // For example "{live 1, render 5, serial 7}", used in gtest failure messages.
    return out << "{live " << values.live << ", render " << values.render << ", serial " << values.serial << "}";
}

std::string storeText (int serial, int live, int render)
{
    // The arguments come serial first, unlike StoreValues: storeText (7, 1, 5) gives
    // "osGlobalSerial=7\nosGlobalLive=1\nosGlobalRender=5\n".
    return "osGlobalSerial=" + std::to_string (serial) + "\nosGlobalLive=" + std::to_string (live)
        + "\nosGlobalRender=" + std::to_string (render) + "\n";
}

void writeStoreText (const juce::File& folder, std::string_view text)
{
    folder.createDirectory();
    folder.getChildFile (FileSharedStore::kFileName).replaceWithData (text.data(), text.size());
}

std::optional<StoreValues> readStore (const juce::File& folder)
{
    StoreValues values;
    FileSharedStore store (folder);
    if (! store.read (values.live, values.render, values.serial))
        return std::nullopt;
    return values;
}

} // namespace tb::test
