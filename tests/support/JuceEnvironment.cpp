#include <juce_events/juce_events.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <memory>

// Linked into every GoogleTest program: the parameter tree's timers and listeners, like a host's
// plug-in, expect JUCE's message manager to exist. Each program also gets a home folder of its
// own, so nothing it does reaches the user's settings (the GLOBAL oversampling store among them).
// Where JUCE's assertions are on (a debug build, or one that logs them), a failed one fails the
// test that ran into it.
namespace
{
class AssertionLogger : public juce::Logger
{
protected:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
        else
            outputDebugString (message);
    }
};

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varello-test-home", {});
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        juce::Logger::setCurrentLogger (&logger);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        initialiser.reset();
        juce::Logger::setCurrentLogger (nullptr);
        home.deleteRecursively();
    }

private:
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    AssertionLogger logger;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
