#pragma once

#include <juce_core/juce_core.h>

// Decoding of the events the pages emit. The pages are untrusted input: a decision names only
// the effects listed here, every value is converted before it is used, and unknown keys are
// ignored.
namespace tb::bridge
{
struct ParamEvent
{
    enum class Kind
    {
        ignore,
        setFloat,       // paramId, number: set through the parameter's own range and snapping
        setBool,        // paramId, flag
        setChoice,      // paramId, index
        setGlobal,      // flag: osGlobal, then adopt the shared pair when switched on
        setOversampling, // paramId (osLive or osRender), index: then publish with GLOBAL on
        openManual,
        assistRun,
        assistCancel
    };

    Kind kind = Kind::ignore;
    const char* paramId = nullptr;
    float number = 0.0f;
    bool flag = false;
    int index = 0;
};

// A value from a page as text, as juce::var::toString gives it, but for a NaN, which the
// framework cannot format (it converts it to an int): that reads "NaN", as in the page's script.
juce::String textOf (const juce::var& value);

// A "tbparam" event object {bind, value}. "vu.ref" selects the vuRef choice whose level, dBFS,
// is the value.
ParamEvent decodeParamEvent (const juce::var& event);

struct BrandEvent
{
    enum class Kind
    {
        ignore,
        ready,
        dismiss
    };

    Kind kind = Kind::ignore;
};

// A "tbbrand" event object {ev, val}.
BrandEvent decodeBrandEvent (const juce::var& event);
} // namespace tb::bridge
