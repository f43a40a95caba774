// The GLOBAL link on a store of its own: adoption at construction and on its timer, publication,
// and the process's own link on the user's store.
#include "LinkTestSupport.h"
#include "oversampling/FileSharedStore.h"
#include "oversampling/OsGlobalLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

namespace
{
using tb::FileSharedStore;
using tb::OsGlobalLink;
using tb::OsRack;
using namespace tb::test;

constexpr int kGenerousMs = 5000; // an upper bound for things due within one polling interval

std::unique_ptr<OsGlobalLink> makeLink (const juce::File& folder, OsRack::SharedPair& pair)
{
    return std::make_unique<OsGlobalLink> (std::make_unique<FileSharedStore> (folder), pair);
}

StoreValues valuesOf (const OsGlobalLink& link, const OsRack::SharedPair& pair)
{
    return {pair.live.load(), pair.render.load(), link.serial()};
}

TEST (LinkStart, AdoptsAReadableStoreAsStoredAndIgnoresAnyOther)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> storeText;
        bool adopts;
        StoreValues expected; // the pair and the link's serial afterwards
    };
    const Case cases[] = {
        {"no store", std::nullopt, false, {2, 4, 0}},
        {"readable store", storeText (7, 1, 5), true, {1, 5, 7}},
        {"out-of-range pair, kept unclamped", storeText (3, 9, -3), true, {9, -3, 3}},
        {"text instead of a number", "osGlobalSerial=8\nosGlobalLive=fast\nosGlobalRender=5\n", false, {2, 4, 0}},
        {"a key missing", "osGlobalSerial=8\nosGlobalRender=5\n", false, {2, 4, 0}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        if (c.storeText)
            writeStoreText (folder.path(), *c.storeText);

        OsRack::SharedPair pair;
        const auto link = makeLink (folder.path(), pair);

        EXPECT_EQ (valuesOf (*link, pair), c.expected);
        EXPECT_EQ (link->generation.load(), c.adopts ? 1 : 0);
    }
}

TEST (LinkPolling, AdoptsADifferentSerialOnlyWhenTheWholeStoreIsReadable)
{
    const StoreValues start{1, 2, 5};
    struct Case
    {
        const char* name;
        std::string storeText;
        bool adopts;
        StoreValues expected;
    };
    const Case cases[] = {
        {"higher serial", storeText (6, 3, 7), true, {3, 7, 6}},
        {"lower serial, as after a reset of the store", storeText (1, 0, 0), true, {0, 0, 1}},
        {"out-of-range pair, kept unclamped", storeText (6, 9, -3), true, {9, -3, 6}},
        {"same serial, changed pair", storeText (5, 4, 4), false, start},
        {"new serial, text instead of a number", "osGlobalSerial=9\nosGlobalLive=fast\nosGlobalRender=4\n", false, start},
        {"new serial, a fraction", "osGlobalSerial=9\nosGlobalLive=3\nosGlobalRender=4.5\n", false, start},
        {"new serial, out of 32 bits", "osGlobalSerial=9\nosGlobalLive=4294967299\nosGlobalRender=4\n", false, start},
        {"new serial, a key missing", "osGlobalSerial=9\nosGlobalLive=3\n", false, start},
        {"serial itself not a number", "osGlobalSerial=nine\nosGlobalLive=3\nosGlobalRender=4\n", false, start},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        writeStoreText (folder.path(), storeText (start.serial, start.live, start.render));
        OsRack::SharedPair pair;
        const auto link = makeLink (folder.path(), pair);
        ASSERT_EQ (link->generation.load(), 1);

        writeStoreText (folder.path(), c.storeText);
        link->adoptFromStore();
        link->adoptFromStore(); // nothing new the second time

        EXPECT_EQ (valuesOf (*link, pair), c.expected);
        EXPECT_EQ (link->generation.load(), c.adopts ? 2 : 1);
    }
}

TEST (LinkPolling, TimerStartedOnTheMessageThreadAdoptsANewSerial)
{
    TempFolder folder;
    OsRack::SharedPair pair;
    const auto link = makeLink (folder.path(), pair);
    ASSERT_EQ (link->generation.load(), 0);

    writeStoreText (folder.path(), storeText (4, 1, 7));

    ASSERT_TRUE (runMessagesUntil ([&]
                                   { return link->generation.load() == 1; },
                                   kGenerousMs));
    EXPECT_EQ (valuesOf (*link, pair), (StoreValues{1, 7, 4}));
}

TEST (LinkPolling, LinkDestroyedBeforeItsTimerStartsLeavesNothingBehind)
{
    TempFolder folder;
    OsRack::SharedPair pair;
    makeLink (folder.path(), pair).reset();

    // The posted timer start finds no link; the next link works as usual.
    runMessagesFor (20);
    const auto link = makeLink (folder.path(), pair);
    writeStoreText (folder.path(), storeText (2, 3, 3));
    EXPECT_TRUE (runMessagesUntil ([&]
                                   { return link->generation.load() == 1; },
                                   kGenerousMs));
}

// What a host does when its last instance closes: JUCE's singletons go, then its message
// manager. The polling timer must go with them; a new processor starts it again.
TEST (LinkPolling, TimerEndsWithTheFrameworkAndStartsAgainWhenAsked)
{
    TempFolder folder;
    OsRack::SharedPair pair;
    const auto link = makeLink (folder.path(), pair);
    ASSERT_TRUE (runMessagesUntil ([&]
                                   { return link->isPolling(); },
                                   kGenerousMs));

    juce::DeletedAtShutdown::deleteAll();
    EXPECT_FALSE (link->isPolling());

    link->keepPolling();
    link->keepPolling();
    writeStoreText (folder.path(), storeText (5, 2, 4));
    ASSERT_TRUE (runMessagesUntil ([&]
                                   { return link->generation.load() == 1; },
                                   kGenerousMs));
    EXPECT_EQ (valuesOf (*link, pair), (StoreValues{2, 4, 5}));
}

TEST (LinkPublish, WritesOneMoreThanTheNewerOfItsSerialAndTheStoredOne)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> atStart;   // the store when the link is made
        std::optional<std::string> meanwhile; // written by a peer before the publication
        int expectedSerial;
    };
    const Case cases[] = {
        {"empty store", std::nullopt, std::nullopt, 1},
        {"after the serial it adopted", storeText (7, 0, 0), std::nullopt, 8},
        {"a peer wrote a higher serial since", storeText (3, 0, 0), storeText (10, 0, 0), 11},
        {"the store was reset to a lower serial", storeText (7, 0, 0), storeText (2, 0, 0), 8},
        {"stored serial is text", storeText (4, 0, 0), "osGlobalSerial=x\nosGlobalLive=1\nosGlobalRender=1\n", 5},
        {"stored pair corrupt, serial readable", storeText (4, 0, 0), "osGlobalSerial=12\nosGlobalLive=fast\n", 13},
        {"stored serial at the largest int", std::nullopt, storeText (2147483647, 0, 0), 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        if (c.atStart)
            writeStoreText (folder.path(), *c.atStart);
        OsRack::SharedPair pair;
        const auto link = makeLink (folder.path(), pair);
        if (c.meanwhile)
            writeStoreText (folder.path(), *c.meanwhile);
        const int generationBefore = link->generation.load();

        EXPECT_EQ (link->publish (3, 6), OsGlobalLink::Publication::landed);

        const StoreValues expected{3, 6, c.expectedSerial};
        EXPECT_EQ (valuesOf (*link, pair), expected);
        EXPECT_EQ (readStore (folder.path()), expected);
        EXPECT_EQ (link->generation.load(), generationBefore + 1);
    }
}

TEST (LinkPublish, ClampsThePairItSetsAndWrites)
{
    struct Case
    {
        int live, render, expectedLive, expectedRender;
    };
    const Case cases[] = {
        {9, -3, 4, 0},
        {-1, 12, 0, 7},
        {4, 7, 4, 7},
        {0, 0, 0, 0},
    };

    TempFolder folder;
    OsRack::SharedPair pair;
    const auto link = makeLink (folder.path(), pair);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "publish " << c.live << ", " << c.render);
        link->publish (c.live, c.render);
        const StoreValues expected{c.expectedLive, c.expectedRender, link->serial()};
        EXPECT_EQ (valuesOf (*link, pair), expected);
        EXPECT_EQ (readStore (folder.path()), expected);
    }
}

// A publication the store did not take: the pair here is the user's choice, the link says it
// failed (and why, in one line), and the serial stays the one stored, so polling the unchanged
// store never takes the choice back. A real publication from elsewhere is still adopted.
TEST (LinkPublish, APublicationTheStoreDidNotTakeFailsAndIsNotUndone)
{
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<FileSizeLimit> (const juce::File&)>>> failures = {
        {"file system full", [] (const juce::File&)
         { return std::make_unique<FileSizeLimit> (8); }},
        {"store file too large to be ours", [] (const juce::File& folder)
         {
             writeStoreText (folder, storeText (4, 1, 5) + juce::String::repeatedString ("other.product=x\n", 5000).toStdString());
             return nullptr;
         }},
    };

    for (const auto& [name, fail] : failures)
    {
        SCOPED_TRACE (name);
        TempFolder folder;
        writeStoreText (folder.path(), storeText (4, 1, 5));
        OsRack::SharedPair pair;
        const auto link = makeLink (folder.path(), pair);
        ASSERT_EQ (valuesOf (*link, pair), (StoreValues{1, 5, 4}));
        const auto storeFile = folder.path().getChildFile (FileSharedStore::kFileName);
        juce::String storedBefore;

        {
            const auto held = fail (folder.path());
            storedBefore = storeFile.loadFileAsString();
            StderrCapture stderrText;
            EXPECT_EQ (link->publish (3, 6), OsGlobalLink::Publication::failed);
            const auto said = stderrText.finish();
            EXPECT_TRUE (said.rfind ("TAMBRELL GLOBAL: ", 0) == 0) << said;
            EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
        }

        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 4}));
        EXPECT_EQ (link->generation.load(), 2);
        link->adoptFromStore();
        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 4}));
        EXPECT_EQ (link->generation.load(), 2);

        EXPECT_EQ (storeFile.loadFileAsString(), storedBefore);

        writeStoreText (folder.path(), storeText (9, 2, 7));
        link->adoptFromStore();
        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{2, 7, 9}));
    }
}

TEST (LinkPublish, AStoreThatCannotBeMadeFailsEveryPublicationButKeepsThePair)
{
    TempFolder root;
    root.path().getChildFile ("plain").replaceWithText ("x");
    const auto folder = root.path().getChildFile ("plain").getChildFile ("TAMBRELL");
    OsRack::SharedPair pair;
    const auto link = makeLink (folder, pair);

    StderrCapture quiet;
    EXPECT_EQ (link->publish (1, 5), OsGlobalLink::Publication::failed);
    EXPECT_EQ (link->publish (3, 6), OsGlobalLink::Publication::failed);

    EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 0}));
    EXPECT_EQ (link->generation.load(), 2);
    link->adoptFromStore();
    EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 0}));
}

// Two links that both start from serial 5 and publish before either polls: the second writes
// serial 7, not 6 again, so the first adopts its pair and both agree.
TEST (LinkPublish, TwoLinksPublishingFromTheSameSerialConverge)
{
    TempFolder folder;
    writeStoreText (folder.path(), storeText (5, 2, 4));
    OsRack::SharedPair pairA, pairB;
    const auto linkA = makeLink (folder.path(), pairA);
    const auto linkB = makeLink (folder.path(), pairB);

    linkA->publish (1, 5);
    linkB->publish (3, 6);
    linkA->adoptFromStore();
    linkB->adoptFromStore();

    const StoreValues agreed{3, 6, 7};
    EXPECT_EQ (readStore (folder.path()), agreed);
    EXPECT_EQ (valuesOf (*linkA, pairA), agreed);
    EXPECT_EQ (valuesOf (*linkB, pairB), agreed);
}

// Another process holds the store's lock: a publication waits a few milliseconds at most on the
// message thread and then on the link's polling thread, in order, and lands once the lock is
// free, or unlocked once it has waited half a second. Until it lands nothing says it has, and the
// store's older pair (or a peer's, written meanwhile) is not adopted over it.
TEST (LinkPublish, APublicationWaitingForTheLockLandsInOrderOnThePollingThread)
{
    struct Case
    {
        const char* name;
        int holdMs; // how long the other process keeps the lock; -1: until it is killed
    };
    const Case cases[] = {
        {"lock released after 200 ms", 200},
        {"lock never released (a peer stopped inside its write)", -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        writeStoreText (folder.path(), storeText (5, 2, 4));
        OsRack::SharedPair pair;
        const auto link = makeLink (folder.path(), pair);
        ASSERT_TRUE (runMessagesUntil ([&] { return link->isPolling(); }, kGenerousMs));

        LockHolder holder (folder.path().getChildFile (FileSharedStore::kLockFileName));
        ASSERT_TRUE (holder.holds());

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto first = link->publish (1, 5);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
        const auto second = link->publish (3, 6);
        std::cout << "[ figures  ] publish with the lock held elsewhere returned in " << tookMs << " ms\n";

        EXPECT_EQ (first, OsGlobalLink::Publication::waiting);
        EXPECT_EQ (second, OsGlobalLink::Publication::waiting);
        EXPECT_TRUE (link->isPublishing());
        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 5})) << "the pair is the newest; the serial the last stored";

        // A peer publishes meanwhile (unlocked, as a stopped lock holder forces it to).
        writeStoreText (folder.path(), storeText (9, 0, 0));
        runMessagesFor (50);
        EXPECT_TRUE (link->isPublishing());
        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 5})) << "nothing adopted over the waiting choice";

        if (c.holdMs >= 0)
        {
            runMessagesFor (c.holdMs);
            holder.release();
        }

        ASSERT_TRUE (runMessagesUntil ([&] { return ! link->isPublishing(); }, kGenerousMs));
        const auto landedMs = juce::Time::getMillisecondCounterHiRes() - started;
        std::cout << "[ figures  ] landed " << landedMs << " ms after the first publication\n";
        if (c.holdMs < 0)
        {
            EXPECT_GE (landedMs, tb::SharedStore::kLockGiveUpMs) << "written unlocked only after the give-up";
        }

        // Only the newer pair was written, once, after the peer's serial.
        EXPECT_EQ (readStore (folder.path()), (StoreValues{3, 6, 10}));
        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 10}));
        runMessagesFor (300);
        EXPECT_EQ (valuesOf (*link, pair), (StoreValues{3, 6, 10}));
    }
}

// The process's own link lives on the user's store; every test program runs with a temporary home
// folder of its own, so that store is a scratch copy.
TEST (ProcessLink, ReadsTheUsersStoreWritesItOnlyWhenPublishingAndFollowsIt)
{
#if JUCE_MAC
    GTEST_SKIP() << "the process's link uses the system preferences here, which a home folder does not redirect";
#else
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (home.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));
    const auto userFolder = FileSharedStore::defaultFolder();
    ASSERT_TRUE (userFolder.isAChildOf (home)) << userFolder.getFullPathName();
    EXPECT_EQ (userFolder.getFileName(), "TAMBRELL");

    // No store yet: the process keeps the initial pair, and looking creates nothing.
    auto& link = OsGlobalLink::instance();
    EXPECT_EQ (&link, &OsGlobalLink::instance());
    EXPECT_EQ (valuesOf (link, OsRack::global()), (StoreValues{2, 4, 0}));
    EXPECT_EQ (link.generation.load(), 0);
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    link.publish (9, -2);
    EXPECT_EQ (valuesOf (link, OsRack::global()), (StoreValues{4, 0, 1}));
    EXPECT_EQ (link.generation.load(), 1);
    EXPECT_EQ (readStore (userFolder), (StoreValues{4, 0, 1}));

    StoreValues shared;
    ASSERT_TRUE (link.readShared (shared.live, shared.render, shared.serial));
    EXPECT_EQ (shared, (StoreValues{4, 0, 1}));

    // Another process publishes.
    writeStoreText (userFolder, storeText (40, 1, 6));
    ASSERT_TRUE (runMessagesUntil ([&]
                                   { return link.generation.load() == 2; },
                                   kGenerousMs));
    EXPECT_EQ (valuesOf (link, OsRack::global()), (StoreValues{1, 6, 40}));
#endif
}
} // namespace
