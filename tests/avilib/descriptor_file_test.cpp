/*
 * Checks CFile64 against real files in temporary folders: its state before opening and after
 * closing, reads around the end, 64-bit positions, truncation and failures. Read, Write, WriteAll
 * and Truncate are expected to return 0 or an errno value, while Open returns a bool and leaves
 * the reason in errno. Write errors are brought about by a fault plan that applies for a scope.
 */
#include "avilib/descriptor_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "avi_core_support.h"

namespace {

using avitest::Bytes;
using avitest::TempDir;

using avitest::kCreate;
using avitest::kRead;

TEST(DescriptorFile, NewObjectIsClosedWithEmptyNameAndClosesHarmlessly) {
    CFile64 file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OXEL_WIDE(""), oxel::platform::WideString(file.GetName()));
    file.Close();
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    uint8_t byte = 0;
    // A nonzero start value shows that the failed Read itself stores 0.
    uint32_t count = 7;
    EXPECT_EQ(static_cast<uint32_t>(EBADF), file.Read(&byte, 1, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(static_cast<uint32_t>(EBADF), file.Write(&byte, 1, &count));
}

TEST(DescriptorFile, NameIsTheFullPathWhileOpen) {
    TempDir dir;
    CFile64 file;
    const std::string path = dir.File("a.bin");
    // A roundabout spelling of the same file resolves to one full path.
    ASSERT_TRUE(file.Open(avitest::Widen(dir.File("./x/../a.bin")).c_str(), kCreate));
    EXPECT_EQ(avitest::FullPathForm(path), avitest::Narrow(file.GetName()));
    file.Close();
    EXPECT_EQ("", avitest::Narrow(file.GetName()));
}

// The file holds 5 bytes: the first read takes 3, the second asks for 8 and gets the remaining 2,
// and a third succeeds with a count of 0. Reaching the end is therefore no error.
TEST(DescriptorFile, ReadsAtAndAcrossTheEnd) {
    TempDir dir;
    avitest::WriteFileBytes(dir.File("f"), Bytes{1, 2, 3, 4, 5});
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("f").c_str(), kRead));
    uint8_t buffer[8] = {};
    uint32_t count = 0;
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(0u, file.Read(buffer, 3, &count));
    EXPECT_EQ(3u, count);
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(0u, file.Read(buffer, 8, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(4, buffer[0]);
    EXPECT_TRUE(file.IsEOF());
    EXPECT_EQ(0u, file.Read(buffer, 8, &count));
    EXPECT_EQ(0u, count);
    file.Seek(9);
    EXPECT_FALSE(file.IsEOF()) << "beyond the end is not the end";
    file.SeekToBegin();
    // Skip is relative to the current position: 0 + 5 equals the length, which IsEOF reports as
    // the end.
    file.Skip(5);
    EXPECT_TRUE(file.IsEOF());
}

TEST(DescriptorFile, CarriesPositionsBeyondFourGiB) {
    TempDir dir;
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("big").c_str(), kCreate));
    // This is 5368709123; cut to 32 bits it would come back as 1073741827, so a narrowed position
    // anywhere on the way shows.
    const int64_t farOffset = (int64_t{5} << 30) + 3;
    file.Seek(farOffset);
    EXPECT_EQ(farOffset, file.Tell());
    EXPECT_EQ(0u, file.WriteAll("x", 1));
    EXPECT_EQ(farOffset + 1, file.GetLength());
}

TEST(DescriptorFile, EveryFailedOrShortWriteIsAFailure) {
    struct Case {
        const char* name;
        oxel::platform::WriteFaultPlan plan;
        uint32_t expected;
    };
    // Rows that inject an errno expect the same code back. The last two inject none, and a write
    // that merely falls short must be reported as ENOSPC.
    const Case cases[] = {
        {"no space", {0, 1, ENOSPC, 0}, ENOSPC},   {"i/o error", {0, 1, EIO, 0}, EIO},
        {"too big", {0, 1, EFBIG, 0}, EFBIG},      {"short", {0, 1, 0, 3}, ENOSPC},
        {"nothing written", {0, 1, 0, 0}, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CFile64 file;
        ASSERT_TRUE(file.Open(dir.WideFile("f").c_str(), kCreate));
        // The faults start only after Open, so creating the file is unaffected, and they end with
        // each case.
        avitest::ScopedWriteFaults faults(c.plan);
        EXPECT_EQ(c.expected, file.WriteAll("abcdefgh", 8));
        // The second write also shows that an earlier failure does not stick to the object.
        EXPECT_EQ(0u, file.WriteAll("abcdefgh", 8)) << "only the planned write faults";
    }
}

TEST(DescriptorFile, TruncateCutsTheFile) {
    TempDir dir;
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("f").c_str(), kCreate));
    ASSERT_EQ(0u, file.WriteAll("abcdefgh", 8));
    EXPECT_EQ(0u, file.Truncate(3));
    EXPECT_EQ(3, file.GetLength());
}

TEST(DescriptorFile, FailedOpenLeavesTheObjectClosed) {
    TempDir dir;
    CFile64 file;
    // Cleared first, so that ENOENT below must come from this Open: creating a file does not
    // create its missing parent folder.
    errno = 0;
    EXPECT_FALSE(file.Open(dir.WideFile("missing/f").c_str(), kCreate));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
