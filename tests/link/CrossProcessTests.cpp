// The link between real processes: this test program and varello-link-peer, each with a link of
// its own on one store folder.
#include "LinkTestSupport.h"
#include "oversampling/FileSharedStore.h"
#include "oversampling/OsGlobalLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using tb::FileSharedStore;
using tb::OsGlobalLink;
using tb::OsRack;
using namespace tb::test;

// Bounds for things due within a polling interval or two; generous for a loaded machine.
constexpr int kAdoptionBoundMs = 5000;
constexpr int kPeerBoundMs = 15000;

class Peer
{
public:
    // Its answer only, by default: a debug build of JUCE greets on standard error.
    explicit Peer (juce::StringArray args, int streams = juce::ChildProcess::wantStdOut)
    {
        args.insert (0, VARELLO_LINK_PEER);
        started = process.start (args, streams);
    }

    // The peer's output once it has exited with status 0; otherwise a description of what went wrong.
    juce::String finish()
    {
        if (! started)
            return "not started";
        if (! process.waitForProcessToFinish (kPeerBoundMs))
        {
            process.kill();
            return "still running";
        }
        const auto output = process.readAllProcessOutput().trim();
        const auto code = process.getExitCode();
        return code == 0 ? output : "exit " + juce::String (code) + ": " + output;
    }

private:
    juce::ChildProcess process;
    bool started = false;
};

bool waitForFile (const juce::File& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (kPeerBoundMs);
    while (! file.exists())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

juce::String line (const char* word, int live, int render, int serial)
{
    return juce::String (word) + " " + juce::String (live) + " " + juce::String (render) + " " + juce::String (serial);
}

std::unique_ptr<OsGlobalLink> makeLink (const juce::File& folder, OsRack::SharedPair& pair)
{
    return std::make_unique<OsGlobalLink> (std::make_unique<FileSharedStore> (folder), pair);
}

TEST (CrossProcess, PeerPublicationIsAdoptedByThisProcessesTimer)
{
    TempFolder store;
    writeStoreText (store.path(), storeText (5, 2, 4));
    OsRack::SharedPair pair;
    const auto link = makeLink (store.path(), pair);
    ASSERT_EQ (link->generation.load(), 1);

    Peer peer ({"publish", store.path().getFullPathName(), "1", "7"});
    ASSERT_EQ (peer.finish(), "published 6");

    ASSERT_TRUE (runMessagesUntil ([&]
                                   { return link->generation.load() == 2; },
                                   kAdoptionBoundMs));
    EXPECT_EQ (pair.live.load(), 1);
    EXPECT_EQ (pair.render.load(), 7);
    EXPECT_EQ (link->serial(), 6);
}

TEST (CrossProcess, ThisProcessesPublicationIsAdoptedByThePeer)
{
    TempFolder store, signals;
    OsRack::SharedPair pair;
    const auto link = makeLink (store.path(), pair);

    Peer peer ({"follow", store.path().getFullPathName(), signals.path().getFullPathName(), juce::String (kAdoptionBoundMs)});
    ASSERT_TRUE (waitForFile (signals.path().getChildFile ("follow.ready")));

    link->publish (3, 6);

    EXPECT_EQ (peer.finish(), line ("adopted", 3, 6, link->serial()));
}

// Two peers start from the same serial and publish at the same moment, well inside one polling
// interval. The later writer's serial is one higher, so the earlier one adopts its pair.
TEST (CrossProcess, SimultaneousPublicationsFromTwoProcessesConverge)
{
    TempFolder store, signals;
    writeStoreText (store.path(), storeText (5, 2, 4));
    const auto storeArg = store.path().getFullPathName();
    const auto signalsArg = signals.path().getFullPathName();
    const juce::String timeout (kAdoptionBoundMs);

    Peer first ({"race", storeArg, signalsArg, "first", "1", "5", timeout});
    Peer second ({"race", storeArg, signalsArg, "second", "3", "6", timeout});
    ASSERT_TRUE (waitForFile (signals.path().getChildFile ("first.ready")));
    ASSERT_TRUE (waitForFile (signals.path().getChildFile ("second.ready")));
    signals.path().getChildFile ("go").create();

    const auto firstResult = first.finish();
    const auto secondResult = second.finish();

    const auto stored = readStore (store.path());
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->serial, 7);
    EXPECT_TRUE ((stored->live == 1 && stored->render == 5) || (stored->live == 3 && stored->render == 6)) << *stored;
    EXPECT_EQ (firstResult, line ("converged", stored->live, stored->render, stored->serial));
    EXPECT_EQ (secondResult, line ("converged", stored->live, stored->render, stored->serial));
}
// A host may end the process with exit() while a processor lives and the message thread still runs
// the link's polling timer: the process must end quietly, whichever thread calls exit().
TEST (CrossProcess, AProcessThatExitsWithAnInstanceAliveEndsCleanly)
{
    for (const auto* from : {"timer", "thread"})
    {
        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE (testing::Message() << "exit from the " << from << ", round " << round);
            Peer peer ({"exit-alive", from}, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
            const auto said = peer.finish();
            // A debug build greets before the answer and reports the objects left alive after it.
            ASSERT_FALSE (said.startsWith ("exit ")) << said;
            ASSERT_TRUE (juce::StringArray::fromLines (said).contains ("exiting")) << said;
            EXPECT_FALSE (said.containsIgnoreCase ("sanitizer")) << said;
        }
    }
}
} // namespace
