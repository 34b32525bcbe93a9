/*
 * Runs CLog against a log file in a temporary Windows directory and checks the bytes it leaves
 * there. The first four bytes of the file hold the offset of the next entry; entries follow from
 * offset 4, and after the ring limit is passed writing returns to 4 over the oldest text.
 * Constructing a CLog writes two opening entries and destroying it writes a closing one, so the
 * tests count these in and use scopes to decide whether the closing entry is there. Write faults,
 * a second process and threads test the entries that cannot be written or that compete.
 */
#include "avilib/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "avilib/avi_manager_support.h"
#include "file_held_by_child.h"
#include "platform/coding.h"
#include "platform/kernel_files.h"

namespace {

using oxel::test::LogEntry;
using oxel::test::ParseLog;
using oxel::test::ReadWholeFile;
using oxel::test::StoredNextEntryOffset;

const char OPENING_1[] = "+++ -------------------------------- +++";
const char OPENING_2[] = "+++ Logging for zrAVI.dll started... +++";
const char CLOSING[] = "---- Logging for GOLVIK ended... ----";

// A log of its own, in a Windows directory that holds no log file yet.
class LogFile : public ::testing::Test {
  protected:
    // Runs even when a test stops at a failed ASSERT, so a write fault cannot leak into the next
    // test.
    void TearDown() override { oxel::platform::SetWriteFileFaultForTesting(nullptr); }

    const std::string& path() const { return windir_.LogFile(); }
    std::string contents() const { return ReadWholeFile(path()); }
    // A file of size bytes: the stored offset, then filler text.
    void prepare(uint32_t offset, size_t size) const {
        // The size must be at least 4, since the offset is encoded over the first four bytes. The
        // filler letter makes any byte touched by an entry easy to find.
        std::string bytes(size, 'o');
        oxel::EncodeFixed32(reinterpret_cast<uint8_t*>(&bytes[0]), offset);
        oxel::test::WriteWholeFile(path(), bytes);
    }

    oxel::test::ScopedLogDirectory windir_;
};

// The text with the digits of every time stamp turned into '#'.
std::string maskTime(std::string text) {
    // The shape has '#' where a digit stands, so copying it over a match blanks the digits and
    // leaves the separators as they are.
    const std::string shape = oxel::test::TIME_STAMP_SHAPE;
    for (size_t i = 0; i < text.size(); ++i)
        if (oxel::test::MatchesShape(text, i, shape))
            for (size_t j = 0; j < shape.size(); ++j) text[i + j] = shape[j];
    return text;
}

TEST_F(LogFile, ANewFileStartsWithTheOpeningEntriesAtOffsetFour) {
    { CLog log; }
    // Read after the log's scope has ended, so the closing entry is included.
    std::string bytes = contents();
    const std::string expected =
        std::string("\r\n\r\n[000001]   ##/##/#### ##:##:##:###\r\n           ") + OPENING_1 +
        "\r\n\r\n[000002]   ##/##/#### ##:##:##:###\r\n           " + OPENING_2 +
        "\r\n\r\n[000003]   ##/##/#### ##:##:##:###\r\n           " + CLOSING;
    // The 4 is the stored offset in front. It points to the end of the file, where the next load
    // would go on.
    ASSERT_EQ(4 + expected.size(), bytes.size());
    EXPECT_EQ(bytes.size(), StoredNextEntryOffset(bytes));
    EXPECT_EQ(expected, maskTime(bytes.substr(4)));
}

// Numbers belong to the CLog object and not to the file: the second load starts again at 1, behind
// the three entries of the first. Its own message therefore gets 3 and its closing entry 4.
TEST_F(LogFile, ALaterLoadContinuesTheFileNumberedFromOne) {
    { CLog first; }
    {
        CLog second;
        second.Printf("Error: %s(%d) returned %d ", "Something", 7, 1002);
    }
    std::vector<LogEntry> entries = ParseLog(contents());
    ASSERT_EQ(7u, entries.size());
    const std::vector<std::pair<int, std::string>> expected = {
        {1, OPENING_1}, {2, OPENING_2}, {3, CLOSING},
        {1, OPENING_1}, {2, OPENING_2}, {3, "Error: Something(7) returned 1002 "},
        {4, CLOSING}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].first, entries[i].number);
        EXPECT_EQ(expected[i].second, entries[i].text);
    }
}

TEST_F(LogFile, CodeFlagsDecideTheHeaderAndCodeLines) {
    struct Case {
        const char* name;
        uint32_t code;
        const char* expected;  // after the entry start; '#' for the time digits
    };
    const Case cases[] = {
        {"text only", LOG_NO_CODE, "\r\n\r\n[000003]   ##/##/#### ##:##:##:###\r\n           t"},
        {"no header", LOG_NO_CODE | LOG_NO_HEADER, "\r\n           t"},
        {"code line", 7,
         "\r\n\r\n[000003]   ##/##/#### ##:##:##:###\r\n           t\r\n           Code: 7"},
        // The whole code is printed, the header flag included.
        {"no header, code line", LOG_NO_HEADER | 5,
         "\r\n           t\r\n           Code: 536870917"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log of the case before was destroyed at the end of its pass. With the file removed,
        // the new log writes its two openings again, so a numbered entry is 3 in every case.
        std::filesystem::remove(path());
        CLog log;
        // The offset stored now is where the coming entry begins, so the text from there on is
        // that entry alone.
        uint32_t before = StoredNextEntryOffset(contents());
        log.Write(c.code, "t");
        std::string bytes = contents();
        EXPECT_EQ(c.expected, maskTime(bytes.substr(before)));
        EXPECT_EQ(bytes.size(), StoredNextEntryOffset(bytes));
    }
}

// Only an entry with a header uses up a number, so "numbered" gets 3 right after the openings. The
// log is still open when the file is read, hence four entries and no closing one.
TEST_F(LogFile, EntriesWithoutHeaderTakeNoNumber) {
    CLog log;
    log.Write(LOG_NO_CODE | LOG_NO_HEADER, "plain");
    log.Write(LOG_NO_CODE, "numbered");
    std::vector<LogEntry> entries = ParseLog(contents());
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(0, entries[2].number);
    EXPECT_EQ(3, entries[3].number);
}

TEST_F(LogFile, PrintfCutsTheTextAfter127Characters) {
    CLog log;
    const std::string text(200, 'x');
    log.Printf("%s", text.c_str());
    std::vector<LogEntry> entries = ParseLog(contents());
    ASSERT_EQ(3u, entries.size());
    // One place of the text buffer goes to the terminating zero, which leaves 127 of the 200
    // characters.
    EXPECT_EQ(std::string(LOG_TEXT_SIZE - 1, 'x'), entries[2].text);
}

// The stored offset is taken if it lies between 4 and both the file's end and the ring limit, each
// of them included. Any other value sends the entry to offset 4, so a damaged offset can neither
// leave a gap nor overwrite the offset bytes.
TEST_F(LogFile, StoredOffsetDecidesWhereTheNextEntryGoes) {
    struct Case {
        const char* name;
        uint32_t stored;
        size_t size;
        uint32_t entryAt;
    };
    const Case cases[] = {
        {"inside the file", 100, 300, 100},
        {"at the end", 300, 300, 300},
        {"beyond a shortened file", 301, 300, 4},
        {"inside the offset bytes", 2, 300, 4},
        {"zero", 0, 300, 4},
        {"the ring limit itself", LOG_RING_LIMIT, LOG_RING_LIMIT + 50, LOG_RING_LIMIT},
        {"past the ring limit", LOG_RING_LIMIT + 1, LOG_RING_LIMIT + 50, 4},
    };
    // One log serves all cases although the file is replaced under it, so the offset must be read
    // from the file for every entry and not remembered.
    CLog log;
    const std::string entry = "\r\n           entry";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.stored, c.size);
        log.Write(LOG_NO_CODE | LOG_NO_HEADER, "entry");
        std::string bytes = contents();
        EXPECT_EQ(entry, bytes.substr(c.entryAt, entry.size()));
        EXPECT_EQ(c.entryAt + entry.size(), StoredNextEntryOffset(bytes));
        // An entry inside the file leaves its length alone; one at the end adds its 18 bytes, so
        // 300 becomes 318.
        EXPECT_EQ(std::max(c.size, c.entryAt + entry.size()), bytes.size());
        // Nothing before the entry is disturbed, the offset bytes aside.
        EXPECT_GE(bytes.find_first_not_of('o', 4), c.entryAt);
    }
}

TEST_F(LogFile, AfterTheTurnOlderTextFollowsTheNewestEntry) {
    prepare(LOG_RING_LIMIT + 1, LOG_RING_LIMIT + 50);
    { CLog log; }
    std::string bytes = contents();
    uint32_t next = StoredNextEntryOffset(bytes);
    EXPECT_EQ(LOG_RING_LIMIT + 50, bytes.size());  // never shortened
    // What follows the newest entry is the old filler, untouched, since the turn overwrites text
    // instead of cutting the file.
    EXPECT_EQ(std::string(100, 'o'), bytes.substr(next, 100));
    std::vector<LogEntry> entries = ParseLog(bytes);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(CLOSING, entries[2].text);
}

// The limit is checked before an entry and not during it. The first opening starts 10 bytes below
// the limit and is written in one piece; the offset stored after it lies past the limit, so the
// second opening goes to 4.
TEST_F(LogFile, AnEntryPassingTheLimitIsWrittenWholeAndTheNextOneTurns) {
    prepare(LOG_RING_LIMIT - 10, LOG_RING_LIMIT - 10);
    CLog log;  // the first opening entry runs past the limit
    std::string bytes = contents();
    EXPECT_NE(std::string::npos, bytes.find(OPENING_1, LOG_RING_LIMIT - 10));
    // The second one went to the front.
    EXPECT_EQ("\r\n\r\n[000002]", bytes.substr(4, 12));
}

TEST_F(LogFile, AFileTooShortForTheOffsetStartsAfresh) {
    // Two bytes cannot hold the four-byte offset, so nothing in the file is worth keeping and the
    // entries start as in a new file.
    oxel::test::WriteWholeFile(path(), "ab");
    { CLog log; }
    std::vector<LogEntry> entries = ParseLog(contents());
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(1, entries[0].number);
}

TEST_F(LogFile, EntriesAreDroppedWhileAnotherProcessHoldsTheFile) {
    CLog log;
    oxel::test::FileHeldByChild holder(path());
    ASSERT_TRUE(holder.Holding());
    // Taken while the other process already holds the file, so any difference afterwards would
    // come from the entry that should be dropped.
    const std::string before = contents();
    log.Printf("dropped %d", 1);
    EXPECT_EQ(before, contents());
    ASSERT_TRUE(holder.Release());

    log.Printf("kept %d", 2);
    std::vector<LogEntry> entries = ParseLog(contents());
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(3, entries[2].number);  // the dropped entry took no number
    EXPECT_EQ("kept 2", entries[2].text);
}

TEST_F(LogFile, EntriesOfThreadsNeverInterleave) {
    CLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i) log.Printf("thread %d entry %d", t, i);
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<LogEntry> entries = ParseLog(contents());
    // No exact count is asked for, although two openings and 4 * 50 entries were made; the checks
    // below are about whole texts and unique numbers.
    ASSERT_GE(entries.size(), 3u);
    std::set<int> numbers;
    for (const LogEntry& e : entries) {
        EXPECT_TRUE(numbers.insert(e.number).second) << e.number;
        // A text that starts in any other way would be a torn entry. The closing text is not in
        // the list because the log is still open.
        EXPECT_TRUE(e.text.rfind("thread ", 0) == 0 || e.text.rfind("+++ ", 0) == 0) << e.text;
    }
}

TEST_F(LogFile, AFailedWriteLeavesTheOffsetWhereThePositionStands) {
    CLog log;
    uint32_t before = StoredNextEntryOffset(contents());
    const std::string text = "lost text";
    // The fault picks its write by length: the text has 9 bytes, while the line break with its
    // blanks has 13 and the offset 4, so those go through.
    oxel::platform::SetWriteFileFaultForTesting(
        [&text](DWORD n) -> int64_t { return n == text.size() ? -int64_t{ENOSPC} : int64_t{n}; });
    log.Write(LOG_NO_CODE | LOG_NO_HEADER, text.c_str());
    // Has to happen before the test ends: the fault refers to the local text, which is destroyed
    // before the log, and the log's destructor still writes its closing entry.
    oxel::platform::SetWriteFileFaultForTesting(nullptr);
    EXPECT_EQ(before + 13, StoredNextEntryOffset(contents()));  // the line break and blanks only
}

#if !defined(_WIN32)
// Linux only: Windows always has a Windows directory, whatever the environment.
TEST(LogWithoutWindowsDirectory, WritesNothing) {
    // With no WINDIR, no XDG_STATE_HOME and a home without the state directory, no place for the
    // log is left. The variables are set before the log is built, and Printf must then do nothing
    // instead of using a null path.
    oxel::test::TempDir home;
    oxel::test::ScopedEnv windir("WINDIR", nullptr);
    oxel::test::ScopedEnv xdg("XDG_STATE_HOME", nullptr);
    oxel::test::ScopedEnv homeVar("HOME", home.Path().c_str());  // has no .local/state
    CLog log;
    EXPECT_EQ(nullptr, log.Path());
    log.Printf("nowhere");
}
#endif

TEST_F(LogFile, PathJoinsTheDirectoryAndTheFileName) {
    CLog log;
    // ASSERT and not EXPECT, because the next line compares a string with this pointer, which must
    // not be null.
    ASSERT_NE(nullptr, log.Path());
    EXPECT_EQ(path(), log.Path());
}

}  // namespace
