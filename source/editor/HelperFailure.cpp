#include "HelperFailure.h"

#include <sys/wait.h>

namespace tb
{
HelperFailure failureFromExit (int waitStatus, bool wasReady)
{
    const auto how = WIFSIGNALED (waitStatus) ? "signal " + std::to_string (WTERMSIG (waitStatus))
                                              : "status " + std::to_string (WEXITSTATUS (waitStatus));

    if (wasReady)
        return {HelperFailure::Kind::ended, std::string (kHelperProgramName) + " ended (" + how + ")"};

    if (WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) == 127)
        return {HelperFailure::Kind::noEngine, "WebKitGTK 4.1 could not be loaded"};

    return {HelperFailure::Kind::noHelper, std::string (kHelperProgramName) + " ended while starting (" + how + ")"};
}

UnavailableText unavailableText (const HelperFailure& failure)
{
    juce::String second;

    switch (failure.kind)
    {
        case HelperFailure::Kind::noEngine:
            second = "Install the package libwebkit2gtk-4.1-0, then open this window again.";
            break;
        case HelperFailure::Kind::noHelper:
            second = "Its program " + juce::String (kHelperProgramName) + " is missing or cannot run: install VARELLO again, then open this window again.";
            break;
        case HelperFailure::Kind::noDisplay:
            second = "It found no display to show on: open this window again in a desktop session.";
            break;
        case HelperFailure::Kind::ended:
            second = "Its web view stopped: open this window again.";
            break;
    }

    return {"The VARELLO editor needs WebKitGTK 4.1.", second, "TAMBRELL: editor unavailable (" + juce::String::fromUTF8 (failure.detail.c_str()) + ")"};
}

std::string displayName (const char* environment)
{
    return environment != nullptr && *environment != 0 ? environment : ":0.0";
}

juce::File helperBeside (const juce::File& binary)
{
    return binary.getSiblingFile (kHelperProgramName);
}
} // namespace tb
