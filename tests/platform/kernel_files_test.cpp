#include "platform/kernel_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_held_by_child.h"
#include "platform/sync.h"
#include "temp_dir.h"

namespace {

// The last error of each failure: the system's own numbers on Windows, the
// run-time's errno values that the stand-in reports elsewhere.
#if defined(_WIN32)
constexpr DWORD kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr DWORD kFileExists = ERROR_FILE_EXISTS;
constexpr DWORD kBadArgument = ERROR_INVALID_PARAMETER;
constexpr DWORD kBadHandle = ERROR_INVALID_HANDLE;
constexpr DWORD kDiskFull = ERROR_DISK_FULL;
constexpr DWORD kWriteFault = ERROR_WRITE_FAULT;
#else
constexpr DWORD kNoSuchFile = ENOENT;
constexpr DWORD kFileExists = EEXIST;
constexpr DWORD kBadArgument = EINVAL;
constexpr DWORD kBadHandle = EBADF;
constexpr DWORD kDiskFull = ENOSPC;
constexpr DWORD kWriteFault = EIO;
#endif

class KernelFiles : public ::testing::Test {
  protected:
    void TearDown() override { oxel::platform::SetWriteFileFaultForTesting(nullptr); }

    HANDLE open(DWORD access, DWORD share, DWORD disposition) const {
        return CreateFileA(path_.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    HANDLE openLogStyle() const {
        return open(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    }
    void writeAll(HANDLE file, const std::string& text) const {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        ASSERT_EQ(text.size(), written);
    }
    std::string readAll(HANDLE file) const {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        std::string text(64, '\0');
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr));
        text.resize(read);
        return text;
    }

    oxel::test::TempDir dir_;
    const std::string path_ = dir_.File("file.txt");
};

TEST_F(KernelFiles, WritesReadsSeeksAndSizes) {
    HANDLE file = openLogStyle();
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    writeAll(file, "hello world");
    EXPECT_EQ(11u, GetFileSize(file, nullptr));
    EXPECT_EQ(11u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));
    EXPECT_EQ(6u, SetFilePointer(file, 6, nullptr, FILE_BEGIN));
    writeAll(file, "there");
    EXPECT_EQ(8u, SetFilePointer(file, -3, nullptr, FILE_END));
    EXPECT_EQ("hello there", readAll(file));
    // Reading at the end is no failure: it reads nothing.
    char byte;
    DWORD read = 7;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &read, nullptr));
    EXPECT_EQ(0u, read);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(ReadFile(file, &byte, 1, &read, nullptr));
    EXPECT_EQ(kBadHandle, GetLastError());
    EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(file, nullptr));
}

TEST_F(KernelFiles, PositionsBeyondFourGigabytesUseTheHighHalf) {
    HANDLE file = openLogStyle();
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    LONG high = 1;
    EXPECT_EQ(16u, SetFilePointer(file, 16, &high, FILE_BEGIN));
    EXPECT_EQ(1, high);
    writeAll(file, "x");
    DWORD sizeHigh = 0;
    EXPECT_EQ(17u, GetFileSize(file, &sizeHigh));
    EXPECT_EQ(1u, sizeHigh);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(KernelFiles, CreationDispositionsKeepTheirWin32Meaning) {
    struct Case {
        const char* name;
        bool exists;
        DWORD disposition;
        bool opens;
        DWORD error;
        size_t sizeAfter;
    };
    const Case cases[] = {
        {"create new, absent", false, CREATE_NEW, true, 0, 0},
        {"create new, present", true, CREATE_NEW, false, kFileExists, 3},
        {"create always, present", true, CREATE_ALWAYS, true, 0, 0},
        {"open existing, absent", false, OPEN_EXISTING, false, kNoSuchFile, 0},
        {"open existing, present", true, OPEN_EXISTING, true, 0, 3},
        {"open always, absent", false, OPEN_ALWAYS, true, 0, 0},
        {"open always, present", true, OPEN_ALWAYS, true, 0, 3},
        {"truncate existing, present", true, TRUNCATE_EXISTING, true, 0, 0},
        {"unknown disposition", true, 9, false, kBadArgument, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path_.c_str());
        if (c.exists) {
            HANDLE seed = openLogStyle();
            ASSERT_NE(INVALID_HANDLE_VALUE, seed);
            writeAll(seed, "abc");
            CloseHandle(seed);
        }
        SetLastError(0);
        HANDLE file = open(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, c.disposition);
        EXPECT_EQ(c.opens, file != INVALID_HANDLE_VALUE);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(c.sizeAfter, GetFileSize(file, nullptr));
            CloseHandle(file);
        } else {
            EXPECT_EQ(c.error, GetLastError());
        }
    }
}

TEST_F(KernelFiles, ShareModesDecideWhichOpensMayCoexist) {
    struct Case {
        const char* name;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const DWORD rw = GENERIC_READ | GENERIC_WRITE;
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const Case cases[] = {
        {"writer, writer", rw, FILE_SHARE_READ, rw, FILE_SHARE_READ, false},
        {"writer, reader not sharing writes", rw, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
         false},
        {"reader not sharing writes, writer", GENERIC_READ, FILE_SHARE_READ, rw, FILE_SHARE_READ,
         false},
        {"writer, reader sharing writes", rw, FILE_SHARE_READ, GENERIC_READ, shareAll, true},
        {"reader, reader", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE first = open(c.firstAccess, c.firstShare, OPEN_ALWAYS);
        ASSERT_NE(INVALID_HANDLE_VALUE, first);
        HANDLE second = open(c.secondAccess, c.secondShare, OPEN_ALWAYS);
        EXPECT_EQ(c.secondOpens, second != INVALID_HANDLE_VALUE);
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        CloseHandle(first);
        // Closing the first holder frees the file for every kind of open.
        HANDLE again = open(c.secondAccess, c.secondShare, OPEN_ALWAYS);
        EXPECT_NE(INVALID_HANDLE_VALUE, again);
        CloseHandle(again);
    }
}

TEST_F(KernelFiles, AnotherProcessHoldingTheFileMakesTheOpenFail) {
    oxel::test::FileHeldByChild holder(path_);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(INVALID_HANDLE_VALUE, openLogStyle());
    ASSERT_TRUE(holder.Release());
    HANDLE file = openLogStyle();
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

TEST_F(KernelFiles, WriteFaultsMakeShortAndFailedWrites) {
    HANDLE file = openLogStyle();
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    oxel::platform::SetWriteFileFaultForTesting([](DWORD n) -> int64_t { return n > 4 ? 4 : n; });
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, "abcdefgh", 8, &written, nullptr));
    EXPECT_EQ(4u, written);
    EXPECT_EQ(kDiskFull, GetLastError());
    oxel::platform::SetWriteFileFaultForTesting(
        [](DWORD) -> int64_t { return -int64_t{kWriteFault}; });
    EXPECT_FALSE(WriteFile(file, "ij", 2, &written, nullptr));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(kWriteFault, GetLastError());
    oxel::platform::SetWriteFileFaultForTesting(nullptr);
    writeAll(file, "ij");
    EXPECT_EQ("abcdij", readAll(file));
    CloseHandle(file);
}

TEST_F(KernelFiles, DeleteRemovesTheFile) {
    HANDLE file = openLogStyle();
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileA(path_.c_str()));
    EXPECT_FALSE(DeleteFileA(path_.c_str()));
    EXPECT_EQ(kNoSuchFile, GetLastError());
}

}  // namespace
