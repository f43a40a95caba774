// The GLOBAL store's text with arbitrary contents. The parse accepts exactly the texts whose three
// keys hold exact 32-bit integers (checked against a plain reading of the format), the file store
// reads what the parse gives, and a write on top of that file reads back as written while
// keeping every other product's "key=value" line.
#include "FuzzEnvironment.h"

#include "oversampling/FileSharedStore.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using tb::FileSharedStore;

juce::File folder;

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimmed (std::string s)
{
    while (! s.empty() && isBlank (s.front()))
        s.erase (0, 1);
    while (! s.empty() && isBlank (s.back()))
        s.pop_back();
    return s;
}

// The text split at line feeds.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return lines;
}

// The format as the file's comment states it, written out the slow way: split at line feeds,
// "key=value" at the first "=", keys and values trimmed of blanks, the last line of a key counts,
// a value is an optional minus and decimal digits within 32 bits.
std::optional<long long> referenceValue (const std::string& text, const std::string& key)
{
    std::optional<std::string> found;
    for (const auto& line : linesOf (text))
    {
        const auto equals = line.find ('=');
        if (equals != std::string::npos && trimmed (line.substr (0, equals)) == key)
            found = trimmed (line.substr (equals + 1));
    }

    if (! found)
        return std::nullopt;

    const auto& v = *found;
    const size_t digitsFrom = ! v.empty() && v[0] == '-' ? 1 : 0;
    if (v.size() == digitsFrom)
        return std::nullopt;

    // Saturates well above 32 bits, so any number of (leading zero) digits is fine.
    long long magnitude = 0;
    for (size_t i = digitsFrom; i < v.size(); ++i)
    {
        if (v[i] < '0' || v[i] > '9')
            return std::nullopt;
        magnitude = std::min (magnitude * 10 + (v[i] - '0'), 100000000000LL);
    }

    const auto value = digitsFrom == 1 ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return value;
}

// Every line but those of the three keys, in order, as a rewrite must keep them.
std::vector<std::string> foreignLines (const std::string& text)
{
    std::vector<std::string> lines;
    for (const auto& line : linesOf (text))
    {
        const auto equals = line.find ('=');
        if (equals == std::string::npos)
        {
            lines.push_back (line);
            continue;
        }

        const auto key = trimmed (line.substr (0, equals));

        if (key != FileSharedStore::kSerialKey && key != FileSharedStore::kLiveKey && key != FileSharedStore::kRenderKey)
            lines.push_back (line);
    }
    return lines;
}

std::string fileText()
{
    juce::MemoryBlock bytes;
    folder.getChildFile (FileSharedStore::kFileName).loadFileAsData (bytes);
    return {static_cast<const char*> (bytes.getData()), bytes.getSize()};
}

constexpr std::array<int, 8> kWrittenValues = {0, 1, 4, 7, -1, 12, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tb::fuzz::setUpProcess (false);
    folder = FileSharedStore::defaultFolder();
    folder.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto parsed = FileSharedStore::parse (text);

    const auto serial = referenceValue (text, FileSharedStore::kSerialKey);
    const auto live = referenceValue (text, FileSharedStore::kLiveKey);
    const auto render = referenceValue (text, FileSharedStore::kRenderKey);
    const bool readable = serial && live && render;

    FUZZ_CHECK (parsed.has_value() == readable, "parse %s a text the format %s", parsed ? "accepts" : "refuses", readable ? "allows" : "refuses");
    if (parsed)
        FUZZ_CHECK (parsed->serial == *serial && parsed->live == *live && parsed->render == *render,
                    "parsed (%d, %d, %d), the text holds (%lld, %lld, %lld)", parsed->live, parsed->render, parsed->serial, *live, *render, *serial);

    // The file store on the same bytes.
    const auto file = folder.getChildFile (FileSharedStore::kFileName);
    FUZZ_CHECK (file.replaceWithData (data, size), "cannot write the store file");
    FileSharedStore store (folder);

    // A file larger than any the suite writes is not read at all.
    const bool ours = size <= static_cast<size_t> (FileSharedStore::kMaxFileBytes);
    int readLive = 0, readRender = 0, readSerial = 0;
    const bool read = store.read (readLive, readRender, readSerial);
    FUZZ_CHECK (read == (ours && parsed.has_value()), "the file store %s a text parse %s", read ? "reads" : "refuses",
                parsed ? "accepts" : "refuses");
    if (read)
        FUZZ_CHECK (readLive == parsed->live && readRender == parsed->render && readSerial == parsed->serial, "the file store reads other values");

    // A publication on top of it.
    const int newLive = kWrittenValues[size % kWrittenValues.size()];
    const int newRender = kWrittenValues[(size / kWrittenValues.size()) % kWrittenValues.size()];
    const int lastSerial = kWrittenValues[(size / 3) % kWrittenValues.size()];
    const auto outcome = store.write (newLive, newRender, lastSerial);

    // A file too large to read is never rewritten: the publication fails instead.
    if (! ours)
    {
        FUZZ_CHECK (! outcome.serial.has_value() && outcome.failure.isNotEmpty(), "a write over an unreadable file reports success");
        FUZZ_CHECK (fileText() == text, "a write changed a file it could not read");
        return 0;
    }

    FUZZ_CHECK (outcome.serial.has_value(), "the write failed: %s", outcome.failure.toRawUTF8());
    const int written = *outcome.serial;
    const auto storedSerial = serial ? std::optional<int> (static_cast<int> (*serial)) : std::nullopt;
    FUZZ_CHECK (written == tb::SharedStore::nextSerial (lastSerial, storedSerial),
                "wrote serial %d after last %d", written, lastSerial);
    FUZZ_CHECK (store.read (readLive, readRender, readSerial), "the store does not read back after a write");
    FUZZ_CHECK (readLive == newLive && readRender == newRender && readSerial == written, "wrote (%d, %d, %d), read (%d, %d, %d)", newLive,
                newRender, written, readLive, readRender, readSerial);

    const auto after = fileText();
    FUZZ_CHECK (foreignLines (after) == foreignLines (text), "a write lost or changed other products' lines");
    return 0;
}
