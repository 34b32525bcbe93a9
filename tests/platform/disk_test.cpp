#include "platform/disk.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace {

using oxel::test::Widen;

class DiskFreeSpace : public ::testing::Test {
  protected:
    void TearDown() override { oxel::platform::SetDiskFreeSpaceQueryForTesting(nullptr); }
    oxel::test::TempDir dir_;
    const std::string folder_ = dir_.Path();
};

TEST_F(DiskFreeSpace, FolderAndFileNotYetWrittenShareTheirFileSystem) {
    for (const std::string& path : {folder_, folder_ + "/clip.avi"}) {
        SCOPED_TRACE(path);
        ULARGE_INTEGER available{}, total{}, free{};
        ASSERT_TRUE(GetDiskFreeSpaceExW(Widen(path).c_str(), &available, &total, &free));
        EXPECT_GT(total.QuadPart, 0u);
        EXPECT_LE(free.QuadPart, total.QuadPart);
        // Blocks kept for the administrator count as free, not as available.
        EXPECT_LE(available.QuadPart, free.QuadPart);
        EXPECT_TRUE(GetDiskFreeSpaceExW(Widen(path).c_str(), nullptr, nullptr, nullptr));
    }
}

TEST_F(DiskFreeSpace, MissingFolderOrNoNameFails) {
    ULARGE_INTEGER free{};
    EXPECT_FALSE(
        GetDiskFreeSpaceExW(Widen(folder_ + "/none/clip.avi").c_str(), nullptr, nullptr, &free));
    EXPECT_FALSE(GetDiskFreeSpaceExW(nullptr, nullptr, nullptr, &free));
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"", nullptr, nullptr, &free));
}

TEST_F(DiskFreeSpace, SeamAnswersUntilCleared) {
    oxel::platform::SetDiskFreeSpaceQueryForTesting(
        [](const WCHAR* name, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER* free) {
            if (name == nullptr) return FALSE;
            free->QuadPart = 4096;
            return TRUE;
        });
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"/no/such/disk", nullptr, nullptr, &free));
    EXPECT_EQ(4096u, free.QuadPart);
    oxel::platform::SetDiskFreeSpaceQueryForTesting(nullptr);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"/no/such/disk", nullptr, nullptr, &free));
}

}  // namespace
