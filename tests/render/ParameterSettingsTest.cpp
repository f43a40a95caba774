/*
 * Checks how resolveSettings turns requested plain values into applied ones for a processor's
 * parameters, and how applySettings writes them. Each case builds its own OptoProcessor and
 * resolves one ID=value pair against that processor's parameter list. It then checks the applied
 * value and the clamped flag, and reads the result back twice: through the parameter object and
 * through the state tree. Other tests show that when an ID is repeated, the parameter ends with
 * the last request. They also show that one unknown ID yields no settings and an error naming
 * every known ID.
 */
#include "ParameterSettings.h"

#include "PluginProcessor.h"

#include <gtest/gtest.h>

using namespace tb::render;

TEST (ParameterSettings, ClampedAndSnappedAsAHostStoresThem)
{
    // One request and its expected outcome. applied is the value after clamping to the parameter's
    // range and snapping to its step, and clamped says whether the request fell outside the range.
    // For example, 12.34 dB becomes 12.3 unflagged, while 30 dB becomes 24 and is flagged.
    struct Case
    {
        const char* id;
        double requested;
        double applied;
        bool clamped;
    };

    // Plain values: dB, 0..100, 0..1, a choice's index, 0/1 for a switch.
    const std::vector<Case> cases{
        {"inputGain", 12.34, 12.3, false},
        {"inputGain", 30.0, 24.0, true},
        {"inputGain", -99.0, -24.0, true},
        {"outputGain", -6.0, -6.0, false},
        {"peakReduction", 100.0, 100.0, false},
        {"peakReduction", 100.5, 100.0, true},
        {"peakReduction", -1.0, 0.0, true},
        {"mixWetDry", 0.4567, 0.457, false},
        {"mixWetDry", 1.5, 1.0, true},
        {"mode", 1.0, 1.0, false},
        {"mode", 2.0, 1.0, true},
        {"vuRef", 4.0, 4.0, false},
        {"assistDepth", -1.0, 0.0, true},
        {"osLive", 4.0, 4.0, false},
        {"osLive", 5.0, 4.0, true},
        {"osRender", 7.0, 7.0, false},
        {"osRender", 9.0, 7.0, true},
        {"osGlobal", 1.0, 1.0, false},
        {"helpTooltips", 3.0, 1.0, true},
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case, so a value set by an earlier case cannot carry over.
        OptoProcessor processor;
        const auto resolved = resolveSettings ({{c.id, c.requested}}, processor.getParameters());
        // ASSERT inside the loop ends the whole test on the first failing case, since front()
        // below would otherwise read an empty vector.
        ASSERT_TRUE (resolved.error.isEmpty()) << resolved.error;
        ASSERT_EQ (resolved.settings.size(), 1u);

        const auto& s = resolved.settings.front();
        EXPECT_NEAR (s.applied, c.applied, 1e-4) << c.id << " " << c.requested;
        EXPECT_EQ (s.clamped, c.clamped) << c.id << " " << c.requested;

        // Set through the normalised value, the parameter then holds the applied plain value.
        applySettings (resolved.settings);
        // Both views must agree with the applied plain value: the resolved parameter pointer, and
        // the state tree's raw value looked up by ID.
        EXPECT_NEAR (plainValueOf (*s.parameter), c.applied, 1e-4) << c.id << " " << c.requested;
        EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.applied, 1e-4) << c.id;
    }
}

TEST (ParameterSettings, LaterSettingOfTheSameIdWins)
{
    OptoProcessor processor;
    // Both requests for inputGain survive resolution in order, so after applying them -3 dB is
    // what remains.
    const auto resolved = resolveSettings ({{"inputGain", 6.0}, {"inputGain", -3.0}}, processor.getParameters());
    ASSERT_TRUE (resolved.error.isEmpty());
    applySettings (resolved.settings);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("inputGain")->load(), -3.0, 1e-6);
}

TEST (ParameterSettings, UnknownIdNamesTheKnownOnes)
{
    OptoProcessor processor;
    // The second ID differs from a real one only in case, so matching is case-sensitive. One bad
    // ID yields no settings at all, even though the first ID is valid.
    const auto resolved = resolveSettings ({{"inputGain", 1.0}, {"InputGain", 1.0}}, processor.getParameters());
    EXPECT_TRUE (resolved.settings.empty());
    EXPECT_TRUE (resolved.error.startsWith ("unknown parameter ID 'InputGain'")) << resolved.error;

    // Every ID the processor exposes must appear somewhere in the error text.
    for (auto* id : {"inputGain", "peakReduction", "outputGain", "mode", "mixWetDry", "vuRef", "assistDepth", "osLive", "osRender", "osGlobal", "helpTooltips"})
        EXPECT_TRUE (resolved.error.contains (id)) << id;
}
