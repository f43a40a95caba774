#include "FileSharedStore.h"

#include <cerrno>
#include <charconv>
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

    struct Entry
    {
        std::string_view key;   // trimmed
        std::string_view value; // as written
        std::string_view line;
    };

    // Every "key=value" line of the text, in order.
    std::vector<Entry> entriesOf (std::string_view text)
    {
        std::vector<Entry> entries;
        while (! text.empty())
        {
            const auto newline = text.find ('\n');
            const auto line = text.substr (0, newline);
            text.remove_prefix (newline == std::string_view::npos ? text.size() : newline + 1);

            const auto equals = line.find ('=');
            if (equals != std::string_view::npos)
                entries.push_back ({trim (line.substr (0, equals)), line.substr (equals + 1), line});
        }
        return entries;
    }

    // The integer stored under key; the last line with the key counts.
    std::optional<int> findInt (std::string_view text, std::string_view key)
    {
        std::optional<std::string_view> found;
        for (const auto& entry : entriesOf (text))
            if (entry.key == key)
                found = entry.value;
        return found ? parseInt32 (*found) : std::nullopt;
    }

    bool isOurKey (std::string_view key)
    {
        return key == SharedStore::kSerialKey || key == SharedStore::kLiveKey || key == SharedStore::kRenderKey;
    }

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    // The whole file, or nothing when it is missing, not a regular file, unreadable or too large.
    std::optional<std::string> readText (const juce::File& file)
    {
        // Non-blocking, so a FIFO put in the file's place cannot stall the message thread.
        const int fd = ::open (pathOf (file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;

        std::optional<std::string> result;
        struct stat info = {};

        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
        {
            std::string text;
            char chunk[4096];
            bool ok = true;

            for (;;)
            {
                const auto n = ::read (fd, chunk, sizeof (chunk));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    ok = n == 0;
                    break;
                }
                text.append (chunk, static_cast<size_t> (n));
                if (text.size() > static_cast<size_t> (FileSharedStore::kMaxFileBytes))
                {
                    ok = false;
                    break;
                }
            }

            if (ok)
                result = std::move (text);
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
            if (n <= 0)
                return false;
            text.remove_prefix (static_cast<size_t> (n));
        }
        return true;
    }

    // Writes text to a new file beside target and renames it over target.
    bool replaceAtomically (const juce::File& target, std::string_view text)
    {
        auto tempPath = pathOf (target.getParentDirectory().getChildFile (juce::String (".") + FileSharedStore::kFileName + ".XXXXXX"));
        const int fd = ::mkstemp (tempPath.data());
        if (fd < 0)
            return false;

        // No fsync: it would put a disk flush on the message thread for every publication.
        // After a power loss the file may read as missing, which readers take as "no store".
        bool ok = writeAll (fd, text);
        ok = ::close (fd) == 0 && ok;
        ok = ok && ::rename (tempPath.c_str(), pathOf (target).c_str()) == 0;

        if (! ok)
            ::unlink (tempPath.c_str());
        return ok;
    }

    // flock() on the lock file for the scope, waiting at most kLockWaitMs for another writer.
    // Closing the descriptor releases the lock, also when the process dies.
    class ScopedStoreLock
    {
    public:
        explicit ScopedStoreLock (const juce::File& lockFile)
            : fd (::open (pathOf (lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            if (fd < 0)
                return;

            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (SharedStore::kLockWaitMs);
            while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                    return;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        ~ScopedStoreLock()
        {
            if (fd >= 0)
                ::close (fd);
        }

    private:
        const int fd;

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
    const auto text = readText (storeFile());
    const auto values = text ? parse (*text) : std::nullopt;
    if (! values)
        return false;

    serial = values->serial;
    live = values->live;
    render = values->render;
    return true;
}

int FileSharedStore::write (int live, int render, int lastSerial)
{
    folder.createDirectory();
    const ScopedStoreLock lock (folder.getChildFile (kLockFileName));

    const auto old = readText (storeFile()).value_or (std::string());
    const int serial = nextSerial (lastSerial, findInt (old, kSerialKey));

    std::string text;
    for (const auto& entry : entriesOf (old))
        if (! isOurKey (entry.key))
            text.append (entry.line).append ("\n");
    text += std::string (kSerialKey) + "=" + std::to_string (serial) + "\n";
    text += std::string (kLiveKey) + "=" + std::to_string (live) + "\n";
    text += std::string (kRenderKey) + "=" + std::to_string (render) + "\n";

    replaceAtomically (storeFile(), text);
    return serial;
}
} // namespace tb
