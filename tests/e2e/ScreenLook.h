#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tb::e2e
{
// What an area of the screen shows, told apart by colour alone: a host holding the plug-in only
// as a window of its own has no other way to see its pages.
struct ScreenLook
{
    enum class Shows
    {
        nothing, // no capture, or neither page (the host's black, a blank view)
        splash,  // the splash: a near-black stage, the grey card, the pink half of the wordmark
        page     // the editor page: its grey surface and the solid pink ASSIST button
    };

    bool captured = false;
    // Shares of the sampled pixels, 0 to 1.
    double surface = 0.0; // the editor page's ground, #2d2d2d
    double nearBlack = 0.0;
    double pink = 0.0; // the accent, #D4537E
    double cardGrey = 0.0;
    double nearWhite = 0.0;

    Shows shows() const;
    juce::String describe() const;

    // One word for a record of what the screen showed over time: "splash", "page", "black"
    // (the host's ground, or a window not drawn yet), "white" (a web view with no page yet) or
    // "other".
    juce::String brief() const;
};

ScreenLook lookOf (const juce::Image& capture);

const char* nameOf (ScreenLook::Shows shows);

// Pixels of two captures of one area that differ clearly (more than rounding or dithering);
// the whole area when the captures differ in size or failed.
int pixelsChanged (const juce::Image& a, const juce::Image& b);

// Writes `image` as a PNG file, replacing any file there; nothing for an invalid image.
void savePng (const juce::Image& image, const juce::File& file);

// Reads the screen on an X connection of its own. One thread at a time.
class ScreenReader
{
public:
    ScreenReader();
    ~ScreenReader();

    bool isOpen() const noexcept { return display != nullptr; }

    // The X connection, so that the X error log can tell its errors from a plug-in's.
    void* connection() const noexcept { return display; }

    // The screen's pixels in `area`; an invalid image when the capture failed.
    juce::Image capture (juce::Rectangle<int> area);

    // What `area` shows now; the capture goes to `keep` when one is given.
    ScreenLook look (juce::Rectangle<int> area, juce::Image* keep = nullptr);

    // Reads `area` every `pauseMs` until it shows `wanted` or `limitSeconds` have passed; `last`
    // gets the last look and `lastImage` its capture.
    bool waitFor (juce::Rectangle<int> area, ScreenLook::Shows wanted, double limitSeconds, int pauseMs, ScreenLook& last, juce::Image& lastImage);

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScreenReader)
};
} // namespace tb::e2e
