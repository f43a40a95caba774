/*
 * Tests the byte framing between the plug-in and its web-view helper process, the parsers for the
 * integer, view id and scale fields it carries, how a helper's exit status becomes a failure kind
 * and its user-facing text, the filtering of the host environment handed to the helper, and the
 * display fallback. Messages go out through tb::wire::encode and come back through a
 * tb::wire::Reader that is fed with append and drained with next until next yields nothing. Once
 * the reader reports broken(), later bytes produce no messages. Helper statuses are built here in
 * the layout waitpid uses, so failureFromExit is tested without starting any process.
 */
#include "editor/HelperEnvironment.h"
#include "editor/HelperFailure.h"
#include "editor/HelperWire.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <limits>

using tb::wire::Message;
using tb::wire::Type;

namespace
{
// Takes every message the reader can produce from what it holds now; next() gives an empty
// optional when no further message is available, so an incomplete frame waits for a later append.
std::vector<Message> readAll (tb::wire::Reader& reader)
{
    std::vector<Message> out;
    while (auto m = reader.next())
        out.push_back (*m);
    return out;
}

// A status as waitpid reports it.
int exitedWith (int code)
{
    // A normal exit keeps the code's low byte in bits 8 to 15 with zero low bits, which WIFEXITED
    // and WEXITSTATUS read back: exitedWith(127) is 127 << 8 = 32512.
    return (code & 0xff) << 8;
}

int killedBy (int signal)
{
    // A death by signal keeps the signal number in the low seven bits with the exit byte zero, as
    // WIFSIGNALED and WTERMSIG expect: killedBy(11) is 11.
    return signal & 0x7f;
}
} // namespace

TEST (HelperWire, MessagesSurviveAnySplitOfTheStream)
{
    // A field of 300000 bytes is far larger than every piece size below except the whole stream,
    // so the reader must keep one frame across many appends.
    const std::string page (300000, 'p');
    // The messages include empty fields, a field with an embedded NUL kept by the explicit-length
    // string constructor, and non-ASCII bytes, so encode and Reader must treat fields as
    // length-counted bytes rather than C strings.
    const std::vector<Message> sent = {
        {Type::ready, {"2.50"}},
        {Type::open, {"1", "79691780", "0", "24", "2048", "1024", "1B1B1B", "2.0000"}},
        {Type::evaluate, {"1", "if(window.TB){TB.setVU(\xe2\x88\x92"
                               "3.0,0.0);}"}},
        {Type::resource, {"1", "7", "text/html", page}},
        {Type::resource, {"1", "8", "", ""}},
        {Type::event, {"2", std::string ("{\"eventId\":\"tbbrand\",\"payload\":\"a\0b\"}", 38)}},
        {Type::close, {"2"}},
    };

    std::string stream;
    for (const auto& m : sent)
        stream += tb::wire::encode (m);

    // Pieces of 1 and 7 bytes cut the 4-byte length prefixes and the fields at many different
    // points, 4096 cuts the large field, and the whole stream is not cut at all.
    for (const std::size_t piece : {std::size_t (1), std::size_t (7), std::size_t (4096), stream.size()})
    {
        tb::wire::Reader reader;
        std::vector<Message> got;

        // Draining after every append, not once at the end, checks that an incomplete frame
        // neither yields a message early nor is lost when the rest arrives.
        for (std::size_t at = 0; at < stream.size(); at += piece)
        {
            reader.append (stream.data() + at, std::min (piece, stream.size() - at));
            for (auto& m : readAll (reader))
                got.push_back (m);
        }

        EXPECT_FALSE (reader.broken()) << "pieces of " << piece;
        // The received list must equal the sent one in order and count, so no frame is doubled or
        // dropped at a piece boundary.
        EXPECT_EQ (got, sent) << "pieces of " << piece;
    }
}

TEST (HelperWire, AStreamThatBreaksTheFormatStaysBroken)
{
    const auto good = tb::wire::encode ({Type::loaded, {"1", "varello://page/"}});
    // Writes a 32-bit value as four little-endian bytes, the same layout the frame sizes and field
    // lengths in the cases below rely on.
    const auto u32 = [] (std::uint32_t v)
    { return std::string ({char (v & 0xff), char ((v >> 8) & 0xff), char ((v >> 16) & 0xff), char (v >> 24)}); };

    // A frame is a 4-byte size followed by that many bytes, the first being the type: a size of 6
    // holds the type byte, a field length of 99 and one byte, so the field overruns its frame; a
    // size of 3 holds the type and only two of the four length bytes. A size of kMaxFrameBytes + 1
    // must be rejected from the header alone, before any body arrives.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an unknown type", u32 (1) + std::string (1, char (200))},
        {"an empty frame", u32 (0)},
        {"a frame over the limit", u32 (tb::wire::Reader::kMaxFrameBytes + 1)},
        {"a field longer than its frame", u32 (6) + std::string (1, char (Type::show)) + u32 (99) + "x"},
        {"a field length cut short", u32 (3) + std::string (1, char (Type::show)) + "ab"},
    };

    for (const auto& c : cases)
    {
        tb::wire::Reader reader;
        reader.append (good.data(), good.size());
        reader.append (c.bytes.data(), c.bytes.size());
        // The good frame after the bad bytes is never delivered: the reader does not
        // resynchronise, so only the first frame counts.
        reader.append (good.data(), good.size());

        EXPECT_EQ (readAll (reader).size(), 1u) << c.what;
        EXPECT_TRUE (reader.broken()) << c.what;
    }
}

TEST (HelperWire, IntegerFieldsAreExactDecimals)
{
    const struct
    {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"0", 0},
        {"79691780", 79691780},
        {"-24", -24},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"1e3", std::nullopt},
        {"9999999999999999999", std::nullopt},
    };

    // Only an optional minus followed by digits that fit in long long is accepted; an empty text,
    // a lone sign, a leading space, trailing letters, exponent form and 9999999999999999999, which
    // is above 9223372036854775807, all give nullopt.
    for (const auto& c : cases)
        EXPECT_EQ (tb::wire::toInteger (c.text), c.value) << '"' << c.text << '"';
}

TEST (HelperWire, ViewIdsAndScalesAreReadToTheirRange)
{
    const struct
    {
        const char* text;
        std::optional<int> id;
    } ids[] = {
        {"1", 1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt}, // would be read as another view in an int
        {"4294967297", std::nullopt}, // the same: 1 in the low 32 bits
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"x", std::nullopt},
    };
    // Besides values past int's range, zero and negative ids are rejected, so a valid id is at
    // least 1.
    for (const auto& c : ids)
        EXPECT_EQ (tb::wire::toViewId (c.text), c.id) << c.text;

    const struct
    {
        const char* text;
        double scale;
    } scales[] = {
        {"1.0000", 1.0},
        {"2", 2.0},
        {"1.5000", 1.5},
        {"0.25", 0.25},
        {"8", 8.0},
        {"1,5", 1.0}, // a comma locale's decimal point
        {"0.1", 1.0},
        {"9", 1.0},
        {"", 1.0},
        {".", 1.0},
        {"1.5.0", 1.0},
        {"-2", 1.0},
        {"nan", 1.0},
        {"1e1", 1.0},
    };
    // toScale accepts a plain decimal with a point, taking 0.25 and 8 while 0.1 and 9 fall back to
    // 1.0; a comma, a second point, a sign, an exponent, nan or an empty text also give 1.0.
    for (const auto& c : scales)
        EXPECT_DOUBLE_EQ (tb::wire::toScale (c.text), c.scale) << '"' << c.text << '"';

    // What the plug-in writes is what the helper reads back, whatever the host's locale.
    for (const double scale : {1.0, 1.25, 1.5, 2.0, 0.3333, 7.9999})
        EXPECT_NEAR (tb::wire::toScale (tb::wire::scaleText (scale)), scale, 1e-4) << tb::wire::scaleText (scale);
    // scaleText writes four decimals with a point, so 0.3333 and 7.9999 come back within 1e-4, and
    // a NaN is written as the 1.0000 fallback rather than as text toScale would reject.
    EXPECT_EQ (tb::wire::scaleText (1.5), "1.5000");
    EXPECT_EQ (tb::wire::scaleText (std::numeric_limits<double>::quiet_NaN()), "1.0000");
}

TEST (HelperWire, OnlyPagesUnderTheRootCountAsLoaded)
{
    EXPECT_TRUE (tb::wire::isUnderPageRoot ("varello://page/"));
    EXPECT_TRUE (tb::wire::isUnderPageRoot ("varello://page/anything"));
    EXPECT_FALSE (tb::wire::isUnderPageRoot ("about:blank"));
    // The match includes the slash after the root, so a URL that only shares the prefix without it
    // does not count.
    EXPECT_FALSE (tb::wire::isUnderPageRoot ("varello://pages"));
    EXPECT_FALSE (tb::wire::isUnderPageRoot (""));
}

TEST (HelperFailure, AnExitSaysWhatIsMissing)
{
    using Kind = tb::HelperFailure::Kind;
    const struct
    {
        int status;
        bool ready;
        Kind kind;
        const char* detail;
    } cases[] = {
        {exitedWith (127), false, Kind::noEngine, "WebKitGTK 4.1 could not be loaded"},
        {exitedWith (0), false, Kind::crashed, "varello-webview ended while starting (status 0)"},
        {killedBy (9), false, Kind::crashed, "varello-webview ended while starting (signal 9)"},
        {killedBy (11), false, Kind::crashed, "varello-webview ended while starting (signal 11)"},
        {killedBy (11), true, Kind::ended, "varello-webview ended (signal 11)"},
        {exitedWith (127), true, Kind::ended, "varello-webview ended (status 127)"},
    };

    for (const auto& c : cases)
    {
        // An exit of 127 before ready is read as the engine library failing to load; the other
        // exits and signals before ready count as a crash while starting, and after ready every
        // ending, even 127, is plain ended with its status or signal in the detail.
        const auto f = tb::failureFromExit (c.status, c.ready);
        EXPECT_EQ (f.kind, c.kind) << c.detail;
        EXPECT_EQ (f.detail, c.detail);
    }
}

TEST (HelperFailure, TheWindowSaysWhatHappenedAndStderrGetsOneLine)
{
    using Kind = tb::HelperFailure::Kind;
    const struct
    {
        Kind kind;
        const char* first;
        const char* second;
    } cases[] = {
        {Kind::noEngine, "The VARELLO editor needs WebKitGTK 4.1.", "Install the package libwebkit2gtk-4.1-0, then open this window again."},
        {Kind::noHelper, "The VARELLO editor's program varello-webview is missing or cannot run.", "Install VARELLO again, then open this window again."},
        {Kind::noDisplay, "The VARELLO editor found no X display to show on.", "Start the host from your desktop session, then open this window again."},
        {Kind::crashed, "The VARELLO editor stopped while starting.", "Open this window again to try again."},
        {Kind::ended, "The VARELLO editor stopped.", "Close this window and open it again to try again."},
    };

    for (const auto& c : cases)
    {
        // The detail carries non-ASCII bytes; the first and second lines depend only on the kind,
        // while the detail goes into the diagnostic, kept as UTF-8 on a single line.
        const auto text = tb::unavailableText ({c.kind, "a\xc3\xa9"});
        EXPECT_EQ (text.first, c.first);
        EXPECT_EQ (text.second, c.second);
        EXPECT_FALSE (text.diagnostic.containsAnyOf ("\r\n"));
        EXPECT_EQ (text.diagnostic, juce::String::fromUTF8 ("TAMBRELL: editor unavailable (a\xc3\xa9)"));
    }
}

TEST (HelperEnvironment, TheHostsLibraryFoldersAndBackEndStayBehind)
{
    // The host list is null-terminated like environ; the library path and preload, the GTK, GDK
    // pixbuf, GIO and GSettings module variables and the GDK back end are dropped, display, home,
    // data folders and TMPDIR pass, and an entry with no equals sign is dropped too.
    const char* host[] = {
        "DISPLAY=:0",
        "WAYLAND_DISPLAY=wayland-0",
        "HOME=/home/u",
        "XDG_DATA_DIRS=/opt/host/share:/usr/share",
        "LD_LIBRARY_PATH=/opt/host/lib",
        "LD_PRELOAD=/opt/host/lib/libhook.so",
        "GTK_PATH=/opt/host/lib/gtk-3.0",
        "GTK_MODULES=canberra-gtk-module",
        "GTK_IM_MODULE_FILE=/opt/host/immodules.cache",
        "GDK_PIXBUF_MODULE_FILE=/opt/host/loaders.cache",
        "GIO_MODULE_DIR=/opt/host/gio",
        "GDK_BACKEND=wayland",
        "GSETTINGS_SCHEMA_DIR=/opt/host/schemas",
        "LD_LIBRARY_PATHX=kept: only the exact name goes",
        "TMPDIR=/scratch",
        "not a variable",
        nullptr,
    };

    const std::vector<std::string> expected = {
        "DISPLAY=:0",
        "WAYLAND_DISPLAY=wayland-0",
        "HOME=/home/u",
        "XDG_DATA_DIRS=/opt/host/share:/usr/share",
        "LD_LIBRARY_PATHX=kept: only the exact name goes",
        "TMPDIR=/scratch",
    };
    // Kept entries keep the host's order.
    EXPECT_EQ (tb::helperEnvironment (host), expected);

    // The helper's own temp folder takes the host's place.
    auto withFolder = expected;
    withFolder.back() = "TMPDIR=/scratch/varello-webview-Ab12Cd";
    // With a folder given, the new TMPDIR stays last, at the position of the host's entry, instead
    // of being added as another entry.
    EXPECT_EQ (tb::helperEnvironment (host, "/scratch/varello-webview-Ab12Cd"), withFolder);
}

TEST (HelperFailure, TheDisplayIsTheEnvironmentsOrJucesFallback)
{
    // A non-empty value is used unchanged; null and empty both give :0.0.
    EXPECT_EQ (tb::displayName (":7"), ":7");
    EXPECT_EQ (tb::displayName (nullptr), ":0.0");
    EXPECT_EQ (tb::displayName (""), ":0.0");
}
