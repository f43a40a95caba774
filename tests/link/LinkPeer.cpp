// A second process of the same user for the link tests: a GLOBAL link of its own on the store
// folder it is given.
//
//   varello-link-peer publish STORE LIVE RENDER
//       publishes the pair; prints "published SERIAL".
//   varello-link-peer follow STORE SIGNALS TIMEOUT_MS
//       creates SIGNALS/follow.ready once its link exists, then waits for the link to adopt a
//       publication; prints "adopted LIVE RENDER SERIAL", or "timeout" and exits with 1.
//   varello-link-peer race STORE SIGNALS NAME LIVE RENDER TIMEOUT_MS
//       creates SIGNALS/NAME.ready, waits for SIGNALS/go, publishes, then waits until the stored
//       serial has risen by two since its start (both racers have published) and its own pair
//       and serial are the store's; prints "converged LIVE RENDER SERIAL", or "timeout ..." and
//       exits with 1.
//   varello-link-peer exit-alive FROM
//       makes a processor (so the process's own link polls), then ends the process with exit()
//       as a careless host does, the processor still alive, from FROM: "timer" (a timer callback
//       on the message thread) or "thread" (another thread, while the message thread runs
//       timers); prints "exiting" just before.
#include "PluginProcessor.h"
#include "oversampling/FileSharedStore.h"
#include "oversampling/OsGlobalLink.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

void printPair (const char* word, const tb::OsRack::SharedPair& pair, int serial)
{
    std::printf ("%s %d %d %d\n", word, pair.live.load(), pair.render.load(), serial);
    std::fflush (stdout);
}

// Calls step() every millisecond on the message thread until it returns an exit code.
class Stepper : private juce::Timer
{
public:
    explicit Stepper (std::function<std::optional<int>()> stepToRun)
        : step (std::move (stepToRun))
    {
        startTimer (1);
    }

    int run()
    {
        juce::MessageManager::getInstance()->runDispatchLoop();
        return exitCode;
    }

private:
    void timerCallback() override
    {
        if (const auto code = step())
        {
            stopTimer();
            exitCode = *code;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    std::function<std::optional<int>()> step;
    int exitCode = 1;
};

int follow (tb::OsGlobalLink& link, tb::OsRack::SharedPair& pair, const juce::File& signals, int timeoutMs)
{
    const int startGeneration = link.generation.load();
    signals.getChildFile ("follow.ready").create();
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    auto step = [&]() -> std::optional<int>
    {
        if (link.generation.load() != startGeneration)
        {
            printPair ("adopted", pair, link.serial());
            return 0;
        }
        if (Clock::now() < deadline)
            return std::nullopt;
        std::printf ("timeout\n");
        return 1;
    };
    Stepper stepper (step);
    return stepper.run();
}

int race (tb::OsGlobalLink& link, tb::OsRack::SharedPair& pair, const juce::File& store, const juce::File& signals, const juce::String& name, int live, int render, int timeoutMs)
{
    const int startSerial = link.serial();
    signals.getChildFile (name + ".ready").create();
    const auto go = signals.getChildFile ("go");
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    bool published = false;

    auto step = [&]() -> std::optional<int>
    {
        if (! published && go.exists())
        {
            link.publish (live, render);
            published = true;
        }

        int storedLive = 0, storedRender = 0, storedSerial = 0;
        const bool converged = published
            && tb::FileSharedStore (store).read (storedLive, storedRender, storedSerial)
            && storedSerial == startSerial + 2 && storedSerial == link.serial()
            && storedLive == pair.live.load() && storedRender == pair.render.load();
        if (converged)
        {
            printPair ("converged", pair, link.serial());
            return 0;
        }
        if (Clock::now() < deadline)
            return std::nullopt;
        printPair ("timeout", pair, link.serial());
        return 1;
    };
    Stepper stepper (step);
    return stepper.run();
}
// A host that ends the process with its instances alive and the framework not shut down.
int exitAlive (const juce::String& from)
{
    auto* processor = new OptoProcessor(); // never deleted, as the host never gets to it
    juce::ignoreUnused (processor);
    std::thread exiter;

    auto step = [&]() -> std::optional<int>
    {
        if (! tb::OsGlobalLink::instance().isPolling())
            return std::nullopt;

        std::printf ("exiting\n");
        std::fflush (stdout);
        if (from == "timer")
            std::exit (0);
        if (! exiter.joinable())
            exiter = std::thread ([] { std::exit (0); });
        return std::nullopt;
    };
    Stepper stepper (step);
    return stepper.run();
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);
    if (args.size() < 2)
    {
        std::fprintf (stderr, "usage: varello-link-peer publish|follow|race STORE ...\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceSystem;
    if (args[0] == "exit-alive")
        return exitAlive (args[1]);

    const juce::File store (args[1]);
    tb::OsRack::SharedPair pair;
    tb::OsGlobalLink link (std::make_unique<tb::FileSharedStore> (store), pair);

    if (args[0] == "publish" && args.size() == 4)
    {
        link.publish (args[2].getIntValue(), args[3].getIntValue());
        std::printf ("published %d\n", link.serial());
        return 0;
    }
    if (args[0] == "follow" && args.size() == 4)
        return follow (link, pair, juce::File (args[2]), args[3].getIntValue());
    if (args[0] == "race" && args.size() == 7)
        return race (link, pair, store, juce::File (args[2]), args[3], args[4].getIntValue(), args[5].getIntValue(), args[6].getIntValue());

    std::fprintf (stderr, "varello-link-peer: bad arguments\n");
    return 2;
}
