/*
 * Maps how the helper ended to a failure kind, and each kind to the text the editor shows and the
 * line it writes to stderr. It also supplies the default display and the helper's file location
 * used at launch.
 */
#include "HelperFailure.h"

#include <sys/wait.h>

namespace tb
{
HelperFailure failureFromExit (int waitStatus, bool wasReady)
{
    // A helper killed by SIGKILL gives "signal 9"; exit (1) gives "status 1".
    const auto how = WIFSIGNALED (waitStatus) ? "signal " + std::to_string (WTERMSIG (waitStatus))
                                              : "status " + std::to_string (WEXITSTATUS (waitStatus));

    // Once the helper has said it is ready, every exit counts as ended, even status 127.
    if (wasReady)
        return {HelperFailure::Kind::ended, std::string (kHelperProgramName) + " ended (" + how + ")"};

    // This applies only to a normal exit with status 127; a signal before ready falls through to
    // crashed.
    if (WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) == 127)
        return {HelperFailure::Kind::noEngine, "WebKitGTK 4.1 could not be loaded"};

    return {HelperFailure::Kind::crashed, std::string (kHelperProgramName) + " ended while starting (" + how + ")"};
}

UnavailableText unavailableText (const HelperFailure& failure)
{
    const auto [first, second] = [&failure]() -> std::pair<juce::String, juce::String>
    {
        switch (failure.kind)
        {
            case HelperFailure::Kind::noEngine:
                return {"The VARELLO editor needs WebKitGTK 4.1.",
                        "Install the package libwebkit2gtk-4.1-0, then open this window again."};
            case HelperFailure::Kind::noHelper:
                return {"The VARELLO editor's program " + juce::String (kHelperProgramName) + " is missing or cannot run.",
                        "Install VARELLO again, then open this window again."};
            case HelperFailure::Kind::noDisplay:
                return {"The VARELLO editor found no X display to show on.",
                        "Start the host from your desktop session, then open this window again."};
            case HelperFailure::Kind::crashed:
                return {"The VARELLO editor stopped while starting.",
                        "Open this window again to try again."};
            case HelperFailure::Kind::ended:
                break;
        }

        // Kind::ended breaks out of the switch to reach this generic pair.
        return {"The VARELLO editor stopped.", "Close this window and open it again to try again."};
    }();

    return {first, second, "TAMBRELL: editor unavailable (" + juce::String::fromUTF8 (failure.detail.c_str()) + ")"};
}

std::string displayName (const char* environment)
{
    // A null or empty DISPLAY gives ":0.0".
    return environment != nullptr && *environment != 0 ? environment : ":0.0";
}

juce::File helperBeside (const juce::File& binary)
{
    return binary.getSiblingFile (kHelperProgramName);
}
} // namespace tb
