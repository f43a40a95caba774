/*
 * Tests where the local manual PDF is looked for: a fixed documentation path below a base folder,
 * the machine-wide base searched before the user's, and a directory at the manual's path not
 * counting as a copy. ManualFolders makes a hidden temporary root holding two bases and deletes
 * the whole tree when it goes out of scope, so each block of the locate test starts with nothing
 * in place.
 */
#include "editor/Manual.h"

#include <gtest/gtest.h>

namespace
{
// Two base folders standing in for the machine-wide and the user's library.
struct ManualFolders
{
    juce::TemporaryFile root{juce::File(), juce::TemporaryFile::useHiddenFile};
    juce::File common = root.getFile().getChildFile ("common");
    juce::File user = root.getFile().getChildFile ("user");

    // Creates only the parent folders, leaving the manual's path itself empty so a test can put
    // either a file or a directory there.
    juce::File place (const juce::File& base) const
    {
        const auto f = tb::manual::candidateBelow (base, "VARELLO");
        f.getParentDirectory().createDirectory();
        return f;
    }

    juce::File putFile (const juce::File& base) const
    {
        const auto f = place (base);
        f.replaceWithText ("%PDF-1.4");
        return f;
    }

    ~ManualFolders() { root.getFile().deleteRecursively(); }
};
} // namespace

TEST (Manual, CandidatePathAndMissingLine)
{
    const auto f = tb::manual::candidateBelow (juce::File ("/Library"), "VARELLO");
    EXPECT_EQ (f.getFullPathName(), "/Library/Application Support/TAMBRELL/Documentation/VARELLO User Manual.pdf");
    EXPECT_EQ (tb::manual::missingLine ("VARELLO"), "TAMBRELL: no local manual found (VARELLO User Manual.pdf)");
}

TEST (Manual, MachineWideCopyFirstThenTheUsersAndFoldersDoNotCount)
{
    {
        ManualFolders m;
        const auto common = m.putFile (m.common);
        m.putFile (m.user);
        // With copies in both bases, the machine-wide one wins.
        EXPECT_EQ (tb::manual::locate (m.common, m.user, "VARELLO"), common);
    }
    {
        ManualFolders m;
        const auto user = m.putFile (m.user);
        EXPECT_EQ (tb::manual::locate (m.common, m.user, "VARELLO"), user);
    }
    {
        ManualFolders m;
        // A directory at the manual's path in the machine-wide base is passed over and the search
        // moves on to the user's file.
        m.place (m.common).createDirectory();
        const auto user = m.putFile (m.user);
        EXPECT_EQ (tb::manual::locate (m.common, m.user, "VARELLO"), user);
    }
    {
        ManualFolders m;
        m.place (m.common).createDirectory();
        // With only a directory in place and no file anywhere, locate gives an empty optional.
        EXPECT_FALSE (tb::manual::locate (m.common, m.user, "VARELLO").has_value());
    }
}
