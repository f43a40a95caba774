/*
 * Draws a LevelTrack as a fixed-size chart and saves it as PNG. drawPlot lays out a level panel
 * above a gain-reduction panel. columnsFor reduces the track's windows to one Column per pixel of
 * plot width. drawPlot then draws grids, a time axis, the curves and the legends in that order, so
 * the curves sit over the grid. The depth of the gain-reduction panel follows the deepest
 * reduction found, and writePng encodes the finished image to a file.
 */
#include "Plot.h"

#include <cmath>

namespace tb::render
{
namespace
{
    constexpr int kWidth = 1200;
    constexpr int kHeight = 640;
    constexpr float kLeft = 72.0f;
    constexpr float kRight = 24.0f;
    constexpr float kTop = 48.0f;
    constexpr float kBottom = 40.0f;
    constexpr float kPanelGap = 36.0f;
    constexpr float kCurveInset = 6.0f; // keeps a curve on a panel's top or bottom line fully visible
    constexpr float kLevelShare = 0.6f; // of the height both panels share
    constexpr float kLevelFloorDb = -60.0f;
    constexpr float kMinGrSpanDb = 6.0f;
    constexpr float kMaxGrSpanDb = 40.0f;

    const juce::Colour background{0xff16161a};
    const juce::Colour panel{0xff1f1f25};
    const juce::Colour grid{0xff34343d};
    const juce::Colour text{0xffc9c9d2};
    const juce::Colour inputColour{0xff9a9aa8};
    const juce::Colour outputColour{0xffd4537e};
    const juce::Colour grColour{0xffed93b1};

    struct Column
    {
        float inDb = kLevelFloorDb;
        float outDb = kLevelFloorDb;
        float grDb = 0.0f;
    };

    // One value per pixel column: levels as the mean square of the windows under it, gain
    // reduction as the deepest of them, so short peaks stay visible in long files.
    std::vector<Column> columnsFor (const LevelTrack& track, int numColumns)
    {
        const auto& windows = track.windows();
        std::vector<Column> columns ((size_t) numColumns);

        if (windows.empty())
            return columns;

        const auto numWindows = windows.size();

        for (int x = 0; x < numColumns; ++x)
        {
            // Windows map to columns in proportion. With fewer windows than columns, last is
            // raised to first + 1, so each column repeats a window instead of going empty: with
            // 100 windows over 1104 columns, column 11 takes window 0 alone.
            const auto first = (size_t) x * numWindows / (size_t) numColumns;
            const auto last = juce::jmax (first + 1, (size_t) (x + 1) * numWindows / (size_t) numColumns);
            double inSum = 0.0, outSum = 0.0;
            juce::int64 inCount = 0, outCount = 0;
            // Starting at 0 means a positive gain reduction never shows; the column keeps only the
            // most negative value.
            float deepest = 0.0f;

            for (auto i = first; i < last && i < numWindows; ++i)
            {
                inSum += windows[i].inSumSquares;
                outSum += windows[i].outSumSquares;
                inCount += windows[i].inCount;
                outCount += windows[i].outCount;
                deepest = juce::jmin (deepest, windows[i].grDb);
            }

            auto& column = columns[(size_t) x];
            // Dividing summed squares by summed counts weights each window by its samples,
            // matching LevelTrack's own means.
            column.inDb = (float) powerToDb (inCount > 0 ? inSum / (double) inCount : 0.0);
            column.outDb = (float) powerToDb (outCount > 0 ? outSum / (double) outCount : 0.0);
            column.grDb = deepest;
        }

        return columns;
    }

    double niceTimeStep (double seconds)
    {
        // Picks the first step that splits the duration into at most 12 intervals. An 8 s render
        // gets 1 s ticks, since 0.5 s would give 16.
        for (auto step : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
            if (seconds / step <= 12.0)
                return step;

        return 1800.0;
    }

    juce::String timeLabel (double t, double step)
    {
        // Minute steps print minutes and seconds, so 125 s reads 2:05.
        if (step >= 60.0)
            return juce::String ((int) (t / 60.0)) + ":" + juce::String ((int) std::fmod (t, 60.0)).paddedLeft ('0', 2);

        // Decimals follow the step: two below 0.1 s, one below 1 s, none otherwise.
        return juce::String (t, step < 0.1 ? 2 : (step < 1.0 ? 1 : 0)) + " s";
    }

    void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float topDb, float bottomDb, float gridStepDb, const juce::String& unit)
    {
        g.setColour (panel);
        g.fillRect (area);

        g.setFont (juce::FontOptions (12.0f));
        const auto inner = area.reduced (0.0f, kCurveInset);

        // The 0.01 dB slack keeps the bottom line despite float rounding in the repeated
        // subtraction.
        for (auto db = topDb; db >= bottomDb - 0.01f; db -= gridStepDb)
        {
            // Grid lines map into the inset area, the same mapping linePath uses, so labels and
            // curves agree.
            const auto y = juce::jmap (db, topDb, bottomDb, inner.getY(), inner.getBottom());
            g.setColour (grid);
            g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
            g.setColour (text);
            g.drawText (juce::String (juce::roundToInt (db)) + " " + unit,
                        juce::Rectangle<float> (0.0f, y - 8.0f, area.getX() - 8.0f, 16.0f),
                        juce::Justification::centredRight);
        }
    }

    void drawTimeAxis (juce::Graphics& g, juce::Rectangle<float> levels, juce::Rectangle<float> gr, double seconds)
    {
        if (seconds <= 0.0)
            return;

        const auto step = niceTimeStep (seconds);
        g.setFont (juce::FontOptions (12.0f));

        // The tiny tolerance lets the last tick land on the exact end when the steps add up to it.
        for (double t = 0.0; t <= seconds + 1e-9; t += step)
        {
            const auto x = juce::jmap ((float) (t / seconds), gr.getX(), gr.getRight());
            g.setColour (grid);
            g.drawVerticalLine (juce::roundToInt (x), levels.getY(), levels.getBottom());
            g.drawVerticalLine (juce::roundToInt (x), gr.getY(), gr.getBottom());
            g.setColour (text);
            g.drawText (timeLabel (t, step), juce::Rectangle<float> (x - 40.0f, gr.getBottom() + 6.0f, 80.0f, 16.0f), juce::Justification::centred);
        }
    }

    // Along the top or the bottom edge of a panel, right-aligned.
    void drawLegend (juce::Graphics& g, juce::Rectangle<float> area, bool atBottom, std::initializer_list<std::pair<juce::String, juce::Colour>> entries)
    {
        g.setFont (juce::FontOptions (13.0f));
        auto x = area.getRight() - 12.0f;
        area = area.withY (atBottom ? area.getBottom() - 30.0f : area.getY() + 2.0f).withHeight (30.0f);

        // Entries are placed right to left from the panel's right edge, walking the list backwards
        // so they read in order. Each label's width is estimated at 8 px per character.
        for (auto it = std::rbegin (entries); it != std::rend (entries); ++it)
        {
            const auto labelWidth = 8.0f * (float) it->first.length();
            x -= labelWidth;
            g.setColour (text);
            g.drawText (it->first, juce::Rectangle<float> (x, area.getY() + 6.0f, labelWidth, 16.0f), juce::Justification::centredLeft);
            x -= 26.0f;
            g.setColour (it->second);
            g.fillRect (x, area.getY() + 13.0f, 18.0f, 3.0f);
            x -= 16.0f;
        }
    }

    juce::Path linePath (const std::vector<Column>& columns, juce::Rectangle<float> area, float topDb, float bottomDb, float Column::*member)
    {
        juce::Path path;
        const auto inner = area.reduced (0.0f, kCurveInset);

        for (size_t x = 0; x < columns.size(); ++x)
        {
            // Values outside the panel's range are pinned to its edge, and each point sits at the
            // centre of its pixel column.
            const auto db = juce::jlimit (bottomDb, topDb, columns[x].*member);
            const auto px = inner.getX() + (float) x + 0.5f;
            const auto py = juce::jmap (db, topDb, bottomDb, inner.getY(), inner.getBottom());

            if (x == 0)
                path.startNewSubPath (px, py);
            else
                path.lineTo (px, py);
        }

        return path;
    }
} // namespace

juce::Image drawPlot (const LevelTrack& track, double sampleRate, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    // With these constants the panels share 516 px of height, 309.6 px for levels and 206.4 px for
    // gain reduction, across 1104 columns.
    const auto plotHeight = (float) kHeight - kTop - kBottom - kPanelGap;
    const auto plotWidth = (float) kWidth - kLeft - kRight;
    const juce::Rectangle<float> levels (kLeft, kTop, plotWidth, plotHeight * kLevelShare);
    const juce::Rectangle<float> gr (kLeft, levels.getBottom() + kPanelGap, plotWidth, plotHeight * (1.0f - kLevelShare));

    const auto columns = columnsFor (track, (int) plotWidth);
    float deepest = 0.0f;

    for (const auto& column : columns)
        deepest = juce::jmin (deepest, column.grDb);

    // The span rounds the deepest reduction up to a multiple of 3 dB and keeps it between 6 and 40
    // dB: a 7.2 dB dip gives a 9 dB panel.
    const auto grSpan = juce::jlimit (kMinGrSpanDb, kMaxGrSpanDb, 3.0f * std::ceil (-deepest / 3.0f));
    // The duration counts whole windows, so it can run past the input by up to one window.
    const auto seconds = sampleRate > 0.0 ? (double) track.windows().size() * track.windowSamples() / sampleRate : 0.0;

    g.setColour (text);
    g.setFont (juce::FontOptions (16.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (kLeft, 12.0f, plotWidth, 22.0f), juce::Justification::centredLeft);

    drawPanel (g, levels, 0.0f, kLevelFloorDb, 10.0f, "dB");
    // Spans over 12 dB get 6 dB grid steps; smaller spans get 3 dB steps.
    drawPanel (g, gr, 0.0f, -grSpan, grSpan > 12.0f ? 6.0f : 3.0f, "dB");
    drawTimeAxis (g, levels, gr, seconds);

    g.setColour (inputColour);
    g.strokePath (linePath (columns, levels, 0.0f, kLevelFloorDb, &Column::inDb), juce::PathStrokeType (1.5f));
    g.setColour (outputColour);
    g.strokePath (linePath (columns, levels, 0.0f, kLevelFloorDb, &Column::outDb), juce::PathStrokeType (1.5f));

    auto grLine = linePath (columns, gr, 0.0f, -grSpan, &Column::grDb);
    const auto zeroDbY = gr.getY() + kCurveInset;
    auto grFill = grLine;
    // Closing the curve back along the 0 dB line, the top of the inset area, shades the region
    // between no reduction and the curve.
    grFill.lineTo (gr.getX() + (float) columns.size(), zeroDbY);
    grFill.lineTo (gr.getX(), zeroDbY);
    grFill.closeSubPath();
    g.setColour (grColour.withAlpha (0.25f));
    g.fillPath (grFill);
    g.setColour (grColour);
    g.strokePath (grLine, juce::PathStrokeType (1.5f));

    drawLegend (g, levels, false, {{"input level", inputColour}, {"output level", outputColour}});
    drawLegend (g, gr, true, {{"gain reduction", grColour}});

    return image;
}

juce::String writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to an existing file, so an old plot is deleted first.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return "cannot write the plot: " + file.getFullPathName();

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        return "cannot encode the plot as PNG: " + file.getFullPathName();

    return {};
}
} // namespace tb::render
