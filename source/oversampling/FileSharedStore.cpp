#include "FileSharedStore.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tb
{
namespace
{
    bool isSpace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    std::string_view trim (std::string_view text)
    {
        while (! text.empty() && isSpace (text.front()))
            text.remove_prefix (1);
        while (! text.empty() && isSpace (text.back()))
            text.remove_suffix (1);
        return text;
    }

    std::optional<int> parseInt32 (std::string_view text)
    {
        text = trim (text);
        int value = 0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, value);
        if (error != std::errc() || stop != end)
            return std::nullopt;
        return value;
    }

    // The text's lines without their line feeds; a final line feed ends the last line.
    std::vector<std::string_view> linesOf (std::string_view text)
    {
        std::vector<std::string_view> lines;
        while (! text.empty())
        {
            const auto newline = text.find ('\n');
            lines.push_back (text.substr (0, newline));
            text.remove_prefix (newline == std::string_view::npos ? text.size() : newline + 1);
        }
        return lines;
    }

    // The trimmed key of a "key=value" line; nothing for a line without "=".
    std::optional<std::string_view> keyOf (std::string_view line)
    {
        const auto equals = line.find ('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        return trim (line.substr (0, equals));
    }

    // The integer stored under key; the last line with the key counts.
    std::optional<int> findInt (std::string_view text, std::string_view key)
    {
        std::optional<std::string_view> found;
        for (const auto& line : linesOf (text))
            if (keyOf (line) == key)
                found = line.substr (line.find ('=') + 1);
        return found ? parseInt32 (*found) : std::nullopt;
    }

    bool isOurKey (std::optional<std::string_view> key)
    {
        return key == SharedStore::kSerialKey || key == SharedStore::kLiveKey || key == SharedStore::kRenderKey;
    }

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    // The whole file as it was read, or why it could not be.
    struct FileText
    {
        enum class State
        {
            read,
            missing,   // nothing under that name: a store not written yet
            unreadable // there, but not a small regular file we may read
        };

        State state = State::missing;
        std::string text;
        juce::String failure; // unreadable: why, one line
    };

    FileText unreadable (const juce::File& file, const juce::String& why)
    {
        return {FileText::State::unreadable, {}, file.getFullPathName() + ": " + why};
    }

    FileText readText (const juce::File& file)
    {
        // Non-blocking, so a FIFO put in the file's place cannot stall the message thread.
        const int fd = ::open (pathOf (file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
        {
            if (errno == ENOENT)
                return {};
            return unreadable (file, std::strerror (errno));
        }

        FileText result;
        struct stat info = {};

        if (::fstat (fd, &info) != 0)
            result = unreadable (file, std::strerror (errno));
        else if (! S_ISREG (info.st_mode))
            result = unreadable (file, "not a regular file");
        else
        {
            result.state = FileText::State::read;
            char chunk[4096];

            for (;;)
            {
                const auto n = ::read (fd, chunk, sizeof (chunk));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                {
                    result = unreadable (file, std::strerror (errno));
                    break;
                }
                if (n == 0)
                    break;
                result.text.append (chunk, static_cast<size_t> (n));
                if (result.text.size() > static_cast<size_t> (FileSharedStore::kMaxFileBytes))
                {
                    result = unreadable (file, "larger than " + juce::String (FileSharedStore::kMaxFileBytes) + " bytes");
                    break;
                }
            }
        }

        ::close (fd);
        return result;
    }

    bool writeAll (int fd, std::string_view text)
    {
        while (! text.empty())
        {
            const auto n = ::write (fd, text.data(), text.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                errno = ENOSPC;
            if (n <= 0)
                return false;
            text.remove_prefix (static_cast<size_t> (n));
        }
        return true;
    }

    // Writes text to a new file beside target and renames it over target. Empty on success,
    // otherwise why nothing was replaced.
    juce::String replaceAtomically (const juce::File& target, std::string_view text)
    {
        auto tempPath = pathOf (target.getParentDirectory().getChildFile (juce::String (".") + FileSharedStore::kFileName + ".XXXXXX"));
        const int fd = ::mkstemp (tempPath.data());
        if (fd < 0)
            return target.getParentDirectory().getFullPathName() + ": " + juce::String (std::strerror (errno));

        // No fsync: it would put a disk flush on the message thread for every publication.
        // After a power loss the file may read as missing, which readers take as "no store".
        int error = writeAll (fd, text) ? 0 : errno;
        if (::close (fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && ::rename (tempPath.c_str(), pathOf (target).c_str()) != 0)
            error = errno;

        if (error == 0)
            return {};

        ::unlink (tempPath.c_str());
        return target.getFullPathName() + ": " + juce::String (std::strerror (error));
    }

    // flock() on the lock file for the scope, waiting at most waitMs for another writer.
    // Closing the descriptor releases the lock, also when the process dies.
    class ScopedStoreLock
    {
    public:
        ScopedStoreLock (const juce::File& lockFile, int waitMs)
            : fd (::open (pathOf (lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            if (fd < 0)
                return;

            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
            while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                if (errno != EWOULDBLOCK && errno != EINTR)
                    return;
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    busy = errno == EWOULDBLOCK;
                    return;
                }
                std::this_thread::sleep_for (std::chrono::microseconds (250));
            }
        }

        ~ScopedStoreLock()
        {
            if (fd >= 0)
                ::close (fd);
        }

        // Another process held the lock for the whole wait. A lock file that cannot be opened
        // or locked at all does not count: the write goes ahead and fails or lands on its own.
        bool heldElsewhere() const noexcept { return busy; }

    private:
        const int fd;
        bool busy = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedStoreLock)
    };
} // namespace

FileSharedStore::FileSharedStore (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}

juce::File FileSharedStore::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("TAMBRELL");
}

std::optional<FileSharedStore::Values> FileSharedStore::parse (std::string_view text)
{
    const auto storedSerial = findInt (text, kSerialKey);
    const auto storedLive = findInt (text, kLiveKey);
    const auto storedRender = findInt (text, kRenderKey);
    if (! storedSerial || ! storedLive || ! storedRender)
        return std::nullopt;

    return Values{*storedLive, *storedRender, *storedSerial};
}

bool FileSharedStore::read (int& live, int& render, int& serial)
{
    const auto file = readText (storeFile());
    const auto values = file.state == FileText::State::read ? parse (file.text) : std::nullopt;
    if (! values)
        return false;

    serial = values->serial;
    live = values->live;
    render = values->render;
    return true;
}

SharedStore::Written FileSharedStore::write (int live, int render, int lastSerial, Locking locking)
{
    if (const auto created = folder.createDirectory(); created.failed())
        return Written::failed (folder.getFullPathName() + ": " + created.getErrorMessage());

    const ScopedStoreLock lock (folder.getChildFile (kLockFileName), locking == Locking::required ? kLockWaitMs : 0);
    if (lock.heldElsewhere() && locking == Locking::required)
        return Written::busy();

    const auto old = readText (storeFile());
    if (old.state == FileText::State::unreadable)
        return Written::failed (old.failure);

    const int serial = nextSerial (lastSerial, findInt (old.text, kSerialKey));

    // Every line but ours stays as it was, whether or not we understand it.
    std::string text;
    for (const auto& line : linesOf (old.text))
        if (! isOurKey (keyOf (line)))
            text.append (line).append ("\n");
    text += std::string (kSerialKey) + "=" + std::to_string (serial) + "\n";
    text += std::string (kLiveKey) + "=" + std::to_string (live) + "\n";
    text += std::string (kRenderKey) + "=" + std::to_string (render) + "\n";

    if (const auto failure = replaceAtomically (storeFile(), text); failure.isNotEmpty())
        return Written::failed (failure);
    return Written::stored (serial);
}
} // namespace tb
