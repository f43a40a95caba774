#pragma once

#include "../support/MessageLoop.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tb::test
{
// A fresh folder below the temporary directory, deleted with its contents.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& path() const noexcept { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

// Files this process writes cannot grow past bytes while it lives (writes past it fail with
// EFBIG, as on a full file system); pipes and terminals are not limited.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (long bytes);
    ~FileSizeLimit();

private:
    long previousLimit = 0;
    void (*previousHandler) (int) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FileSizeLimit)
};

// What this process writes to its standard error stream while it lives, through a pipe, so a
// FileSizeLimit does not cut it short.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();

    // Ends the capture and returns what was written.
    std::string finish();

private:
    int savedFd = -1;
    int readFd = -1;

    JUCE_DECLARE_NON_COPYABLE (StderrCapture)
};

// Another process that holds an exclusive flock() on a file until release() or its own end.
class LockHolder
{
public:
    explicit LockHolder (const juce::File& lockFile);
    ~LockHolder();

    // The other process has the lock.
    bool holds() const noexcept { return held; }
    void release();

private:
    int pid = -1;
    int controlFd = -1; // closing it lets the holder go
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (LockHolder)
};

struct StoreValues
{
    int live = 0;
    int render = 0;
    int serial = 0;

    bool operator== (const StoreValues& other) const
    {
        return live == other.live && render == other.render && serial == other.serial;
    }
};

std::ostream& operator<< (std::ostream& out, const StoreValues& values);

// A well-formed store file's text.
std::string storeText (int serial, int live, int render);

// Replaces the store file in folder with exactly these bytes.
void writeStoreText (const juce::File& folder, std::string_view text);

// The store in folder as the product reads it, or nothing when that read fails.
std::optional<StoreValues> readStore (const juce::File& folder);
} // namespace tb::test
