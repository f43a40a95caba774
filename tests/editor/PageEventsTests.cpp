/*
 * Tests how events posted by the editor's web page turn into parameter actions and splash actions.
 * pageEvent and brandEvent build events in the form the page sends; decodeParamEvent turns one
 * into a ParamEvent whose kind says what to do, with a parameter id, a choice index, a flag or a
 * float, and decodeBrandEvent does the same for splash events. Binds must match exactly, including
 * case and spacing, and values are converted by type, so bad input ends as ignore or a clamped
 * number. Some cases go through juce::JSON::parse so they reach the decoder as text the page's
 * script wrote.
 */
#include "FakePageView.h"
#include "Parameters.h"
#include "editor/PageEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace tb::bridge;
using Kind = ParamEvent::Kind;

namespace
{
// Builds the event with pageEvent and decodes it straight away, so the cases test only how the
// bind and value are read.
ParamEvent decode (const juce::String& bind, const juce::var& value)
{
    return decodeParamEvent (pageEvent (bind, value));
}

// Compares parameter ids by content and treats two nulls as equal, since kinds with no parameter
// report a null id.
bool sameId (const char* a, const char* b)
{
    return a == nullptr ? b == nullptr : (b != nullptr && std::strcmp (a, b) == 0);
}
} // namespace

TEST (PageEvents, KeysDecideTheEffect)
{
    namespace id = tb::ParamIds;
    // Boolean binds take any nonzero number as true, so 2.5 sets the flag; vu.ref maps -18, -24
    // and -30 to indices 0, 2 and 4 whether sent as a number or as text, and a value with no
    // matching choice, such as -20, is ignored. Oversampling accepts the multiplication sign or a
    // plain x, with Off and none giving index 0. Assist depth ignores case; 5 gives the top index
    // 2, while -1, an empty text and NaN give 1.
    const struct
    {
        const char* bind;
        juce::var value;
        Kind kind;
        const char* paramId;
        int index;
        bool flag;
    } cases[] = {
        {"mode.limit", true, Kind::setBool, id::mode, 0, true},
        {"mode.limit", false, Kind::setBool, id::mode, 0, false},
        {"mode.limit", 0, Kind::setBool, id::mode, 0, false},
        {"mode.limit", 2.5, Kind::setBool, id::mode, 0, true},
        {"help.tooltips", true, Kind::setBool, id::helpTooltips, 0, true},
        {"help.manual", false, Kind::openManual, nullptr, 0, false},
        {"os.global", true, Kind::setGlobal, id::osGlobal, 0, true},
        {"os.global", false, Kind::setGlobal, id::osGlobal, 0, false},
        {"vu.ref", -24, Kind::setChoice, id::vuRef, 2, false},
        {"vu.ref", "-24", Kind::setChoice, id::vuRef, 2, false},
        {"vu.ref", -18.0, Kind::setChoice, id::vuRef, 0, false},
        {"vu.ref", -30, Kind::setChoice, id::vuRef, 4, false},
        {"vu.ref", -20, Kind::ignore, nullptr, 0, false},
        {"vu.ref", 1.0e300, Kind::ignore, nullptr, 0, false},
        {"os.live", utf8 ("4×"), Kind::setOversampling, id::osLive, 2, false},
        {"os.live", "Off", Kind::setOversampling, id::osLive, 0, false},
        {"os.live", "none", Kind::setOversampling, id::osLive, 0, false},
        {"os.live", utf8 ("128×"), Kind::setOversampling, id::osLive, 7, false},
        {"os.render", utf8 ("128×"), Kind::setOversampling, id::osRender, 7, false},
        {"os.render", "128x", Kind::setOversampling, id::osRender, 7, false},
        {"assist.intensity", "MILD", Kind::setChoice, id::assistDepth, 0, false},
        {"assist.intensity", "mild", Kind::setChoice, id::assistDepth, 0, false},
        {"assist.intensity", "AGGRESSIVE", Kind::setChoice, id::assistDepth, 2, false},
        {"assist.intensity", 5, Kind::setChoice, id::assistDepth, 2, false},
        {"assist.intensity", -1, Kind::setChoice, id::assistDepth, 1, false},
        {"assist.intensity", "", Kind::setChoice, id::assistDepth, 1, false},
        // The framework cannot format a NaN as text: it reads "NaN", as in the page's script.
        {"assist.intensity", std::numeric_limits<double>::quiet_NaN(), Kind::setChoice, id::assistDepth, 1, false},
        {"os.live", std::numeric_limits<double>::quiet_NaN(), Kind::setOversampling, id::osLive, 0, false},
        {"assist.run", 1, Kind::assistRun, nullptr, 0, true},
        {"assist.cancel", 1, Kind::assistCancel, nullptr, 0, true},
        {"__warmup__", 0, Kind::ignore, nullptr, 0, false},
        {"__warmup__", "input.gain", Kind::ignore, nullptr, 0, false},
        {"skin", "dark", Kind::ignore, nullptr, 0, false},
        {"Mode.Limit", true, Kind::ignore, nullptr, 0, false},
        {"INPUT.GAIN", 3.0, Kind::ignore, nullptr, 0, false},
        {"input.gain ", 3.0, Kind::ignore, nullptr, 0, false},
        {"help.manual.extra", 1, Kind::ignore, nullptr, 0, false},
        {"", 1, Kind::ignore, nullptr, 0, false},
    };

    for (const auto& c : cases)
    {
        const auto e = decode (c.bind, c.value);
        SCOPED_TRACE (juce::String (c.bind) + " = " + textOf (c.value));
        EXPECT_EQ (e.kind, c.kind);
        EXPECT_TRUE (sameId (e.paramId, c.paramId));

        // Index and flag are checked only for the kinds that carry them.
        if (c.kind == Kind::setChoice || c.kind == Kind::setOversampling)
        {
            EXPECT_EQ (e.index, c.index);
        }
        if (c.kind == Kind::setBool || c.kind == Kind::setGlobal)
        {
            EXPECT_EQ (e.flag, c.flag);
        }
    }
}

TEST (PageEvents, ContinuousValuesAreConvertedBeforeUse)
{
    // Numbers are used directly and numeric text as its value; other text, void, arrays and NaN
    // become 0, true becomes 1, and anything beyond float's range is clamped to the largest finite
    // float of that sign instead of becoming infinite.
    const struct
    {
        juce::var value;
        float number;
    } cases[] = {
        {3.5, 3.5f},
        {"3.5", 3.5f},
        {"loud", 0.0f},
        {juce::var(), 0.0f},
        {true, 1.0f},
        {juce::var (juce::Array<juce::var>{1, 2}), 0.0f},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {1.0e300, std::numeric_limits<float>::max()},
        {-1.0e300, -std::numeric_limits<float>::max()},
    };

    // Each of the four continuous binds must give the same result for every case.
    for (const auto* bind : {"input.gain", "peak.reduction", "output.gain", "mix.wetdry"})
        for (const auto& c : cases)
        {
            const auto e = decode (bind, c.value);
            EXPECT_EQ (e.kind, Kind::setFloat) << bind;
            EXPECT_EQ (e.number, c.number) << bind << " = " << c.value.toString();
        }
}

// Events reach the processor as the JSON text the page's script wrote; past 2^63 an integer
// literal is a number too large for a float, not a wrapped integer.
TEST (PageEvents, HugeIntegerLiteralsFromThePageReadAsTheNumbersWritten)
{
    // 9223372036854775807 is 2^63 - 1 and rounds to 9.223372e18 as a float; 1e19 keeps its sign
    // and size instead of wrapping, and the 40-digit value exceeds float's range and clamps to the
    // largest float.
    const struct
    {
        const char* json;
        float number;
    } cases[] = {
        {R"({"bind":"input.gain","value":9223372036854775807})", 9.223372e18f},
        {R"({"bind":"input.gain","value":10000000000000000000})", 1.0e19f},
        {R"({"bind":"input.gain","value":-10000000000000000000})", -1.0e19f},
        {R"({"bind":"input.gain","value":123456789012345678901234567890})", 1.2345679e29f},
        {R"({"bind":"input.gain","value":1000000000000000000000000000000000000000})", std::numeric_limits<float>::max()},
    };

    for (const auto& c : cases)
    {
        const auto e = decodeParamEvent (juce::JSON::parse (c.json));
        EXPECT_EQ (e.kind, Kind::setFloat) << c.json;
        EXPECT_FLOAT_EQ (e.number, c.number) << c.json;
    }
}

// A minus sign with no digit after it is not a number: the event is dropped, and the digits that
// follow cannot overflow (they once ran the value below zero and on past the range of int64).
TEST (PageEvents, AMinusSignWithoutADigitIsNotANumber)
{
    // Each text is malformed JSON, so parse gives void and the decoder ignores the event; the last
    // one puts a stray non-ASCII byte between the minus and a long run of digits.
    for (const auto* json : {"{\"bind\":\"input.gain\",\"value\":-.5}",
                             "{\"bind\":\"input.gain\",\"value\":-x1}",
                             "{\"bind\":\"input.gain\",\"value\":-\x9a" "92233720368547758080}"})
    {
        const auto event = juce::JSON::parse (juce::String::fromUTF8 (json));
        EXPECT_TRUE (event.isVoid()) << json;
        EXPECT_EQ (decodeParamEvent (event).kind, Kind::ignore) << json;
    }

    // A minus directly followed by a digit still parses, so the rejection above applies only to a
    // sign with no digit after it.
    EXPECT_FLOAT_EQ (decodeParamEvent (juce::JSON::parse (R"({"bind":"input.gain","value":-0.5})")).number, -0.5f);
}

TEST (PageEvents, EventsThatAreNotObjectsAreIgnored)
{
    // Void, a string, a number and an array are all ignored; only an object is decoded.
    for (const auto& event : {juce::var(), juce::var ("input.gain"), juce::var (3), juce::var (juce::Array<juce::var>{"input.gain", 3})})
        EXPECT_EQ (decodeParamEvent (event).kind, Kind::ignore);
}

TEST (PageEvents, NumbersAsKeysAndTextsReadAsTheScriptWritesThem)
{
    // textOf writes NaN of either sign as NaN and whole numbers without a decimal part.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (textOf (nan), "NaN");
    EXPECT_EQ (textOf (-nan), "NaN");
    EXPECT_EQ (textOf (16), "16");
    EXPECT_EQ (textOf (juce::String ("4x")), "4x");

    // The var takes a reference to the DynamicObject and keeps it alive; a NaN bind is read as the
    // text NaN, which matches no bind, so the event is ignored.
    auto* object = new juce::DynamicObject();
    const juce::var event (object);
    object->setProperty ("bind", nan);
    object->setProperty ("value", 1);
    EXPECT_EQ (decodeParamEvent (event).kind, Kind::ignore);
}

TEST (PageEvents, BrandEvents)
{
    // Brand names must match exactly, so a capitalised ready, an unknown name and a void event are
    // all ignored.
    EXPECT_EQ (decodeBrandEvent (brandEvent ("ready")).kind, BrandEvent::Kind::ready);
    EXPECT_EQ (decodeBrandEvent (brandEvent ("dismiss")).kind, BrandEvent::Kind::dismiss);
    EXPECT_EQ (decodeBrandEvent (brandEvent ("Ready")).kind, BrandEvent::Kind::ignore);
    EXPECT_EQ (decodeBrandEvent (brandEvent ("show")).kind, BrandEvent::Kind::ignore);
    EXPECT_EQ (decodeBrandEvent (juce::var()).kind, BrandEvent::Kind::ignore);
}
