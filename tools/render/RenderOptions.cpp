/*
 * Parses the render tool's command line into RenderOptions. parseArguments walks the arguments
 * once, setting flags, collecting --set, --block and --plot values and positional paths, then
 * applies the cross-option rules in order and returns an error line at the first failure. shown
 * keeps quoted user text on one line, and parsePlainNumber accepts only a whole, finite decimal
 * number.
 */
#include "RenderOptions.h"

#include "Utf8.h"

#include <cmath>
#include <cstdlib>

namespace tb::render
{
namespace
{
    // Seven digits stay well inside int range, so an overlong number is refused instead of
    // overflowing getIntValue.
    constexpr int kMaxBlockDigits = 7; // blocks of up to 9,999,999 samples

    // Command-line text as a refusal quotes it: control characters (a line break typed into an
    // argument) become \xHH, so the refusal stays one line.
    juce::String shown (const juce::String& text)
    {
        juce::String result;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            // A typed line break (0x0a) becomes \x0a; two hex digits suffice since only codes up
            // to 0x7f are escaped.
            result += c < 0x20 || c == 0x7f ? "\\x" + juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 2)
                                            : juce::String::charToString (c);
        }

        return result;
    }

    std::optional<int> parseBlockSize (const juce::String& text)
    {
        // Digits only, so signs, spaces and decimals are refused; leading zeros pass ("0512" is
        // 512), while "0" or "0000" gives 0 and is refused below.
        if (text.isEmpty() || text.length() > kMaxBlockDigits || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = text.getIntValue();
        return value >= 1 ? std::optional<int> (value) : std::nullopt;
    }

    juce::String parseSetting (const juce::String& text, RenderOptions& options)
    {
        // Only the first '=' splits, so in "a=b=c" the value text is "b=c", which parsePlainNumber
        // refuses; ID and value are trimmed, so "inputGain = 3" works.
        const auto equals = text.indexOfChar ('=');

        if (equals < 0)
            return "--set needs ID=VALUE, got '" + shown (text) + "'";

        const auto id = text.substring (0, equals).trim();
        const auto valueText = text.substring (equals + 1).trim();

        if (id.isEmpty())
            return "--set '" + shown (text) + "' has no parameter ID";

        const auto value = parsePlainNumber (valueText);

        if (! value.has_value())
            return "--set " + shown (id) + ": '" + shown (valueText) + "' is not a number";

        options.settings.push_back ({id, *value});
        return {};
    }
} // namespace

juce::String argumentText (const char* argument)
{
    // A null argv entry becomes empty text.
    return argument == nullptr ? juce::String() : tb::utf8::decodeLossy (argument);
}

std::optional<double> parsePlainNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Letters other than e/E are excluded, so "inf" and "nan" are refused before strtod sees them.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // strtod must consume the whole text: "1-2" stops at '-' and is refused; an overflow such as
    // "1e999" yields infinity and fails isfinite.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

ParsedArguments parseArguments (const juce::StringArray& args)
{
    ParsedArguments parsed;
    auto& options = parsed.options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // An option that takes a value consumes the next argument whatever it is, so "--plot
        // --json" takes "--json" as the plot name, then refuses it for lacking .png.
        const auto hasValue = i + 1 < args.size();

        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
        }
        else if (arg == "--version")
        {
            options.version = true;
        }
        else if (arg == "--realtime")
        {
            options.realtime = true;
        }
        else if (arg == "--json")
        {
            options.json = true;
        }
        else if (arg == "--force")
        {
            options.force = true;
        }
        else if (arg == "--assist")
        {
            options.assist = true;
        }
        else if (arg == "--apply")
        {
            options.apply = true;
        }
        else if (arg == "--set")
        {
            if (! hasValue)
                return {{}, "--set needs ID=VALUE"};

            if (auto error = parseSetting (args[++i], options); error.isNotEmpty())
                return {{}, error};
        }
        else if (arg == "--block")
        {
            if (! hasValue)
                return {{}, "--block needs a size in samples"};

            const auto& text = args[++i];
            const auto size = parseBlockSize (text);

            if (! size.has_value())
                return {{}, "--block needs a whole number of samples of at least 1, got '" + shown (text) + "'"};

            options.blockSize = *size;
        }
        else if (arg == "--plot")
        {
            if (! hasValue)
                return {{}, "--plot needs a FILE.png"};

            options.plotPath = args[++i];

            if (! options.plotPath.endsWithIgnoreCase (".png"))
                return {{}, "--plot writes a PNG image: give a file name ending in .png, got '" + shown (options.plotPath) + "'"};
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return {{}, "unknown option '" + shown (arg) + "' (see --help)"};
        }
        else
        {
            positional.add (arg);
        }
    }

    // --help and --version skip the positional rules, but an unknown option or malformed value
    // earlier has already refused, since the loop returns first.
    if (options.help || options.version)
        return parsed;

    if (options.apply && ! options.assist)
        return {{}, "--apply renders with the ASSIST proposal: use it with --assist"};

    // ASSIST without --apply takes exactly one non-empty INPUT and no plot; OUTPUT stays empty.
    if (options.assist && ! options.apply)
    {
        if (positional.size() != 1)
            return {{}, positional.isEmpty() ? "--assist needs INPUT" : "--assist takes INPUT only (add --apply to render to OUTPUT)"};

        if (positional[0].isEmpty())
            return {{}, "INPUT must not be empty"};

        if (options.plotPath.isNotEmpty())
            return {{}, "--plot draws a render: add --apply and OUTPUT"};

        options.inputPath = positional[0];
        return parsed;
    }

    // From here --assist implies --apply, which needs both paths; a single path falls through to
    // the next check.
    if (options.assist && positional.isEmpty())
        return {{}, "--assist --apply needs INPUT and OUTPUT"};

    // Zero positionals leave both paths empty, which isDemo reads as the demo.
    if (positional.size() == 1)
        return {{}, "give both INPUT and OUTPUT, or neither to render the built-in demo"};

    if (positional.size() > 2)
        return {{}, "too many arguments: '" + shown (positional[2]) + "' (only INPUT and OUTPUT are positional)"};

    if (positional.size() == 2)
    {
        if (positional[0].isEmpty() || positional[1].isEmpty())
            return {{}, "INPUT and OUTPUT must not be empty"};

        options.inputPath = positional[0];
        options.outputPath = positional[1];
    }

    return parsed;
}

juce::String usageText()
{
    return "usage: varello-render [options] [INPUT OUTPUT]\n"
           "       varello-render --assist [--apply] [options] INPUT [OUTPUT]\n"
           "Renders an audio file through VARELLO as a host renders it offline.\n"
           "Without INPUT and OUTPUT it renders a built-in demo into the current folder.\n"
           "\n"
           "  --assist         run ASSIST over INPUT (its first 10 s) and print the proposed\n"
           "                   inputGain, peakReduction and outputGain; uses the --set values\n"
           "                   of inputGain, vuRef, assistDepth, mode and mixWetDry\n"
           "  --apply          with --assist: also render INPUT to OUTPUT with the proposal\n"
           "  --set ID=VALUE   parameter by its ID, plain value as a host shows it\n"
           "                   (dB, 0..100, choice index, 0/1); repeatable\n"
           "  --realtime       use the live oversampling choice (default: offline, so osRender applies)\n"
           "  --block N        host block size (default 512)\n"
           "  --json           print the summary (with --assist: the proposal) as one JSON\n"
           "                   object on stdout\n"
           "  --plot FILE.png  draw input level, output level and gain reduction over time\n"
           "  --force          overwrite OUTPUT if it exists\n"
           "  --version        print the version and exit\n"
           "\n"
           "Formats: WAV, AIFF, FLAC, Ogg Vorbis (chosen by file extension).\n"
           "Parameter IDs: inputGain peakReduction outputGain mode mixWetDry vuRef assistDepth\n"
           "               osLive osRender osGlobal helpTooltips\n";
}
} // namespace tb::render
