// A file left open when the library unloads is completed on disk, and only
// then does the log write its closing line. A program of its own exits with
// the file open, with a Windows directory that holds no log yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avilib/avi_manager_support.h"
#include "platform/coding.h"

namespace {

uint32_t u32(const std::string& bytes, size_t offset) {
    return oxel::DecodeFixed32(reinterpret_cast<const uint8_t*>(bytes.data() + offset));
}

TEST(Unload, AFileLeftOpenIsCompletedBeforeTheLogCloses) {
    oxel::test::TempDir dir;
    oxel::test::ScopedLogDirectory windir;  // the program's environment names it
    const std::string avi = dir.File("left-open.avi");
    ASSERT_EQ(
        0, oxel::test::RunProgram({oxel::test::ProgramPath("avilib_writer"), "unload", avi}, {}));

    const std::string bytes = oxel::test::ReadWholeFile(avi);
    ASSERT_GE(bytes.size(), 252u);
    EXPECT_EQ("RIFF", bytes.substr(0, 4));
    EXPECT_EQ(bytes.size() - 8, u32(bytes, 4)) << "the final 'RIFF' size";
    EXPECT_EQ(5u, u32(bytes, 48)) << "the main header's total frames";
    // Five chunks of 64 bytes after the 'movi' list type at 240, then the index.
    const size_t idx1 = 244 + 5 * (8 + 64);
    EXPECT_EQ(4u + 5 * 72, u32(bytes, 236)) << "the final 'movi' size";
    EXPECT_EQ("idx1", bytes.substr(idx1, 4));
    EXPECT_EQ(5u * 16, u32(bytes, idx1 + 4));
    EXPECT_EQ(idx1 + 8 + 5 * 16, bytes.size());

    std::vector<oxel::test::LogEntry> entries =
        oxel::test::ParseLog(oxel::test::ReadWholeFile(windir.LogFile()));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("+++ -------------------------------- +++", entries[0].text);
    EXPECT_EQ("+++ Logging for zrAVI.dll started... +++", entries[1].text);
    EXPECT_EQ("---- Logging for GOLVIK ended... ----", entries[2].text);
    EXPECT_EQ(3, entries[2].number);
}

}  // namespace
