#include "RenderCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // A host has a message manager when it builds a processor; the parameters and timers of
    // the processor expect one. Nothing here needs a display.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (tb::render::argumentText (argv[i]));

    const auto parsed = tb::render::parseArguments (args);

    if (parsed.error.isNotEmpty())
    {
        std::cerr << "varello-render: " << parsed.error << std::endl;
        return 1;
    }

    if (parsed.options.help)
    {
        std::cout << tb::render::usageText();
        return 0;
    }

    if (parsed.options.version)
    {
        std::cout << "varello-render " << JucePlugin_VersionString << std::endl;
        return 0;
    }

    return tb::render::runCommand (parsed.options);
}
