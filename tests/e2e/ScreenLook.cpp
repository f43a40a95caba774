#include "ScreenLook.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace tb::e2e
{
namespace
{
    // Per channel, how far a captured pixel may be from a colour of the pages and still count as
    // it (antialiasing, gradients and the scrim move the values a little).
    constexpr int kTolerance = 12;
    constexpr int kNearBlackMax = 24;
    constexpr int kNearWhiteMin = 232;
    constexpr double kMostly = 0.95;

    bool near (juce::Colour c, int r, int g, int b, int tolerance = kTolerance)
    {
        return std::abs (c.getRed() - r) <= tolerance && std::abs (c.getGreen() - g) <= tolerance
            && std::abs (c.getBlue() - b) <= tolerance;
    }

    // Shares that decide (see shows()): the page's ground covers most of its 1024 x 512 area and
    // its ASSIST button alone is 120 x 40 pixels of solid pink; the splash's stage is near black
    // around a 704 x 352 card, whose panel is lighter than the stage, and only its wordmark is pink.
    constexpr double kPageSurfaceMin = 0.30;
    constexpr double kPagePinkMin = 0.006;
    constexpr double kSplashNearBlackMin = 0.40;
    constexpr double kSplashCardMin = 0.05;
    constexpr double kSplashPinkMin = 0.0005;
    constexpr double kSplashSurfaceMax = 0.10;

    // The splash card's panel shades between its gradient's ends (#1e1e1e down to #0a0a0a is
    // mostly above the near-black limit only at its top; the card's frame #3f3f3f to #1b1b1b).
    bool cardShade (juce::Colour c)
    {
        const int v = c.getRed();
        return near (c, v, v, v, 3) && v > kNearBlackMax && v < 70;
    }
} // namespace

ScreenLook::Shows ScreenLook::shows() const
{
    if (! captured)
        return Shows::nothing;

    if (surface >= kPageSurfaceMin && pink >= kPagePinkMin)
        return Shows::page;

    if (nearBlack >= kSplashNearBlackMin && cardGrey >= kSplashCardMin && pink >= kSplashPinkMin && surface <= kSplashSurfaceMax)
        return Shows::splash;

    return Shows::nothing;
}

juce::String ScreenLook::brief() const
{
    switch (shows())
    {
        case Shows::splash:
            return "splash";
        case Shows::page:
            return "page";
        case Shows::nothing:
            break;
    }

    if (nearBlack >= kMostly)
        return "black";

    return nearWhite >= kMostly ? "white" : "other";
}

juce::String ScreenLook::describe() const
{
    if (! captured)
        return "no capture";

    const auto percent = [] (double share)
    { return juce::String (share * 100.0, 2) + " %"; };
    return juce::String (nameOf (shows())) + " (page ground " + percent (surface) + ", near black " + percent (nearBlack)
        + ", dark grey " + percent (cardGrey) + ", pink " + percent (pink) + ", near white " + percent (nearWhite) + ")";
}

const char* nameOf (ScreenLook::Shows shows)
{
    switch (shows)
    {
        case ScreenLook::Shows::splash:
            return "the splash";
        case ScreenLook::Shows::page:
            return "the editor page";
        case ScreenLook::Shows::nothing:
            break;
    }

    return "neither page";
}

ScreenLook lookOf (const juce::Image& capture)
{
    ScreenLook look;

    if (! capture.isValid())
        return look;

    const juce::Image::BitmapData pixels (capture, juce::Image::BitmapData::readOnly);
    int sampled = 0, surface = 0, nearBlack = 0, nearWhite = 0, pink = 0, card = 0;

    for (int y = 0; y < pixels.height; y += 2)
    {
        for (int x = 0; x < pixels.width; x += 2)
        {
            const auto c = pixels.getPixelColour (x, y);
            ++sampled;
            surface += near (c, 0x2d, 0x2d, 0x2d, 3) ? 1 : 0;
            pink += near (c, 0xd4, 0x53, 0x7e) ? 1 : 0;
            nearBlack += juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) <= kNearBlackMax ? 1 : 0;
            nearWhite += juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= kNearWhiteMin ? 1 : 0;
            card += cardShade (c) ? 1 : 0;
        }
    }

    look.captured = sampled > 0;
    const auto share = [sampled] (int n)
    { return static_cast<double> (n) / static_cast<double> (juce::jmax (1, sampled)); };
    look.surface = share (surface);
    look.nearBlack = share (nearBlack);
    look.pink = share (pink);
    look.cardGrey = share (card);
    look.nearWhite = share (nearWhite);
    return look;
}

int pixelsChanged (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    int changed = 0;

    for (int y = 0; y < pa.height; ++y)
        for (int x = 0; x < pa.width; ++x)
        {
            const auto ca = pa.getPixelColour (x, y);
            const auto cb = pb.getPixelColour (x, y);
            const auto apart = std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue());
            changed += apart > 24 ? 1 : 0;
        }

    return changed;
}

void savePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return;

    file.getParentDirectory().createDirectory();
    file.deleteFile();

    if (auto out = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (image, *out);
}

ScreenReader::ScreenReader()
    : display (XOpenDisplay (nullptr))
{
}

ScreenReader::~ScreenReader()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

juce::Image ScreenReader::capture (juce::Rectangle<int> area)
{
    auto* d = static_cast<Display*> (display);

    if (d == nullptr || area.isEmpty())
        return {};

    // The root window holds what the screen shows: the X server of a test display composites
    // nothing, so a window's pixels are its part of the root.
    const auto screen = DefaultScreen (d);
    area = area.getIntersection ({0, 0, DisplayWidth (d, screen), DisplayHeight (d, screen)});

    if (area.isEmpty())
        return {};

    auto* image = XGetImage (d, RootWindow (d, screen), area.getX(), area.getY(), static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    // Each mask's lowest set bit gives its channel's position; 8 bits a channel on a 24-bit display.
    const auto shiftOf = [] (unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return shift;
    };
    const int redShift = shiftOf (image->red_mask), greenShift = shiftOf (image->green_mask), blueShift = shiftOf (image->blue_mask);

    const auto channel = [] (unsigned long p, unsigned long mask, int shift)
    { return static_cast<juce::uint8> ((p & mask) >> shift); };
    // The usual layout of a 24-bit display, read straight from the rows; anything else pixel by
    // pixel through Xlib.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;

    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* row = reinterpret_cast<const juce::uint32*> (image->data + y * image->bytes_per_line);

            for (int x = 0; x < area.getWidth(); ++x)
            {
                const unsigned long p = direct ? row[x] : XGetPixel (image, x, y);
                pixels.setPixelColour (x, y, juce::Colour (channel (p, image->red_mask, redShift), channel (p, image->green_mask, greenShift), channel (p, image->blue_mask, blueShift)));
            }
        }
    }

    XDestroyImage (image);
    return result;
}
ScreenLook ScreenReader::look (juce::Rectangle<int> area, juce::Image* keep)
{
    auto image = capture (area);
    const auto l = lookOf (image);

    if (keep != nullptr)
        *keep = std::move (image);

    return l;
}

bool ScreenReader::waitFor (juce::Rectangle<int> area, ScreenLook::Shows wanted, double limitSeconds, int pauseMs, ScreenLook& last, juce::Image& lastImage)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() / 1000.0 + limitSeconds;

    for (;;)
    {
        last = look (area, &lastImage);

        if (last.shows() == wanted)
            return true;

        if (juce::Time::getMillisecondCounterHiRes() / 1000.0 > deadline)
            return false;

        juce::Thread::sleep (pauseMs);
    }
}
} // namespace tb::e2e
