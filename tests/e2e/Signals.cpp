/*
 * Keeps one file per announced step in a shared folder. raise writes this process's file, read
 * checks any process's, and waitFor polls for the other process's step file or its gave-up file,
 * whichever comes first.
 */
#include "Signals.h"

#include "Driver.h"

namespace tb::e2e
{
Signals::Signals (juce::File folderToUse, juce::String me, juce::String other)
    : folder (std::move (folderToUse))
    , myName (std::move (me))
    , otherName (std::move (other))
{
}

juce::File Signals::fileOf (const juce::String& who, const juce::String& step) const
{
    // Example: who "host" and step "ready" name the file "host.ready" in the folder.
    return folder.getChildFile (who + "." + step);
}

void Signals::raise (const juce::String& step, const juce::String& text) const
{
    // replaceWithText writes a temporary file beside the target and renames it over the target.
    fileOf (myName, step).replaceWithText (text);
}

bool Signals::read (const juce::String& who, const juce::String& step, juce::String& text) const
{
    const auto file = fileOf (who, step);

    if (! file.existsAsFile())
        return false;

    text = file.loadFileAsString();
    return true;
}

bool Signals::waitFor (const juce::String& step, double limitSeconds, juce::String* text) const
{
    juce::String got;
    bool gaveUp = false;
    // Each poll checks the step before the gave-up file, so a step already written wins; gaveUp
    // holds the result of the last poll only.
    const bool arrived = waitUntil ([&]
                                    {
                                        if (read (otherName, step, got))
                                            return true;

                                        juce::String ignored;
                                        gaveUp = read (otherName, "gave-up", ignored);
                                        return gaveUp; },
                                    limitSeconds);

    if (text != nullptr)
        *text = got;

    return arrived && ! gaveUp;
}
} // namespace tb::e2e
