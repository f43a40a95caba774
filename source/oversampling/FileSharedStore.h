#pragma once

#include "SharedStore.h"

#include <optional>
#include <string_view>

namespace tb
{
// The shared store as a text file of "key=value" lines, one folder per user:
//
//     osGlobalSerial=12
//     osGlobalLive=3
//     osGlobalRender=6
//
// Keys and values are trimmed; lines without "=" are ignored; a value is an integer in decimal digits
// with an optional leading minus, within 32 bits. Every other line, with another key or none we can
// read, belongs to another product of the suite and is kept when the file is rewritten; a file
// that is there but cannot be read (too large, not a regular file, no permission, an I/O error)
// is never rewritten, so a publication fails rather than drop what it could not see.
//
// Readers take no lock: a writer never changes the file in place but writes a temporary file
// beside it and renames it over the old one, so a reader sees the old text or the new, never a
// mixture. Writers serialise through flock() on a lock file in the same folder, which makes
// "read the stored serial, write the next one" atomic between processes; a writer waits for it a
// few milliseconds at most and otherwise reports the lock busy. Reading never creates
// anything; the folder and the lock file appear with the first write.
class FileSharedStore final : public SharedStore
{
public:
    static constexpr const char* kFileName = "com.tambrell.suite.conf";
    static constexpr const char* kLockFileName = ".com.tambrell.suite.lock";

    // Larger files are not ours: unreadable rather than read every tick, and never rewritten.
    static constexpr long kMaxFileBytes = 64 * 1024;

    struct Values
    {
        int live = 0;
        int render = 0;
        int serial = 0;
    };

    // The three values of a store file's text, or nothing when any of them is missing or not an
    // exact 32-bit integer. read() is this on the file's bytes.
    static std::optional<Values> parse (std::string_view text);

    // The store in folder; the product always uses defaultFolder().
    explicit FileSharedStore (juce::File folder);

    // The user's application-data folder (on Linux ~/.config) / "TAMBRELL".
    static juce::File defaultFolder();

    juce::File storeFile() const { return folder.getChildFile (kFileName); }

    bool read (int& live, int& render, int& serial) override;
    Written write (int live, int render, int lastSerial, Locking locking = Locking::required) override;

private:
    juce::File folder;
};
} // namespace tb
