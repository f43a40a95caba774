#include "HostedScale.h"

#include "Checks.h"
#include "HostedEditor.h"
#include "HostedSupport.h"
#include "ScreenLook.h"

#include <cmath>

namespace tb::e2e::hosted
{
namespace
{
    constexpr int kPageWidth = 1024;
    constexpr int kPageHeight = 512;

    // The editor's area shrunk back to the page's size may differ from the page at scale 1 by this
    // much: the mean of every channel's absolute difference, 0 to 1. Text and curves drawn larger
    // and shrunk are not the pixels drawn at 1 (0.006 seen at 2 and 1.5); a page drawn only in a
    // quarter of its window differs by 0.14.
    constexpr double kTolerance = 0.03;

    // The ASSIST button, in the page's CSS pixels. Pressed, it reads LISTENING… and pulses.
    const juce::Rectangle<float> kAssistButton{437.0f, 459.5f, 120.0f, 40.0f};
    constexpr int kButtonChangePixels = 200;

    // The page settles (the splash gone, the first syncs in) before its look is compared.
    constexpr int kSettleMs = 1500;

    double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return 1.0;

        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
        double sum = 0.0;

        for (int y = 0; y < pa.height; ++y)
            for (int x = 0; x < pa.width; ++x)
            {
                const auto ca = pa.getPixelColour (x, y);
                const auto cb = pb.getPixelColour (x, y);
                sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue());
            }

        return sum / (3.0 * 255.0 * pa.width * pa.height);
    }

    // The capture shrunk to the page's size by averaging, as a screen's pixels are.
    juce::Image shrunk (const juce::Image& capture)
    {
        if (! capture.isValid())
            return {};

        juce::Image out (juce::Image::RGB, kPageWidth, kPageHeight, false);
        const juce::Image::BitmapData in (capture, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
        const double sx = static_cast<double> (in.width) / kPageWidth;
        const double sy = static_cast<double> (in.height) / kPageHeight;

        for (int y = 0; y < kPageHeight; ++y)
            for (int x = 0; x < kPageWidth; ++x)
            {
                const int x0 = static_cast<int> (x * sx), x1 = std::max (x0 + 1, static_cast<int> ((x + 1) * sx));
                const int y0 = static_cast<int> (y * sy), y1 = std::max (y0 + 1, static_cast<int> ((y + 1) * sy));
                int r = 0, g = 0, b = 0, n = 0;

                for (int v = y0; v < y1 && v < in.height; ++v)
                    for (int u = x0; u < x1 && u < in.width; ++u)
                    {
                        const auto c = in.getPixelColour (u, v);
                        r += c.getRed();
                        g += c.getGreen();
                        b += c.getBlue();
                        ++n;
                    }

                if (n > 0)
                    to.setPixelColour (x, y, juce::Colour (static_cast<juce::uint8> (r / n), static_cast<juce::uint8> (g / n), static_cast<juce::uint8> (b / n)));
            }

        return out;
    }

    bool clickAt (juce::Point<int> p)
    {
        juce::ChildProcess xdotool;
        return xdotool.start (juce::StringArray{"xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "1"})
            && xdotool.waitForProcessToFinish (10000) && xdotool.getExitCode() == 0;
    }

    class ScaleTable
    {
    public:
        explicit ScaleTable (juce::File shots) : screenshots (std::move (shots)) {}

        int run()
        {
            if (! checks.check ("the screen can be read", screen.isOpen(), "no X display"))
                return 1;

            runFormat ("VST3", VARELLO_VST3_BUNDLE);
            runFormat ("LV2", VARELLO_LV2_BUNDLE);

            checks.printTally();
            return checks.failed() == 0 ? 0 : 1;
        }

    private:
        void runFormat (const juce::String& formatName, const char* bundle)
        {
            format = formatName;
            std::unique_ptr<HostedEditor> plugin;
            juce::String error;
            onMessageThread ([&]
                             { plugin = HostedEditor::load (format, juce::File (bundle), error); });

            if (check ("loads", plugin != nullptr, error))
            {
                reference = {};
                row (*plugin, 1.0f, 1.0f);
                row (*plugin, 2.0f, 2.0f);
                row (*plugin, 1.5f, 1.5f);

                // Not for the LV2: when JUCE's LV2 hosting changes ui:scaleFactor while the editor
                // is open, it now and then (4 tries in 6 here) leaves one of the X windows it nests
                // the editor in at the old size. The plug-in's window and the page have the new
                // size and are drawn whole, but the host's window clips them to the old size's part.
                if (format == "VST3")
                    row (*plugin, 1.0f, 2.0f);
            }

            onMessageThread ([&]
                             { plugin.reset(); });
        }

        // Opens the editor at `openedAt`, then sets `shownAt` while it is open.
        void row (HostedEditor& plugin, float openedAt, float shownAt)
        {
            const auto name = openedAt == shownAt ? "scale " + juce::String (shownAt)
                                                  : "scale " + juce::String (openedAt) + " changed to " + juce::String (shownAt) + " while open";
            const auto file = format + "-" + name.replaceCharacter (' ', '-') + ".png";

            onMessageThread ([&]
                             {
                                 plugin.makeEditorOffScreen();
                                 plugin.setEditorScale (openedAt);
                                 plugin.showEditorInWindow(); });

            const auto expected = juce::Rectangle<int> (juce::roundToInt (kPageWidth * shownAt), juce::roundToInt (kPageHeight * shownAt));
            juce::Rectangle<int> area;
            const auto areaOf = [&]
            {
                onMessageThread ([&]
                                 { area = plugin.editorOnScreen(); });
                return area;
            };

            ScreenLook look;
            juce::Image capture;
            bool shown = screen.waitFor (areaOf(), ScreenLook::Shows::page, kPageLimitSeconds, kCapturePauseMs, look, capture);

            if (openedAt != shownAt)
            {
                onMessageThread ([&]
                                 { plugin.setEditorScale (shownAt); });
            }

            const bool sized = waitUntil ([&]
                                          { return areaOf().getWidth() == expected.getWidth() && area.getHeight() == expected.getHeight(); },
                                          kPageLimitSeconds,
                                          50);
            check (name + ": the editor is " + juce::String (expected.getWidth()) + " x " + juce::String (expected.getHeight()), sized,
                   "it is " + area.toString());

            juce::Thread::sleep (kSettleMs);
            shown = shown && screen.waitFor (areaOf(), ScreenLook::Shows::page, kPageLimitSeconds, kCapturePauseMs, look, capture);
            check (name + ": the page shows", shown, look.describe());
            savePng (capture, screenshots.getChildFile (file));

            const auto page = shrunk (capture);
            if (! reference.isValid())
            {
                reference = page;
            }
            else
            {
                const auto difference = meanDifference (page, reference);
                check (name + ": the editor's area shrunk to 1024 x 512 matches the page at scale 1 (difference "
                           + juce::String (difference, 4) + ", at most " + juce::String (kTolerance) + ")",
                       difference <= kTolerance,
                       "see " + screenshots.getChildFile (file).getFullPathName());
            }

            // A click where ASSIST is drawn presses it: the button reads LISTENING… and pulses.
            const auto button = (kAssistButton * shownAt).getSmallestIntegerContainer() + area.getPosition();
            const auto before = screen.capture (button);
            const bool clicked = clickAt (button.getCentre());
            const bool pressed = waitUntil ([&]
                                            {
                                                const auto now = screen.capture (button);
                                                return before.isValid() && now.isValid() && pixelsChanged (before, now) >= kButtonChangePixels; },
                                            kPageLimitSeconds,
                                            50);
            check (name + ": a click on ASSIST where it is drawn presses it", clicked && pressed,
                   clicked ? "the button did not change" : "xdotool failed");

            onMessageThread ([&]
                             { plugin.closeEditor(); });
        }

        bool check (const juce::String& what, bool ok, const juce::String& detail = {}) { return checks.check (format + ": " + what, ok, detail); }

        const juce::File screenshots;
        ScreenReader screen;
        Checks checks;
        juce::String format;
        juce::Image reference;
    };
} // namespace

int runScaleTable (const juce::File& screenshots)
{
    screenshots.createDirectory();
    return ScaleTable (screenshots).run();
}
} // namespace tb::e2e::hosted
