#pragma once

#include <juce_core/juce_core.h>

namespace tb::e2e
{
// Steps that cooperating processes announce to each other through a shared folder: each step is
// a file named "<who>.<step>", written whole (a temporary file renamed into place), holding an
// optional line of text. A process that cannot go on says so ("<who>.gave-up"), and whoever
// waits for it stops waiting at once.
class Signals
{
public:
    Signals (juce::File folder, juce::String me, juce::String other);

    // Announces that this process reached `step`.
    void raise (const juce::String& step, const juce::String& text = {}) const;
    void giveUp() const { raise ("gave-up"); }

    // Waits until the other process has announced `step`. False when it gave up instead, or the
    // limit passed. `text` receives what it wrote.
    bool waitFor (const juce::String& step, double limitSeconds, juce::String* text = nullptr) const;

    // What `who` wrote for `step`, or nothing when it has not announced it.
    bool read (const juce::String& who, const juce::String& step, juce::String& text) const;

    const juce::String& other() const noexcept { return otherName; }

private:
    juce::File fileOf (const juce::String& who, const juce::String& step) const;

    juce::File folder;
    juce::String myName;
    juce::String otherName;
};
} // namespace tb::e2e
