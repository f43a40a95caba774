// Cross-process adoption delay of the GLOBAL link: this program publishes 20 times through a
// scratch store and a copy of itself, started as a second process, reports when its link adopted
// each serial. Prints the median and the worst delay from publication to adoption (the goal is a
// worst case within 300 ms with the 250 ms polling interval), and what a publication costs.
//
// Both processes stamp times with std::chrono::steady_clock, which is the system-wide monotonic
// clock on Linux and macOS, so stamps from the two processes compare directly. The follower
// notices an adoption within about a millisecond of its link's timer tick.
#include "oversampling/FileSharedStore.h"
#include "oversampling/OsGlobalLink.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kPublications = 20;
constexpr int kFollowerLimitMs = 60000;

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
}

// The second process: prints "adopted SERIAL NS" whenever its link takes a new serial.
class Follower : private juce::Timer
{
public:
    Follower (tb::OsGlobalLink& linkToWatch, int adoptionsWanted)
        : link (linkToWatch)
        , wanted (adoptionsWanted)
        , seenGeneration (link.generation.load())
    {
        startTimer (1);
    }

private:
    void timerCallback() override
    {
        const int generation = link.generation.load();
        if (generation != seenGeneration)
        {
            seenGeneration = generation;
            std::printf ("adopted %d %lld\n", link.serial(), nowNs());
            std::fflush (stdout);
            ++adoptions;
        }
        if (adoptions >= wanted || Clock::now() >= deadline)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    tb::OsGlobalLink& link;
    const int wanted;
    int seenGeneration;
    int adoptions = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds (kFollowerLimitMs);
};

int follow (const juce::File& folder, int adoptionsWanted)
{
    tb::OsRack::SharedPair pair;
    tb::OsGlobalLink link (std::make_unique<tb::FileSharedStore> (folder), pair);
    Follower follower (link, adoptionsWanted);
    folder.getChildFile ("follower.ready").create();
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    const auto index = static_cast<size_t> (p * static_cast<double> (values.size() - 1) + 0.5);
    return values[index];
}

int lead()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varello-link-bench-" + juce::Uuid().toString());
    folder.createDirectory();

    juce::ChildProcess follower;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! follower.start (juce::StringArray{self, "--follow", folder.getFullPathName(), juce::String (kPublications)}))
    {
        std::fprintf (stderr, "could not start the second process\n");
        return 1;
    }
    while (! folder.getChildFile ("follower.ready").exists())
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    tb::OsRack::SharedPair pair;
    tb::OsGlobalLink link (std::make_unique<tb::FileSharedStore> (folder), pair);
    std::mt19937 rng (11);
    // Spaced more than one polling interval apart, at varying phases of the follower's timer.
    std::uniform_int_distribution<int> pauseMs (300, 550);
    std::map<int, long long> publishedNs;
    std::vector<double> publishCostMs;

    for (int i = 0; i < kPublications; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs (rng)));
        const auto start = nowNs();
        link.publish (i % 5, (i + 3) % 8);
        const auto end = nowNs();
        publishedNs[link.serial()] = start;
        publishCostMs.push_back (static_cast<double> (end - start) * 1e-6);
    }

    follower.waitForProcessToFinish (kFollowerLimitMs);
    const auto lines = juce::StringArray::fromLines (follower.readAllProcessOutput());
    folder.deleteRecursively();

    std::vector<double> delaysMs;
    for (const auto& text : lines)
    {
        const auto words = juce::StringArray::fromTokens (text, false);
        if (words.size() != 3 || words[0] != "adopted")
            continue;
        const auto found = publishedNs.find (words[1].getIntValue());
        if (found != publishedNs.end())
            delaysMs.push_back (static_cast<double> (words[2].getLargeIntValue() - found->second) * 1e-6);
    }

    std::printf ("GLOBAL link, cross-process adoption (polling every %d ms), %d publications\n",
                 tb::OsGlobalLink::kPollIntervalMs,
                 kPublications);
    if (delaysMs.empty())
    {
        std::printf ("  no publication was adopted\n");
        return 1;
    }
    std::printf ("  adopted:            %zu of %d\n", delaysMs.size(), kPublications);
    std::printf ("  delay median:       %.1f ms\n", percentile (delaysMs, 0.5));
    std::printf ("  delay worst:        %.1f ms (goal <= 300 ms)\n", *std::max_element (delaysMs.begin(), delaysMs.end()));
    std::printf ("  publish cost median: %.2f ms, worst %.2f ms (lock, read, write, rename)\n",
                 percentile (publishCostMs, 0.5),
                 *std::max_element (publishCostMs.begin(), publishCostMs.end()));
    return static_cast<int> (delaysMs.size()) == kPublications ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    if (argc == 4 && juce::String (argv[1]) == "--follow")
        return follow (juce::File (juce::String (argv[2])), juce::String (argv[3]).getIntValue());
    return lead();
}
