/*
 * Drives and inspects the X display by running xdotool and ImageMagick's import as child
 * processes, through one helper that waits at most 20 seconds and reports failures on stderr.
 * Clicks, focus and window mapping go through xdotool with --sync, and captures go through import.
 * capturePage pairs an editor-sized capture with brightnessOf, so that looksLikeAPage can tell a
 * painted page from a blank view. screenToolsProblem reports a missing display or tool up front;
 * the other calls only return false or 0 on such a failure.
 */
#include "Screen.h"

#include "editor/WebUiEditor.h"

#include <cstdio>

namespace tb::e2e
{
namespace
{
    constexpr int kToolLimitMs = 20000;

    // Runs a tool to its end; its standard output goes to `output` where one is given.
    bool run (const juce::StringArray& command, juce::String* output = nullptr)
    {
        juce::ChildProcess process;

        // When no output is wanted, standard error is captured instead, so the failure message
        // below can quote it.
        if (! process.start (command, output != nullptr ? juce::ChildProcess::wantStdOut : juce::ChildProcess::wantStdErr))
            return false;

        if (output != nullptr)
            *output = process.readAllProcessOutput();

        // A tool that hangs is killed after the limit rather than blocking the test.
        if (! process.waitForProcessToFinish (kToolLimitMs))
        {
            process.kill();
            std::fprintf (stderr, "%s did not finish\n", command[0].toRawUTF8());
            return false;
        }

        if (process.getExitCode() != 0)
        {
            std::fprintf (stderr, "%s failed: %s\n", command[0].toRawUTF8(), process.readAllProcessOutput().trim().toRawUTF8());
            return false;
        }

        return true;
    }

    bool onPath (const juce::String& tool)
    {
        // Only checks that a file of that name exists in a PATH directory; it does not check that
        // the file can be executed.
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (juce::File (dir).getChildFile (tool).existsAsFile())
                return true;

        return false;
    }
} // namespace

juce::String screenToolsProblem()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "no X display (DISPLAY is not set; run under xvfb-run)";

    // Returns the first missing tool only; "import" is ImageMagick's screen capture command.
    for (const auto* tool : {"xdotool", "import"})
        if (! onPath (tool))
            return juce::String (tool) + " is not installed (Debian packages xdotool and imagemagick)";

    return {};
}

bool clickAt (int x, int y)
{
    // --sync makes xdotool wait until the pointer has arrived before it clicks.
    return run ({"xdotool", "mousemove", "--sync", juce::String (x), juce::String (y), "click", "1"});
}

bool giveKeyboardFocusTo (unsigned long window)
{
    return run ({"xdotool", "windowfocus", "--sync", juce::String (window)});
}

bool setWindowMapped (unsigned long window, bool mapped)
{
    return run ({"xdotool", mapped ? "windowmap" : "windowunmap", "--sync", juce::String (window)});
}

unsigned long keyboardFocusWindow()
{
    juce::String output;
    // xdotool prints the window id in decimal. A failed run or unreadable output gives 0.
    return run ({"xdotool", "getwindowfocus"}, &output) ? static_cast<unsigned long> (output.trim().getLargeIntValue()) : 0;
}

bool saveScreenArea (const juce::File& png, int x, int y, int width, int height)
{
    png.getParentDirectory().createDirectory();
    // ImageMagick geometry WxH+X+Y: 800 by 600 at (10, 20) gives "800x600+10+20". +repage drops
    // the crop offset, so the PNG starts at 0,0.
    const auto area = juce::String (width) + "x" + juce::String (height) + "+" + juce::String (x) + "+" + juce::String (y);
    return run ({"import", "-window", "root", "-crop", area, "+repage", png.getFullPathName()});
}
Brightness brightnessOf (const juce::File& png)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    Brightness b;

    if (! image.isValid())
        return b;

    const auto level = [] (juce::Colour c)
    { return juce::roundToInt (c.getPerceivedBrightness() * 255.0f); };
    // Pixel (2, 2) stands for the corner, a little inside the edge.
    b.corner = level (image.getPixelAt (2, 2));

    // Samples every second pixel on both axes, a quarter of the image, which is enough to find
    // bright text.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            b.brightest = juce::jmax (b.brightest, level (image.getPixelAt (x, y)));

    return b;
}
bool clickOnPage (juce::Point<int> pageOrigin, juce::Rectangle<float> box)
{
    if (box.isEmpty())
        return false;

    // The box centre is rounded, then moved by the origin. A box (100, 40, 20, 10) has its centre
    // at (110, 45); with the origin at (300, 200), the click lands at (410, 245).
    const auto centre = box.getCentre().roundToInt() + pageOrigin;
    return clickAt (centre.x, centre.y);
}

bool PageCapture::looksLikeAPage() const
{
    // Brightness (0 to 255) of the pages' dark grounds and of their light text, as captured.
    constexpr int kDarkGround = 64;
    constexpr int kLightText = 160;
    // The corner >= 0 test rejects a capture that could not be read (-1). A plain white view fails
    // because its corner is near 255.
    return saved && brightness.corner >= 0 && brightness.corner < kDarkGround && brightness.brightest > kLightText;
}

juce::String PageCapture::describe() const
{
    return "top-left brightness " + juce::String (brightness.corner) + ", brightest " + juce::String (brightness.brightest) + " of 255";
}

PageCapture capturePage (const juce::File& png, juce::Point<int> pageOrigin)
{
    PageCapture capture;
    // The area is always the editor's fixed size, whatever page is shown.
    capture.saved = saveScreenArea (png, pageOrigin.x, pageOrigin.y, WebUiEditor::kWidth, WebUiEditor::kHeight);

    // Brightness is read only from a saved file; otherwise it stays at -1.
    if (capture.saved)
        capture.brightness = brightnessOf (png);

    return capture;
}

} // namespace tb::e2e
