#include "LinkTestSupport.h"

#include "oversampling/FileSharedStore.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>

namespace tb::test
{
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
    rlimit limit = {};
    ::getrlimit (RLIMIT_FSIZE, &limit);
    previousLimit = static_cast<long> (limit.rlim_cur);
    limit.rlim_cur = static_cast<rlim_t> (bytes);
    ::setrlimit (RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit = {};
    ::getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t> (previousLimit);
    ::setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, previousHandler);
}

StderrCapture::StderrCapture()
{
    int fds[2] = {-1, -1};
    if (::pipe (fds) != 0)
        return;
    std::cerr.flush();
    std::fflush (stderr);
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
    if (readFd < 0)
        return text;

    std::cerr.flush();
    std::fflush (stderr);
    ::dup2 (savedFd, STDERR_FILENO);
    ::close (savedFd);

    char chunk[1024];
    for (ssize_t n; (n = ::read (readFd, chunk, sizeof (chunk))) > 0;)
        text.append (chunk, static_cast<size_t> (n));
    ::close (readFd);
    readFd = -1;
    return text;
}

std::ostream& operator<< (std::ostream& out, const StoreValues& values)
{
    return out << "{live " << values.live << ", render " << values.render << ", serial " << values.serial << "}";
}

std::string storeText (int serial, int live, int render)
{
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
