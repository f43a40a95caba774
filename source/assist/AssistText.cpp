/*
 * Maps ASSIST failure codes to fixed texts and builds the note for a result that hit a knob's end.
 */
#include "assist/AssistText.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace tb
{
std::string assistFailureText (int failureCode)
{
    switch (failureCode)
    {
        case AssistEngine::kNoSignal:
            return "no signal (below -50 dBFS)";
        case AssistEngine::kClipping:
            return "input clipping during capture";
        case AssistEngine::kTimedOutWaiting:
            return "timed out waiting for audio";
        default:
            return {};
    }
}

std::string assistLimitNote (const AssistEngine::Result& result)
{
    std::string note;

    // When both flags are set, the two notes are joined by the "; ".
    if (result.inputClamped)
        note += "input trim clamped at the knob end; ";

    if (result.peakReductionAtMax)
    {
        // One decimal in the "C" locale, whatever locale the host has set.
        std::ostringstream reached;
        reached.imbue (std::locale::classic());
        // For example, a reachedGrDb of 3.44 prints as "3.4", with a dot as the separator.
        reached << std::fixed << std::setprecision (1) << static_cast<double> (result.reachedGrDb);
        note += "PR at max, reached " + reached.str() + " dB GR";
    }

    return note;
}
} // namespace tb
