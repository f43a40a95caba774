/*
 * Builds juce::var trees and bind-key texts from a FuzzedDataProvider, each choice consuming input
 * bytes, so the same bytes always give the same tree. value() is the recursive entry: it picks
 * scalars, texts, tokens or binary blocks, and, below kMaxDepth, arrays and objects whose items
 * call value again with a deeper depth. event() wraps bindKey and value into a "bind"/"value"
 * object, or drops or adds keys depending on a chosen shape. The builder keeps only a reference to
 * the provider, so the provider must outlive it.
 */
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>

namespace tb::fuzz
{
// Builds juce::var trees from fuzz bytes, shaped like what a page can emit and beyond it: the
// page's real keys and tokens, arbitrary texts (non-ASCII digits, the multiplication sign, a
// minus sign, astral characters), every number kind with the non-finite and huge doubles, bools,
// arrays, nested objects, binary data, void and undefined.
class VarBuilder
{
public:
    explicit VarBuilder (FuzzedDataProvider& source) : in (source) {}

    static constexpr std::array<const char*, 17> kBindKeys = {
        "input.gain", "peak.reduction", "output.gain", "mix.wetdry", "mode.limit", "os.live",
        "os.render", "os.global", "vu.ref", "assist.intensity", "help.tooltips", "help.manual",
        "assist.run", "assist.cancel", "__warmup__", "skin", "bind",
    };

    // A bind key: mostly a real one, sometimes a near miss or any text.
    juce::String bindKey()
    {
        // Of the eight outcomes, 3 to 7 give an exact key, so five in eight picks are real keys.
        // An exhausted provider returns 0, which selects an arbitrary text.
        switch (in.ConsumeIntegralInRange (0, 7))
        {
            case 0: return text();
            case 1: return juce::String (pick (kBindKeys)).toUpperCase();
            case 2: return juce::String (pick (kBindKeys)) + " ";
            default: return pick (kBindKeys);
        }
    }

    juce::var value (int depth = 0)
    {
        // At depth 4 the range stops at 8, so cases 9, 10 and the binary default cannot be chosen
        // and no further container is built. This bounds the recursion.
        switch (in.ConsumeIntegralInRange (0, depth < kMaxDepth ? 11 : 8))
        {
            case 0: return {};
            case 1: return juce::var::undefined();
            case 2: return in.ConsumeBool();
            case 3: return in.ConsumeIntegral<int>();
            case 4: return juce::var (static_cast<juce::int64> (in.ConsumeIntegral<std::int64_t>()));
            case 5: return number();
            case 6: return text();
            case 7: return token();
            case 8: return juce::var (in.ConsumeIntegralInRange (-40, 200));
            case 9: return array (depth + 1);
            case 10: return object (depth + 1);
            default:
            {
                // The provider may hand back fewer bytes than asked, down to none when the input
                // is used up.
                const auto bytes = in.ConsumeBytes<std::uint8_t> (in.ConsumeIntegralInRange<size_t> (1, 16));
                return bytes.empty() ? juce::var (juce::MemoryBlock()) : juce::var (juce::MemoryBlock (bytes.data(), bytes.size()));
            }
        }
    }

    // A "tbparam"-like object: bind and value, sometimes with either missing or extra keys.
    juce::var event()
    {
        // Shape 0 gives a bare value instead of an object, 1 drops "bind", 2 drops "value", 3 adds
        // one extra property, and 4 to 9 give the plain pair.
        const auto shape = in.ConsumeIntegralInRange (0, 9);

        if (shape == 0)
            return value();

        auto* object = new juce::DynamicObject();
        // The var takes a reference-counted hold of the object at once, so the raw pointer stays
        // usable while result lives.
        juce::var result (object);

        if (shape != 1)
            object->setProperty ("bind", in.ConsumeIntegralInRange (0, 15) == 0 ? value() : juce::var (bindKey()));
        if (shape != 2)
            object->setProperty ("value", value());
        if (shape == 3)
            object->setProperty (propertyName(), value());

        return result;
    }

private:
    static constexpr int kMaxDepth = 4;

    static constexpr std::array<const char*, 30> kTokens = {
        "Off", "2×", "4×", "8×", "16×", "32×", "64×", "128×", "4x", "128x", "256×", "99999999999999999999×",
        "MILD", "mild", "MODERATE", "AGGRESSIVE", "Aggressive", "AGG", "MIL", "5", "-1", "007", " 2 ",
        "-18", "-24", "-30", "-24 dBFS", "1e309", "nan", "-0",
    };

    template <typename Array>
    const char* pick (const Array& items)
    {
        // Valid only for non-empty arrays, since size() - 1 is the top index.
        return items[in.ConsumeIntegralInRange<size_t> (0, items.size() - 1)];
    }

    juce::String token() { return juce::String::fromUTF8 (pick (kTokens)); }

    juce::var number()
    {
        static constexpr std::array<double, 12> special = {
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -0.0, 1e39, -1e39,
            3.4028235677973366e38, 2147483648.0, -2147483649.0,
        };

        // Half the draws come from the table of edge values, the rest from the provider's own
        // double.
        if (in.ConsumeBool())
            return special[in.ConsumeIntegralInRange<size_t> (0, special.size() - 1)];
        return in.ConsumeFloatingPoint<double>();
    }

    juce::String text()
    {
        // Characters the page could never send are in here on purpose.
        static constexpr std::array<juce::juce_wchar, 10> wide = {
            0x00D7, 0x2212, 0xFF10, 0xFF19, 0x0660, 0x0969, 0x00B2, 0x1F600, 0xFEFF, 0x00A0,
        };

        juce::String result;
        const auto length = in.ConsumeIntegralInRange (0, 24);

        // The loop stops when the input runs out, so length is only an upper bound.
        for (int i = 0; i < length && in.remaining_bytes() > 0; ++i)
        {
            const auto byte = in.ConsumeIntegral<std::uint8_t>();

            // Bytes from 0x80 up select a wide character by modulo; for example, 0x85 is 133, and
            // 133 % 10 gives wide[3]. Zero bytes are skipped, so the text holds no NUL.
            if (byte >= 0x80)
                result += juce::String::charToString (wide[byte % wide.size()]);
            else if (byte != 0)
                result += juce::String::charToString (static_cast<juce::juce_wchar> (byte));
        }
        return result;
    }

    juce::Identifier propertyName()
    {
        const auto name = in.ConsumeBool() ? juce::String (pick (kBindKeys)) : text();
        // An empty text is replaced by a fixed name, so no property is ever given an empty
        // identifier.
        return name.isEmpty() ? juce::Identifier ("value ") : juce::Identifier (name);
    }

    juce::var array (int depth)
    {
        juce::Array<juce::var> items;
        const auto count = in.ConsumeIntegralInRange (0, 4);
        for (int i = 0; i < count; ++i)
            items.add (value (depth));
        return items;
    }

    juce::var object (int depth)
    {
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        const auto count = in.ConsumeIntegralInRange (0, 4);
        for (int i = 0; i < count; ++i)
            object->setProperty (propertyName(), value (depth));
        return result;
    }

    FuzzedDataProvider& in;
};
} // namespace tb::fuzz
