// varello-render's argument parser on arbitrary argument lists: the fuzz bytes split at zero
// bytes, each argument read as main() reads argv. A refusal is one line and leaves the
// options at their defaults; accepted options hold only what the usage allows, and the command
// line written back from them parses to the same options.
#include "FuzzEnvironment.h"

#include "RenderOptions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
using tb::render::parseArguments;
using tb::render::RenderOptions;

bool sameOptions (const RenderOptions& a, const RenderOptions& b)
{
    if (a.settings.size() != b.settings.size())
        return false;

    for (size_t i = 0; i < a.settings.size(); ++i)
        if (a.settings[i].id != b.settings[i].id || a.settings[i].value != b.settings[i].value)
            return false;

    return a.realtime == b.realtime && a.blockSize == b.blockSize && a.json == b.json && a.force == b.force && a.help == b.help
           && a.assist == b.assist && a.apply == b.apply && a.plotPath == b.plotPath && a.inputPath == b.inputPath
           && a.outputPath == b.outputPath;
}

// The options as a command line: flags, then each setting with a value text that reads back to
// the same double, then the positional paths.
juce::StringArray commandLineOf (const RenderOptions& o)
{
    juce::StringArray args;
    for (const auto& [flag, on] : {std::pair ("--realtime", o.realtime), std::pair ("--json", o.json), std::pair ("--force", o.force),
                                   std::pair ("--assist", o.assist), std::pair ("--apply", o.apply)})
        if (on)
            args.add (flag);

    for (const auto& setting : o.settings)
    {
        char value[40];
        std::snprintf (value, sizeof (value), "%.17g", setting.value);
        args.add ("--set");
        args.add (setting.id + "=" + juce::String (value));
    }

    if (o.blockSize != tb::render::kDefaultBlockSize)
        args.addArray ({"--block", juce::String (o.blockSize)});
    if (o.plotPath.isNotEmpty())
        args.addArray ({"--plot", o.plotPath});
    if (o.inputPath.isNotEmpty())
        args.add (o.inputPath);
    if (o.outputPath.isNotEmpty())
        args.add (o.outputPath);
    return args;
}

void checkAccepted (const RenderOptions& o)
{
    FUZZ_CHECK (o.blockSize >= 1 && o.blockSize <= 9999999, "block size %d", o.blockSize);
    FUZZ_CHECK (o.plotPath.isEmpty() || o.plotPath.endsWithIgnoreCase (".png"), "plot file '%s'", o.plotPath.toRawUTF8());

    for (const auto& setting : o.settings)
    {
        FUZZ_CHECK (setting.id.isNotEmpty() && setting.id == setting.id.trim() && ! setting.id.containsChar ('='), "setting ID '%s'",
                    setting.id.toRawUTF8());
        FUZZ_CHECK (std::isfinite (setting.value), "setting %s = %g", setting.id.toRawUTF8(), setting.value);
    }

    if (o.help)
        return;

    FUZZ_CHECK (! o.apply || o.assist, "--apply without --assist accepted");

    if (o.assist && ! o.apply)
        FUZZ_CHECK (o.inputPath.isNotEmpty() && o.outputPath.isEmpty() && o.plotPath.isEmpty(), "--assist with input '%s', output '%s'",
                    o.inputPath.toRawUTF8(), o.outputPath.toRawUTF8());
    else if (o.assist)
        FUZZ_CHECK (o.inputPath.isNotEmpty() && o.outputPath.isNotEmpty(), "--assist --apply without both files");
    else
        FUZZ_CHECK (o.inputPath.isEmpty() == o.outputPath.isEmpty(), "input '%s' and output '%s'", o.inputPath.toRawUTF8(),
                    o.outputPath.toRawUTF8());

    const auto again = parseArguments (commandLineOf (o));
    FUZZ_CHECK (again.error.isEmpty() && sameOptions (again.options, o), "the options written back parse differently: %s",
                again.error.toRawUTF8());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tb::fuzz::setUpProcess (false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Zero bytes end arguments, as they do in argv; a trailing one does not add an empty argument.
    juce::StringArray args;
    const auto* text = reinterpret_cast<const char*> (data);
    size_t start = 0;

    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            if (i < size || i > start)
                args.add (tb::render::argumentText (std::string (text + start, i - start).c_str()));
            start = i + 1;
        }
    }

    const auto parsed = parseArguments (args);

    if (parsed.error.isNotEmpty())
    {
        FUZZ_CHECK (! parsed.error.containsAnyOf ("\r\n"), "a refusal of more than one line: %s", parsed.error.toRawUTF8());
        FUZZ_CHECK (sameOptions (parsed.options, RenderOptions()), "a refusal with options set");
    }
    else
    {
        checkAccepted (parsed.options);
    }

    return 0;
}
