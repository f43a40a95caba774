// The file-backed shared store: what counts as a readable store, and what a write leaves behind.
#include "LinkTestSupport.h"
#include "oversampling/FileSharedStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{
using tb::FileSharedStore;
using tb::SharedStore;
using namespace tb::test;

// One parse case: the store file's text and what a read of it should give.
struct TextCase
{
    const char* name;
    std::string text;
    std::optional<StoreValues> expected; // nothing: the whole read fails
};

// Taken together, the cases require that keys match case-sensitively, spaces and CR are trimmed,
// key order is free, and other lines are ignored. The last line for a key wins, and a value that
// is not a plain decimal 32-bit integer fails the whole read. Expected values are listed as {live,
// render, serial}.
const TextCase textCases[] = {
    {"well formed", "osGlobalSerial=5\nosGlobalLive=3\nosGlobalRender=6\n", StoreValues{3, 6, 5}},
    {"any order, spaces, CRLF, other keys and stray lines",
     "written by hand\r\nother.product = x\r\n osGlobalRender = 7 \r\nosGlobalLive=0\r\nosGlobalSerial=-12\r\n",
     StoreValues{0, 7, -12}},
    {"32-bit limits, no final newline",
     "osGlobalSerial=2147483647\nosGlobalLive=-2147483648\nosGlobalRender=0",
     StoreValues{std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max()}},
    {"the last line with a key counts", "osGlobalSerial=1\nosGlobalLive=1\nosGlobalRender=1\nosGlobalLive=2\n", StoreValues{2, 1, 1}},
    {"text instead of a number", "osGlobalSerial=5\nosGlobalLive=fast\nosGlobalRender=6\n", std::nullopt},
    {"a fraction", "osGlobalSerial=5\nosGlobalLive=3\nosGlobalRender=2.5\n", std::nullopt},
    {"above 32 bits", "osGlobalSerial=2147483648\nosGlobalLive=3\nosGlobalRender=6\n", std::nullopt},
    {"below 32 bits", "osGlobalSerial=5\nosGlobalLive=-2147483649\nosGlobalRender=6\n", std::nullopt},
    {"a number followed by text", "osGlobalSerial=5\nosGlobalLive=3x\nosGlobalRender=6\n", std::nullopt},
    {"hexadecimal", "osGlobalSerial=0x5\nosGlobalLive=3\nosGlobalRender=6\n", std::nullopt},
    {"an empty value", "osGlobalSerial=5\nosGlobalLive=\nosGlobalRender=6\n", std::nullopt},
    {"a missing key", "osGlobalSerial=5\nosGlobalLive=3\n", std::nullopt},
    {"a key in other case", "osGlobalSerial=5\nosgloballive=3\nosGlobalRender=6\n", std::nullopt},
    {"an empty file", "", std::nullopt},
    {"binary bytes", std::string ("\0\xff\xfe=\x01\n\x80", 7), std::nullopt},
};

// gtest prints a parameter with PrintTo; printing only the name keeps the binary case from being
// dumped byte by byte.
void PrintTo (const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// Empty fixture that only exists to parametrize the two tests below over textCases.
class StoreText : public ::testing::TestWithParam<TextCase>
{
};

// Goes through a real file on disk, so file handling is checked along with parsing.
TEST_P (StoreText, ReadsOnlyExactIntegersForAllThreeKeys)
{
    TempFolder folder;
    writeStoreText (folder.path(), GetParam().text);
    EXPECT_EQ (readStore (folder.path()), GetParam().expected);
}

TEST_P (StoreText, ParsesTheTextAsTheFileReads)
{
    // Parses the text with no file involved; together with the test above, this shows the file
    // read accepts and rejects exactly what parse does for these cases.
    const auto parsed = FileSharedStore::parse (GetParam().text);
    const auto values = parsed ? std::optional<StoreValues> (StoreValues{parsed->live, parsed->render, parsed->serial}) : std::nullopt;
    EXPECT_EQ (values, GetParam().expected);
}

std::string caseName (const ::testing::TestParamInfo<TextCase>& info)
{
    // gtest allows only letters, digits and underscores in parameter names, so "32-bit limits, no
    // final newline" becomes "32bitlimitsnofinalnewline".
    return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
}

// Makes one instance of each TEST_P for every entry in textCases.
INSTANTIATE_TEST_SUITE_P (Cases, StoreText, ::testing::ValuesIn (textCases), caseName);

// Things in the store file's place that are not a store file. None may block the reader.
TEST (StoreFile, AnythingButASmallRegularFileIsUnreadable)
{
    // Each entry puts something at the store file's path; "missing" leaves nothing there.
    const std::vector<std::pair<const char*, std::function<void (const juce::File&)>>> places = {
        {"missing", [] (const juce::File&) {}},
        {"a folder", [] (const juce::File& file)
         { file.createDirectory(); }},
        {"a pipe with no writer", [] (const juce::File& file)
         { ::mkfifo (file.getFullPathName().toRawUTF8(), 0600); }},
        {"too large to be ours", [] (const juce::File& file)
         {
             // The text starts with a well-formed store, so only the extra kMaxFileBytes bytes
             // make it unreadable.
             file.replaceWithText (juce::String (storeText (5, 3, 6)) + juce::String::repeatedString ("x", static_cast<int> (FileSharedStore::kMaxFileBytes)));
         }},
    };

    for (const auto& [name, make] : places)
    {
        SCOPED_TRACE (name);
        TempFolder folder;
        make (folder.path().getChildFile (FileSharedStore::kFileName));
        // readStore returning at all, for the pipe, shows that the read did not wait for a writer.
        EXPECT_EQ (readStore (folder.path()), std::nullopt);
    }
}

TEST (StoreFile, ReadingCreatesNothing)
{
    TempFolder parent;
    const auto folder = parent.path().getChildFile ("TAMBRELL");
    // Both the folder and its parent store file are absent; the read must fail without creating
    // the folder.
    EXPECT_EQ (readStore (folder), std::nullopt);
    EXPECT_FALSE (folder.exists());
}

TEST (StoreFile, FirstWriteCreatesTheFolderAndWritesAllThreeKeys)
{
    TempFolder parent;
    // Two missing folder levels, so the first write has to create parents as well.
    const auto folder = parent.path().getChildFile ("config").getChildFile ("TAMBRELL");
    FileSharedStore store (folder);

    // The arguments are live, render and the last serial seen; with no store and a last serial of
    // 0, the next serial is 1.
    EXPECT_EQ (store.write (3, 6, 0).serial, 1);
    EXPECT_EQ (readStore (folder), (StoreValues{3, 6, 1}));
}

TEST (StoreFile, WriteKeepsEveryOtherLineAndLeavesNoTemporaryFiles)
{
    TempFolder folder;
    // The stored live value is unreadable but the serial 4 is, and it still counts: the write
    // gives 5.
    writeStoreText (folder.path(), "other.product=abc\n[a section]\n\nosGlobalLive=fast\n# a note = kept\nosGlobalSerial=4\nlast line");

    EXPECT_EQ (FileSharedStore (folder.path()).write (2, 7, 0).serial, 5);

    EXPECT_EQ (readStore (folder.path()), (StoreValues{2, 7, 5}));
    // The old osGlobalLive line is dropped, the other lines keep their order, and the unterminated
    // last line gains a newline. The three keys follow at the end.
    EXPECT_EQ (folder.path().getChildFile (FileSharedStore::kFileName).loadFileAsString(),
               "other.product=abc\n[a section]\n\n# a note = kept\nlast line\n" + juce::String (storeText (5, 2, 7)));

    juce::StringArray names;
    for (const auto& file : folder.path().findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    // Only the lock file and the store file may remain in the folder, so nothing the write made
    // along the way is left. The case-sensitive ascending sort fixes their order.
    EXPECT_EQ (names.joinIntoString (" "), juce::String (FileSharedStore::kLockFileName) + " " + FileSharedStore::kFileName);
}

// A store file that is there but cannot be read may hold settings of other products: it is left
// exactly as it is and the write reports that nothing was stored.
TEST (StoreFile, AFileThatCannotBeReadIsNeverRewritten)
{
    const std::vector<std::pair<const char*, std::function<void (const juce::File&)>>> places = {
        {"too large to be ours", [] (const juce::File& file)
         {
             // 5000 lines of 16 bytes, about 80000 bytes, follow a readable store.
             file.replaceWithText (juce::String (storeText (5, 3, 6)) + juce::String::repeatedString ("other.product=x\n", 5000));
         }},
        {"a folder", [] (const juce::File& file)
         { file.createDirectory(); }},
        {"a pipe with no writer", [] (const juce::File& file)
         { ::mkfifo (file.getFullPathName().toRawUTF8(), 0600); }},
    };

    for (const auto& [name, make] : places)
    {
        SCOPED_TRACE (name);
        TempFolder folder;
        const auto file = folder.path().getChildFile (FileSharedStore::kFileName);
        make (file);
        // A pipe is never opened for reading here: that would wait for a writer.
        const auto contents = [&file]
        {
            struct stat info = {};
            // stat runs first so that only a regular file is ever loaded. For the folder and the
            // pipe, the check is that the place is still not a regular file.
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) ? file.loadFileAsString() : juce::String ("(not a file)");
        };
        const auto before = contents();

        const auto written = FileSharedStore (folder.path()).write (2, 7, 0);

        EXPECT_FALSE (written.serial.has_value());
        // The reason names the store file's path and fits on one line.
        EXPECT_TRUE (written.failure.startsWith (file.getFullPathName())) << written.failure;
        EXPECT_FALSE (written.failure.containsAnyOf ("\r\n"));
        EXPECT_EQ (contents(), before);
    }
}

// Where nothing can be written (a full file system, a folder that cannot be made), the write says
// so and the store keeps what it held.
TEST (StoreFile, AWriteThatDoesNotLandReportsFailure)
{
    {
        SCOPED_TRACE ("file system full");
        TempFolder folder;
        writeStoreText (folder.path(), storeText (4, 1, 5));
        // 8 bytes is less than the store file already holds, so any rewrite of it must fail with
        // EFBIG.
        const FileSizeLimit full (8);

        const auto written = FileSharedStore (folder.path()).write (2, 7, 4);

        EXPECT_FALSE (written.serial.has_value());
        EXPECT_TRUE (written.failure.contains (std::strerror (EFBIG))) << written.failure;
        // The unchanged values show that the failed write left the old file whole.
        EXPECT_EQ (readStore (folder.path()), (StoreValues{1, 5, 4}));
    }
    {
        SCOPED_TRACE ("folder below a regular file");
        TempFolder root;
        // A regular file where the folder's parent should be, so the folder can never be created.
        root.path().getChildFile ("plain").replaceWithText ("x");
        const auto folder = root.path().getChildFile ("plain").getChildFile ("TAMBRELL");

        const auto written = FileSharedStore (folder).write (2, 7, 4);

        EXPECT_FALSE (written.serial.has_value());
        EXPECT_TRUE (written.failure.startsWith (folder.getFullPathName())) << written.failure;
    }
}

// nextSerial is one more than the larger of the two; {4, 9} gives 10, {0, -7} gives 1, and {-5,
// none} gives -4. At the largest int it wraps to 1 instead of overflowing.
TEST (StoreSerial, NextIsOneMoreThanTheNewerOfLastSeenAndStored)
{
    constexpr int maxInt = std::numeric_limits<int>::max();
    struct Case
    {
        int lastSerial;
        std::optional<int> stored;
        int expected;
    };
    const Case cases[] = {
        {0, std::nullopt, 1},
        {7, std::nullopt, 8},
        {4, 2, 5},
        {4, 9, 10},
        {4, 4, 5},
        {-5, std::nullopt, -4},
        {0, -7, 1},
        {maxInt, std::nullopt, 1},
        {3, maxInt, 1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (SharedStore::nextSerial (c.lastSerial, c.stored), c.expected)
            << "last " << c.lastSerial << ", stored " << c.stored.value_or (-999);
}

// Two store objects on two threads stand for two processes that never poll: every write starts
// from lastSerial 0, so only the lock keeps one writer from reading the serial the other is about
// to replace.
TEST (StoreLock, WritersNeverWriteTheSameSerial)
{
    constexpr int writesPerWriter = 100;
    TempFolder folder;
    std::vector<int> serials[2];

    // Each writer has its own FileSharedStore object, as a separate process would.
    auto writer = [&] (int index)
    {
        FileSharedStore store (folder.path());
        for (int i = 0; i < writesPerWriter; ++i)
        {
            // The last serial passed is always 0, so every serial must come from the file, read
            // under the lock.
            auto written = store.write (index, i % 8, 0);
            // lockBusy means the lock was not taken; the write is repeated until it is, so each of
            // the 100 writes lands once.
            while (written.lockBusy)
                written = store.write (index, i % 8, 0);
            // A write that still failed shows up as -1 and breaks the comparison below.
            serials[index].push_back (written.serial.value_or (-1));
            // Outside the lock, so the other writer, polling for it, gets its turn.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    };
    std::thread first (writer, 0);
    std::thread second (writer, 1);
    first.join();
    second.join();

    std::vector<int> all (serials[0]);
    all.insert (all.end(), serials[1].begin(), serials[1].end());
    std::sort (all.begin(), all.end());
    std::vector<int> expected (2 * writesPerWriter);
    std::iota (expected.begin(), expected.end(), 1);
    // The sorted serials must be exactly 1 to 200, with no duplicate and no gap.
    EXPECT_EQ (all, expected);
    ASSERT_TRUE (readStore (folder.path()).has_value());
    // The last write to land left the highest serial, 200.
    EXPECT_EQ (readStore (folder.path())->serial, 2 * writesPerWriter);
}
} // namespace
