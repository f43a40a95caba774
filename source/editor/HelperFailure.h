#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tb
{
// Why the editor's page cannot be shown (Linux, where a helper program of ours shows it).
struct HelperFailure
{
    enum class Kind
    {
        noEngine,  // the helper could not load the web engine: WebKitGTK is not installed
        noHelper,  // the helper program is missing from the bundle or cannot be run
        noDisplay, // the helper found no X display to show on
        crashed,   // the helper ended, or was ended, before it said it was up
        ended      // the helper or the page's web process ended while the page was shown
    };

    Kind kind = Kind::noEngine;
    std::string detail; // what the line on stderr says in its brackets
};

// What an exit status of the helper (as waitpid gives it) means, given whether it had said it
// was ready. The dynamic loader ends a program whose libraries are missing with 127.
HelperFailure failureFromExit (int waitStatus, bool wasReady);

// What the editor draws in place of its page, by cause: what happened, and the one thing the user
// can do about it; and the one line it writes to stderr.
struct UnavailableText
{
    juce::String first, second, diagnostic;
};

UnavailableText unavailableText (const HelperFailure& failure);

// The display a helper should show on: the environment's, or the one JUCE falls back to.
std::string displayName (const char* environment);

// The helper program that the plug-in binary at `binary` runs: the file beside it.
juce::File helperBeside (const juce::File& binary);

constexpr const char* kHelperProgramName = "varello-webview";
} // namespace tb
