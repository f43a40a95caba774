/*
 * Checks parseArguments, argumentText and parsePlainNumber directly, without running the tool.
 * parseArguments turns a list of arguments into an options structure, and leaves its error empty
 * exactly when it accepts them. The cases cover the defaults, options at any position, the demo
 * and help modes, and the message fragment of each refusal. They also check that control
 * characters are shown escaped so a refusal stays on one line, and how malformed byte sequences
 * become well-formed text through argumentText before parsing.
 */
#include "RenderOptions.h"

#include <gtest/gtest.h>

using namespace tb::render;

namespace
{
// Builds arguments from plain literals without passing them through argumentText, which these
// tests do not need.
juce::StringArray argsOf (std::initializer_list<const char*> list)
{
    juce::StringArray args;

    for (auto* a : list)
        args.add (a);

    return args;
}
} // namespace

TEST (RenderOptions, DefaultsWithFiles)
{
    const auto parsed = parseArguments (argsOf ({"in.wav", "out.flac"}));
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_EQ (o.inputPath, "in.wav");
    EXPECT_EQ (o.outputPath, "out.flac");
    EXPECT_EQ (o.blockSize, 512);
    EXPECT_FALSE (o.realtime);
    EXPECT_FALSE (o.json);
    EXPECT_FALSE (o.force);
    EXPECT_TRUE (o.plotPath.isEmpty());
    EXPECT_TRUE (o.settings.empty());
    EXPECT_FALSE (o.isDemo());
}

TEST (RenderOptions, EveryOptionAnywhereOnTheLine)
{
    // Options may come before, between or after the two file names. --block, --plot and --set take
    // the next argument, while the other flags take none.
    const auto parsed = parseArguments (argsOf ({"--set", "inputGain=6.5", "in.wav", "--realtime", "--block", "64", "--json", "out.wav", "--plot", "p.PNG", "--force", "--set", "mode=1", "--set", "inputGain=-3"}));
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    const auto& o = parsed.options;
    EXPECT_TRUE (o.realtime);
    EXPECT_TRUE (o.json);
    EXPECT_TRUE (o.force);
    EXPECT_EQ (o.blockSize, 64);
    // The .png check ignores case, so p.PNG is accepted.
    EXPECT_EQ (o.plotPath, "p.PNG");
    EXPECT_EQ (o.inputPath, "in.wav");
    EXPECT_EQ (o.outputPath, "out.wav");

    // Repeats are kept in order; the processor sees them in this order, so the last one wins.
    ASSERT_EQ (o.settings.size(), 3u);
    EXPECT_EQ (o.settings[0].id, "inputGain");
    EXPECT_DOUBLE_EQ (o.settings[0].value, 6.5);
    EXPECT_EQ (o.settings[1].id, "mode");
    EXPECT_DOUBLE_EQ (o.settings[1].value, 1.0);
    EXPECT_DOUBLE_EQ (o.settings[2].value, -3.0);
}

TEST (RenderOptions, NoFilesMeansTheDemo)
{
    const auto parsed = parseArguments (argsOf ({"--json"}));
    ASSERT_TRUE (parsed.error.isEmpty());
    // No INPUT and OUTPUT at all is the demo rather than an error, and the other options still
    // apply.
    EXPECT_TRUE (parsed.options.isDemo());
    EXPECT_TRUE (parsed.options.json);
}

TEST (RenderOptions, HelpNeedsNoFiles)
{
    // --help with a single file name is accepted, although a lone file without --help is refused
    // below.
    const auto parsed = parseArguments (argsOf ({"--help", "only-one.wav"}));
    EXPECT_TRUE (parsed.error.isEmpty());
    EXPECT_TRUE (parsed.options.help);
    EXPECT_TRUE (usageText().contains ("--set ID=VALUE"));
}

TEST (RenderOptions, RefusedCommandLines)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* messagePart;
    };

    // Each case pairs a command line with a fragment its error must contain. 12.5 and 99999999
    // share the 'whole number' message, and 1e999, which overflows a double, counts as not a
    // number like nan and inf.
    const std::vector<Case> cases{
        {{"--block", "0", "a.wav", "b.wav"}, "at least 1"},
        {{"--block", "-4", "a.wav", "b.wav"}, "at least 1"},
        {{"--block", "12.5", "a.wav", "b.wav"}, "whole number"},
        {{"--block", "many", "a.wav", "b.wav"}, "'many'"},
        {{"--block", "99999999", "a.wav", "b.wav"}, "whole number"},
        {{"a.wav", "b.wav", "--block"}, "--block needs"},
        {{"--set", "inputGain=loud", "a.wav", "b.wav"}, "'loud' is not a number"},
        {{"--set", "inputGain=", "a.wav", "b.wav"}, "is not a number"},
        {{"--set", "inputGain=nan", "a.wav", "b.wav"}, "is not a number"},
        {{"--set", "inputGain=inf", "a.wav", "b.wav"}, "is not a number"},
        {{"--set", "inputGain=1e999", "a.wav", "b.wav"}, "is not a number"},
        {{"--set", "inputGain=3dB", "a.wav", "b.wav"}, "is not a number"},
        {{"--set", "inputGain", "a.wav", "b.wav"}, "ID=VALUE"},
        {{"--set", "=3", "a.wav", "b.wav"}, "no parameter ID"},
        {{"a.wav", "b.wav", "--set"}, "--set needs"},
        {{"--plot", "levels.jpg", "a.wav", "b.wav"}, "ending in .png"},
        {{"a.wav", "b.wav", "--plot"}, "--plot needs"},
        {{"--fast", "a.wav", "b.wav"}, "unknown option '--fast'"},
        {{"a.wav"}, "both INPUT and OUTPUT"},
        {{"a.wav", "b.wav", "c.wav"}, "too many arguments: 'c.wav'"},
        // Control characters are shown escaped, so a refusal stays one line.
        {{"--fa\nst", "a.wav", "b.wav"}, "unknown option '--fa\\x0ast'"},
        {{"--set", "input\tGain=x", "a.wav", "b.wav"}, "--set input\\x09Gain: 'x'"},
        {{"a.wav", "b.wav", "c\r.wav"}, "too many arguments: 'c\\x0d.wav'"},
        // Bytes that are not UTF-8 (the framework's reader made a carriage return of 0x8d).
        {{"--app\x8dy", "a.wav", "b.wav"}, "unknown option '--app"},
        {{"--h\xec]"}, "unknown option '--h"},
    };

    for (const auto& c : cases)
    {
        juce::StringArray args;

        // Every argument is made into text by argumentText first, so the malformed bytes of the
        // last cases reach the parser as well-formed text.
        for (auto* a : c.args)
            args.add (argumentText (a));

        const auto parsed = parseArguments (args);
        EXPECT_TRUE (parsed.error.contains (c.messagePart)) << args.joinIntoString (" ") << " -> '" << parsed.error << "'";
        // containsAnyOf rejects either a carriage return or a newline anywhere in the message.
        EXPECT_FALSE (parsed.error.containsAnyOf ("\r\n")) << "one line: " << parsed.error;
    }
}

// Arguments become well-formed text whatever their bytes: the framework's own reading takes
// malformed sequences in, and its string operations then disagree about where characters end
// (an ID that still held its "=", reads past the end of the text).
TEST (RenderOptions, ArgumentBytesThatAreNotUtf8)
{
    // Each pair holds raw argument bytes and the UTF-8 text argumentText must produce. Well-formed
    // text passes unchanged; each malformed sequence is replaced by replacement bytes, and how
    // many replacements appear varies by case, as the expected text shows.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"in.wav", "in.wav"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9a", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9a"},
        {"--app\x8dy", "--app\xef\xbf\xbdy"},
        {"pea\xd4Reduction=60", "pea\xef\xbf\xbdReduction=60"},
        {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc0\xaf overlong", "\xef\xbf\xbd\xef\xbf\xbd overlong"},
        {"\xed\xa0\x80 surrogate", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd surrogate"},
    };

    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (argumentText (bytes), juce::String::fromUTF8 (text)) << text;

    // The converted ID is accepted by parseArguments and keeps everything before '=', including
    // its replacement character.
    const auto parsed = parseArguments ({argumentText ("--set"), argumentText ("pea\xd4Reduction=60"), "a.wav", "b.wav"});
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    EXPECT_EQ (parsed.options.settings.at (0).id, juce::String::fromUTF8 ("pea\xef\xbf\xbdReduction"));
}

TEST (RenderOptions, PlainNumbers)
{
    // Accepted: a leading plus, surrounding spaces, an exponent and a bare leading decimal point.
    const std::vector<std::pair<const char*, double>> good{
        {"0", 0.0},
        {"12.3", 12.3},
        {"-24", -24.0},
        {"+6", 6.0},
        {" 7 ", 7.0},
        {"1e1", 10.0},
        {".5", 0.5},
    };

    for (const auto& [text, value] : good)
    {
        const auto parsed = parsePlainNumber (text);
        ASSERT_TRUE (parsed.has_value()) << text;
        EXPECT_DOUBLE_EQ (*parsed, value) << text;
    }

    // Refused: empty text, a lone sign, a second point, hex, words, units, a comma as the decimal
    // point, nan and infinity.
    for (auto* bad : {"", "-", "1.2.3", "0x10", "one", "3 dB", "1,5", "nan", "-inf"})
        EXPECT_FALSE (parsePlainNumber (bad).has_value()) << bad;
}
