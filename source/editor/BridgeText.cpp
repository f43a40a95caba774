/*
 * Turns native values into the text the pages read, and page text back into numbers and indices.
 * Each function stands alone and keeps no state, sharing only the constants below.
 */
#include "BridgeText.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

namespace tb::bridge
{
namespace
{
    constexpr double kSineCrestDb = 3.0103; // 10·log10 2
    constexpr juce::juce_wchar kTimes = 0x00D7;
} // namespace

juce::String fixed (float value, int decimals)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot even under a host locale that writes "0,5".
    out.imbue (std::locale::classic());
    out.setf (std::ios::fixed, std::ios::floatfield);
    out.precision (decimals);
    // A NaN or infinity prints as zeros, so fixed (NaN, 2) gives "0.00".
    out << static_cast<double> (std::isfinite (value) ? value : 0.0f);
    return out.str();
}

juce::String boolText (bool value)
{
    return value ? "true" : "false";
}

juce::String jsQuote (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", " ") + "\"";
}

juce::String osIndexToToken (const juce::String& choiceText)
{
    if (choiceText == "Off")
        return choiceText;

    // "16X" is cut at index 2, giving "16×". Text with no x keeps all of itself, so "4" gives
    // "4×".
    const int lastX = juce::jmax (choiceText.lastIndexOfChar ('x'), choiceText.lastIndexOfChar ('X'));
    return (lastX >= 0 ? choiceText.substring (0, lastX) : choiceText) + juce::String::charToString (kTimes);
}

int osTokenToIndex (const juce::String& token)
{
    // Digits beyond what an int holds cannot name a factor we have; saturating keeps the index
    // at the top of the range instead of wrapping.
    juce::int64 n = 0;

    for (auto p = token.getCharPointer(); ! p.isEmpty(); ++p)
        if (juce::CharacterFunctions::isDigit (*p))
            n = juce::jmin<juce::int64> (n * 10 + (*p - '0'), std::numeric_limits<int>::max());

    int index = 0;

    // This counts halvings until one is left. For "8×", n goes 8, 4, 2, 1, giving 3. For "6×", it
    // goes 6, 3, 1, giving 2. "Off" and "1×" give 0.
    while (n > 1)
    {
        n /= 2;
        ++index;
    }

    return index;
}

int leadingInt (const juce::String& text)
{
    return std::atoi (text.toRawUTF8());
}

int assistDepthFromText (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789"))
    {
        // Any number of digits, so compare by length rather than convert.
        const auto significant = trimmed.trimCharactersAtStart ("0");
        // For "007", the significant part is "7", which clamps to 2. For "000", it is empty and
        // reads as 0. For "12", two digits give 2 at once.
        return significant.length() > 1 ? 2 : juce::jmin (2, significant.getIntValue());
    }

    if (trimmed.startsWithIgnoreCase ("MIL"))
        return 0;

    return trimmed.startsWithIgnoreCase ("AGG") ? 2 : 1;
}

float vuReading (double levelDb, double vuRefDb)
{
    // A level equal to the reference reads 3.0103.
    const auto reading = static_cast<float> (levelDb - vuRefDb + kSineCrestDb);
    return std::isfinite (reading) ? reading : 0.0f;
}
} // namespace tb::bridge
