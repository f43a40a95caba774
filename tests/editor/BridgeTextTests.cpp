/*
 * Checks the text helpers the editor uses to talk to its web page: fixed-decimal numbers, quoted
 * script strings, oversampling choice tokens and their indices, the assist depth read from text,
 * and meter levels turned into VU readings. Most tests run a table of inputs against expected
 * text, so a new case is one more row.
 */
#include "FakePageView.h"
#include "editor/BridgeText.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>

using namespace tb::bridge;

TEST (BridgeText, FixedDecimalsKeepTheSignOfZeroAndSendNonFiniteAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Zero keeps its sign even when rounding makes it: -0.001 at two decimals gives "-0.00".
    // Infinities and NaN become a zero with the requested number of decimals.
    const struct
    {
        float value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.5f, 2, "1.50"},
        {30.0f, 2, "30.00"},
        {-4.27f, 2, "-4.27"},
        {-0.0f, 2, "-0.00"},
        {-0.001f, 2, "-0.00"},
        {0.004f, 2, "0.00"},
        {1.0f, 3, "1.000"},
        {-3.44f, 1, "-3.4"},
        {13.0103f, 1, "13.0"},
        {123456.0f, 0, "123456"},
        {inf, 2, "0.00"},
        {-inf, 1, "0.0"},
        {std::numeric_limits<float>::quiet_NaN(), 3, "0.000"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (fixed (c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
}

TEST (BridgeText, FixedIgnoresAHostLocaleWithADecimalComma)
{
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };

    // The locale takes ownership of the facet. The previous global locale is restored before the
    // check, so a failing expectation cannot leave the comma in force for later tests.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));
    const auto text = fixed (1.5f, 2);
    std::locale::global (previous);

    EXPECT_EQ (text, "1.50");
}

TEST (BridgeText, JsQuoteEscapesQuotesAndBackslashesAndFoldsLineFeeds)
{
    EXPECT_EQ (jsQuote ("VARELLO"), "\"VARELLO\"");
    EXPECT_EQ (jsQuote ("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ (jsQuote ("a\\b"), "\"a\\\\b\"");
    EXPECT_EQ (jsQuote ("\\\""), "\"\\\\\\\"\"");
    // A line feed becomes a space, while a carriage return on the next line passes through
    // unchanged.
    EXPECT_EQ (jsQuote ("one\ntwo"), "\"one two\"");
    EXPECT_EQ (jsQuote ("cr\rstays"), "\"cr\rstays\"");
    EXPECT_EQ (jsQuote (""), "\"\"");
}

TEST (BridgeText, ChoiceTextsBecomeTokensWithTheMultiplicationSign)
{
    const struct
    {
        const char* choice;
        const char* token;
    } cases[] = {{"Off", "Off"}, {"2x", "2×"}, {"16x", "16×"}, {"16X", "16×"}, {"128x", "128×"}, {"4", "4×"}, {"x8x", "x8×"}};

    // Only a trailing x or X becomes the multiplication sign, and a bare number gains one. "Off"
    // passes unchanged, and "x8x" keeps its leading x.
    for (const auto& c : cases)
        EXPECT_EQ (osIndexToToken (c.choice), utf8 (c.token)) << c.choice;
}

TEST (BridgeText, TokensAreReadByTheirDigitsAlone)
{
    const struct
    {
        const char* token;
        int index;
    } cases[] = {
        {"Off", 0},
        {"2×", 1},
        {"4×", 2},
        {"8×", 3},
        {"16×", 4},
        {"32×", 5},
        {"64×", 6},
        {"128×", 7},
        {"128x", 7},
        {"4x", 2},
        {"", 0},
        {"no digits", 0},
        {"1×", 0},
        {"3×", 1},
        {"12×", 3},
        {"99999999999999999999×", 30},
    };

    // The table expects the floor of the base-2 logarithm of the digits: 128 gives 7, 12 gives 3,
    // 3 gives 1 and 1 gives 0. A number too long to read ends at 30, and text without digits gives
    // 0.
    for (const auto& c : cases)
        EXPECT_EQ (osTokenToIndex (utf8 (c.token)), c.index) << c.token;
}

TEST (BridgeText, DepthWordsAndDigits)
{
    const struct
    {
        const char* text;
        int depth;
    } cases[] = {
        {"MILD", 0},
        {"mild", 0},
        {"Milder", 0},
        {"MODERATE", 1},
        {"AGGRESSIVE", 2},
        {"Aggressive", 2},
        {"2", 2},
        {" 0 ", 0},
        {"5", 2},
        {"00", 0},
        {"01", 1},
        {"12345678901234567890", 2},
        {"-1", 1},
        {"1.5", 1},
        {"", 1},
        {"calm", 1},
    };

    // Words match by their start, ignoring case, and numbers above 2 give 2. Anything else, such
    // as -1, 1.5, an empty string or an unknown word, falls back to 1.
    for (const auto& c : cases)
        EXPECT_EQ (assistDepthFromText (c.text), c.depth) << '"' << c.text << '"';
}

TEST (BridgeText, VuReadingTurnsMeanSquareLevelsIntoSineLevelsAgainstTheReference)
{
    // A reading adds 10·log10(2) ≈ 3.0103 dB to the mean-square level and subtracts the reference:
    // -21 + 3.01 + 18 = 0.0, -8 + 3.01 + 18 = 13.0 and -40 + 3.01 + 24 = -13.0.
    EXPECT_EQ (fixed (vuReading (-21.0, -18.0), 1), "0.0");
    EXPECT_EQ (fixed (vuReading (-8.0, -18.0), 1), "13.0");
    EXPECT_EQ (fixed (vuReading (-40.0, -24.0), 1), "-13.0");
    // A silent or undefined level reads as zero, so the page never receives infinity or NaN.
    EXPECT_EQ (vuReading (-std::numeric_limits<double>::infinity(), -18.0), 0.0f);
    EXPECT_EQ (vuReading (std::numeric_limits<double>::quiet_NaN(), -18.0), 0.0f);
    EXPECT_FLOAT_EQ (vuReading (-10.0, 0.0), -6.9897f);
}
