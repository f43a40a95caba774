/*
 * Turns the page's event objects into the editor's actions. decodeParamEvent reads the bind key
 * and its value, and maps each known key to a ParamEvent kind with a parameter id and a number, a
 * flag or an index. It returns an empty ParamEvent for any key it does not act on.
 * decodeBrandEvent does the same for the ev key. The helpers at the top build an event field by
 * field and clamp var values so that converting them never overflows.
 */
#include "PageEvents.h"

#include "../Parameters.h"
#include "BridgeText.h"

#include <cmath>
#include <limits>
#include <utility>

namespace tb::bridge
{
namespace
{
    using Kind = ParamEvent::Kind;

    ParamEvent make (Kind kind, const char* paramId = nullptr)
    {
        ParamEvent e;
        e.kind = kind;
        e.paramId = paramId;
        return e;
    }

    ParamEvent withNumber (ParamEvent e, float number)
    {
        e.number = number;
        return e;
    }

    ParamEvent withFlag (ParamEvent e, bool flag)
    {
        e.flag = flag;
        return e;
    }

    ParamEvent withIndex (ParamEvent e, int index)
    {
        e.index = index;
        return e;
    }

    // juce::var's own conversion (a numeric text reads as its number; an object, an array or
    // nothing as 0), kept finite and inside the target type so that no conversion overflows.
    float toFloat (const juce::var& v)
    {
        const auto d = static_cast<double> (v);
        constexpr auto top = static_cast<double> (std::numeric_limits<float>::max());
        // For example, 1e300 becomes the largest float, an infinity is clamped the same way, and
        // NaN becomes 0.
        return std::isnan (d) ? 0.0f : static_cast<float> (juce::jlimit (-top, top, d));
    }

    int toInt (const juce::var& v)
    {
        const auto d = static_cast<double> (v);
        constexpr auto top = static_cast<double> (std::numeric_limits<int>::max());
        // This works like toFloat, but for int: 3e9 gives 2147483647.
        return std::isnan (d) ? 0 : static_cast<int> (juce::jlimit (-top, top, d));
    }
} // namespace

juce::String textOf (const juce::var& value)
{
    // A NaN double is written as "NaN"; any other value uses var's own text.
    return value.isDouble() && std::isnan (static_cast<double> (value)) ? juce::String ("NaN") : value.toString();
}

ParamEvent decodeParamEvent (const juce::var& event)
{
    const auto key = textOf (event.getProperty ("bind", {}));
    const auto value = event.getProperty ("value", {});

    if (key == "__warmup__")
        return {};

    static constexpr std::pair<const char*, const char*> floatKeys[] = {
        {"input.gain", ParamIds::inputGain},
        {"peak.reduction", ParamIds::peakReduction},
        {"output.gain", ParamIds::outputGain},
        {"mix.wetdry", ParamIds::mixWetDry},
    };

    for (const auto& [bind, id] : floatKeys)
        if (key == bind)
            return withNumber (make (Kind::setFloat, id), toFloat (value));

    // The flag is var's conversion of the value to bool, made once for the flag keys below.
    const bool flag = static_cast<bool> (value);

    if (key == "mode.limit")
        return withFlag (make (Kind::setBool, ParamIds::mode), flag);
    if (key == "help.tooltips")
        return withFlag (make (Kind::setBool, ParamIds::helpTooltips), flag);
    if (key == "help.manual")
        return make (Kind::openManual);
    if (key == "os.global")
        return withFlag (make (Kind::setGlobal, ParamIds::osGlobal), flag);

    if (key == "vu.ref")
    {
        // Only a reference that vuRefIndexOf knows gives an index; any other value gives an empty
        // event, not a default.
        if (const int index = vuRefIndexOf (toInt (value)); index >= 0)
            return withIndex (make (Kind::setChoice, ParamIds::vuRef), index);

        return {};
    }

    // This one branch serves both keys and picks the parameter by which key it was. The value's
    // text goes to osTokenToIndex as it is.
    if (key == "os.live" || key == "os.render")
        return withIndex (make (Kind::setOversampling, key == "os.live" ? ParamIds::osLive : ParamIds::osRender),
                          osTokenToIndex (textOf (value)));

    // skin is a known key but has no effect here, the same as an unknown key.
    if (key == "skin")
        return {};
    if (key == "assist.run")
        return make (Kind::assistRun);
    if (key == "assist.cancel")
        return make (Kind::assistCancel);
    if (key == "assist.intensity")
        return withIndex (make (Kind::setChoice, ParamIds::assistDepth), assistDepthFromText (textOf (value)));

    return {};
}

BrandEvent decodeBrandEvent (const juce::var& event)
{
    const auto ev = textOf (event.getProperty ("ev", {}));

    // Any other ev, or none at all, gives a default BrandEvent.
    if (ev == "ready")
        return {BrandEvent::Kind::ready};
    if (ev == "dismiss")
        return {BrandEvent::Kind::dismiss};
    return {};
}
} // namespace tb::bridge
