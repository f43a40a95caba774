#include "FuzzEnvironment.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace tb::fuzz
{
namespace
{
    juce::File& home()
    {
        static juce::File folder;
        return folder;
    }

    // Never shut down: JUCE's own statics, created after this one, are destroyed before it at
    // exit, and its shut-down would use them.
    juce::ScopedJuceInitialiser_GUI* initialiser = nullptr;

    void tearDownProcess()
    {
        home().deleteRecursively();
    }
} // namespace

void setUpProcess (bool gui)
{
    home() = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varello-fuzz-home", {});
    home().createDirectory();
    setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    if (gui)
        initialiser = new juce::ScopedJuceInitialiser_GUI();

    std::atexit (tearDownProcess);
}
} // namespace tb::fuzz
