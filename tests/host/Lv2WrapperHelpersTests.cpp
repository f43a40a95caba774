// The LV2 wrapper's bookkeeping of the values the plug-in reports to its own control ports, its
// reading of a host's options and the string literals of its generated description. No host:
// the rows play the host's part.
#include <juce_audio_plugin_client/detail/juce_LV2WrapperHelpers.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
using juce::lv2_client::PortEchoes;

constexpr uint32_t kLapseTicks = 133;

// What the audio thread makes of each port value a host delivers, in order: true for the echo
// of a value the plug-in sent, false for a change of the host's (which the plug-in applies).
TEST (Lv2PortEchoes, AValueSentIsNeverTakenForAChangeOfTheHostsHoweverLateItComes)
{
    struct Row
    {
        const char* what;
        std::function<void (PortEchoes&)> plugin; // what the UI thread sent meanwhile
        std::vector<float> delivered;             // port values, in the order of the runs
        std::vector<bool> echoes;                 // isEcho for each
        bool newestOutstanding;                   // afterwards
    };

    const std::vector<Row> rows{
        {"echo on time", [] (PortEchoes& e) { e.sent (6.0f, 1); }, {6.0f}, {true}, false},
        {"late echo while a newer value waits",
         [] (PortEchoes& e)
         {
             e.sent (6.0f, 1);
             e.sent (9.0f, 31); // the UI gave up waiting for 6 and sent the newer value
         },
         {6.0f, 9.0f},
         {true, true},
         false},
        {"late echo arriving before the newer one, which is still awaited",
         [] (PortEchoes& e)
         {
             e.sent (6.0f, 1);
             e.sent (9.0f, 31);
         },
         {6.0f},
         {true},
         true},
        {"a newer echo first: the older one is then the host's",
         [] (PortEchoes& e)
         {
             e.sent (6.0f, 1);
             e.sent (9.0f, 31);
         },
         {9.0f, 6.0f},
         {true, false},
         false},
        {"the host's own change forgets what was sent before it",
         [] (PortEchoes& e) { e.sent (6.0f, 1); },
         {-3.0f, 6.0f},
         {false, false},
         false},
        {"a value that never came back lapses",
         [] (PortEchoes& e)
         {
             e.sent (6.0f, 1);
             e.forgetOlderThan (1 + kLapseTicks, kLapseTicks);
         },
         {6.0f},
         {false},
         false},
        {"one not yet lapsed still counts",
         [] (PortEchoes& e)
         {
             e.sent (6.0f, 1);
             e.forgetOlderThan (kLapseTicks, kLapseTicks);
         },
         {6.0f},
         {true},
         false},
        {"zero is zero whatever its sign", [] (PortEchoes& e) { e.sent (0.0f, 1); }, {-0.0f}, {true}, false},
        {"cleared after a restore", [] (PortEchoes& e)
         {
             e.sent (6.0f, 1);
             e.clear();
         },
         {6.0f},
         {false},
         false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PortEchoes echoes;
        row.plugin (echoes);

        ASSERT_EQ (row.delivered.size(), row.echoes.size());
        for (size_t i = 0; i < row.delivered.size(); ++i)
            EXPECT_EQ (echoes.isEcho (row.delivered[i]), row.echoes[i]) << "port value " << row.delivered[i];

        EXPECT_EQ (echoes.hasNewestOutstanding(), row.newestOutstanding);
    }
}

// A host that declares its maximum block length an atom:Int and hands over its 64-bit size_t
// (Audacity 3.2 does) is read for the value it gives; anything else is left to the wrapper's own
// parsing, which reads a proper Int, Long, Float or Double and refuses the rest.
TEST (Lv2Options, AnIntOptionOfEightBytesIsReadAsTheValueItHolds)
{
    const uint64_t sizeT = 4096;
    const int32_t int32 = 4096;

    EXPECT_EQ (juce::lv2_client::wideIntOption (true, 8, &sizeT), std::optional<int64_t> (4096));
    EXPECT_EQ (juce::lv2_client::wideIntOption (true, 4, &int32), std::nullopt) << "a proper Int";
    EXPECT_EQ (juce::lv2_client::wideIntOption (false, 8, &sizeT), std::nullopt) << "another type";
    EXPECT_EQ (juce::lv2_client::wideIntOption (true, 8, nullptr), std::nullopt);
    EXPECT_EQ (juce::lv2_client::wideIntOption (true, 2, &int32), std::nullopt);
}

TEST (Lv2Description, NamesAndLabelsAreEscapedForTurtleStrings)
{
    const std::vector<std::pair<std::string, std::string>> rows{
        {"Input Gain", "Input Gain"},
        {"Say \"Hi\"", "Say \\\"Hi\\\""},
        {"C:\\path", "C:\\\\path"},
        {"two\nlines\r", "two\\nlines\\r"},
        {"tab\there", "tab\\there"},
        {"2\xc3\x97 \xe2\x88\x92" "18 dB", "2\xc3\x97 \xe2\x88\x92" "18 dB"},
        {"", ""},
    };

    for (const auto& [text, expected] : rows)
        EXPECT_EQ (juce::lv2_client::turtleStringContents (text), expected) << text;
}
} // namespace
