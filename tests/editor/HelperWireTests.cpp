#include "editor/HelperFailure.h"
#include "editor/HelperWire.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

using tb::wire::Message;
using tb::wire::Type;

namespace
{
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
    return (code & 0xff) << 8;
}

int killedBy (int signal)
{
    return signal & 0x7f;
}
} // namespace

TEST (HelperWire, MessagesSurviveAnySplitOfTheStream)
{
    const std::string page (300000, 'p');
    const std::vector<Message> sent = {
        {Type::ready, {"2.50"}},
        {Type::open, {"1", "79691780", "0", "24", "1024", "512", "1B1B1B", "tbparam"}},
        {Type::evaluate, {"1", "if(window.TB){TB.setVU(\xe2\x88\x92"
                               "3.0,0.0);}"}},
        {Type::resource, {"1", "7", "text/html", page}},
        {Type::resource, {"1", "8", "", ""}},
        {Type::event, {"2", std::string ("{\"eventId\":\"tbbrand\",\"payload\":\"a\0b\"}", 38)}},
        {Type::quit, {}},
    };

    std::string stream;
    for (const auto& m : sent)
        stream += tb::wire::encode (m);

    for (const std::size_t piece : {std::size_t (1), std::size_t (7), std::size_t (4096), stream.size()})
    {
        tb::wire::Reader reader;
        std::vector<Message> got;

        for (std::size_t at = 0; at < stream.size(); at += piece)
        {
            reader.append (stream.data() + at, std::min (piece, stream.size() - at));
            for (auto& m : readAll (reader))
                got.push_back (m);
        }

        EXPECT_FALSE (reader.broken()) << "pieces of " << piece;
        EXPECT_EQ (got, sent) << "pieces of " << piece;
    }
}

TEST (HelperWire, AStreamThatBreaksTheFormatStaysBroken)
{
    const auto good = tb::wire::encode ({Type::loaded, {"1", "varello://page/"}});
    const auto u32 = [] (std::uint32_t v)
    { return std::string ({char (v & 0xff), char ((v >> 8) & 0xff), char ((v >> 16) & 0xff), char (v >> 24)}); };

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

    for (const auto& c : cases)
        EXPECT_EQ (tb::wire::toInteger (c.text), c.value) << '"' << c.text << '"';
}

TEST (HelperWire, OnlyPagesUnderTheRootCountAsLoaded)
{
    EXPECT_TRUE (tb::wire::isUnderPageRoot ("varello://page/"));
    EXPECT_TRUE (tb::wire::isUnderPageRoot ("varello://page/anything"));
    EXPECT_FALSE (tb::wire::isUnderPageRoot ("about:blank"));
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
        {exitedWith (0), false, Kind::noHelper, "varello-webview ended while starting (status 0)"},
        {killedBy (9), false, Kind::noHelper, "varello-webview ended while starting (signal 9)"},
        {killedBy (11), true, Kind::ended, "varello-webview ended (signal 11)"},
        {exitedWith (127), true, Kind::ended, "varello-webview ended (status 127)"},
    };

    for (const auto& c : cases)
    {
        const auto f = tb::failureFromExit (c.status, c.ready);
        EXPECT_EQ (f.kind, c.kind) << c.detail;
        EXPECT_EQ (f.detail, c.detail);
    }
}

TEST (HelperFailure, TheWindowNamesWhatToInstallAndStderrGetsOneLine)
{
    using Kind = tb::HelperFailure::Kind;

    const auto engine = tb::unavailableText ({Kind::noEngine, "WebKitGTK 4.1 could not be loaded"});
    EXPECT_EQ (engine.first, "The VARELLO editor needs WebKitGTK 4.1.");
    EXPECT_EQ (engine.second, "Install the package libwebkit2gtk-4.1-0, then open this window again.");
    EXPECT_EQ (engine.diagnostic, "TAMBRELL: editor unavailable (WebKitGTK 4.1 could not be loaded)");

    // Where WebKit is not what is missing, the second line says what is.
    EXPECT_TRUE (tb::unavailableText ({Kind::noHelper, "x"}).second.contains ("varello-webview"));
    EXPECT_TRUE (tb::unavailableText ({Kind::noDisplay, "x"}).second.contains ("display"));

    for (const auto kind : {Kind::noEngine, Kind::noHelper, Kind::noDisplay, Kind::ended})
    {
        const auto text = tb::unavailableText ({kind, "a\xc3\xa9"});
        EXPECT_EQ (text.first, "The VARELLO editor needs WebKitGTK 4.1.");
        EXPECT_FALSE (text.diagnostic.containsAnyOf ("\r\n"));
        EXPECT_TRUE (text.diagnostic.endsWith (juce::String::fromUTF8 ("(a\xc3\xa9)")));
    }
}

TEST (HelperFailure, TheDisplayIsTheEnvironmentsOrJucesFallback)
{
    EXPECT_EQ (tb::displayName (":7"), ":7");
    EXPECT_EQ (tb::displayName (nullptr), ":0.0");
    EXPECT_EQ (tb::displayName (""), ":0.0");
}
