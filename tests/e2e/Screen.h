#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tb::e2e
{
// The X display the program runs on, through the usual command-line tools (xdotool, ImageMagick).
// Every call blocks the calling thread, never the message thread.

// Empty when the tools and a display are there; otherwise what is missing.
juce::String screenToolsProblem();

// Moves the pointer to (x, y) on screen and presses and releases the first button there, the
// way a user's click arrives. False when xdotool failed.
bool clickAt (int x, int y);

// Gives the X keyboard focus to `window` and waits until it has it. False when xdotool failed.
bool giveKeyboardFocusTo (unsigned long window);

// The window that holds the X keyboard focus; 0 when it cannot be asked.
unsigned long keyboardFocusWindow();

// Maps or unmaps `window` from outside its program, as a host hides or shows the window that
// holds a plug-in's editor, and waits until it is done. False when xdotool failed.
bool setWindowMapped (unsigned long window, bool mapped);

// Saves the screen area (x, y, width, height) as a PNG file. False when the capture failed.
bool saveScreenArea (const juce::File& png, int x, int y, int width, int height);

// What a captured page looks like, in brightness (0 black to 255 white).
struct Brightness
{
    int corner = -1; // the top-left pixel, which both pages paint with their dark background
    int brightest = -1;
};

// Brightness of a saved capture; -1 values when it cannot be read.
Brightness brightnessOf (const juce::File& png);

// A click at the centre of `box`, given in the page's coordinates, on a page whose top-left
// corner is at `pageOrigin` on screen. False for an empty box or when xdotool failed.
bool clickOnPage (juce::Point<int> pageOrigin, juce::Rectangle<float> box);

// A capture of the editor's area with its top-left corner at `pageOrigin`.
struct PageCapture
{
    bool saved = false;
    Brightness brightness;

    // Both pages are light text on a dark ground; a view that covers them without a page of
    // its own is plain white.
    bool looksLikeAPage() const;
    juce::String describe() const;
};

PageCapture capturePage (const juce::File& png, juce::Point<int> pageOrigin);
} // namespace tb::e2e
