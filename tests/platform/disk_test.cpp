#include "platform/disk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using oxel::test::Widen;

// The query as the recorder calls it: found afresh before every call.
BOOL QueryFreeSpace(const std::string& name, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                    ULARGE_INTEGER* free) {
    oxel::platform::DiskFreeSpaceFunction query = oxel::platform::FindDiskFreeSpaceQuery();
    EXPECT_NE(nullptr, query);
    return query != nullptr && query(Widen(name).c_str(), available, total, free);
}

class DiskFreeSpace : public ::testing::Test {
  protected:
    void TearDown() override { oxel::platform::SetDiskFreeSpaceQueryForTesting(nullptr); }
    oxel::test::TempDir dir_;
    const std::string folder_ = dir_.Path();
};

TEST_F(DiskFreeSpace, NamesOfTheFileSystemAnswerAlike) {
#if defined(_WIN32)
    // The recorder asks for the drive of its file's path.
    const std::vector<std::string> names = {folder_, folder_.substr(0, 2)};
#else
    // A recording's file need not exist yet: its folder answers for it.
    const std::vector<std::string> names = {folder_, folder_ + "/clip.avi"};
#endif
    uint64_t firstTotal = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ULARGE_INTEGER available{}, total{}, free{};
        ASSERT_TRUE(QueryFreeSpace(name, &available, &total, &free));
        EXPECT_GT(total.QuadPart, 0u);
        EXPECT_LE(free.QuadPart, total.QuadPart);
        // Blocks kept for the administrator count as free, not as available.
        EXPECT_LE(available.QuadPart, free.QuadPart);
        if (firstTotal == 0) firstTotal = total.QuadPart;
        EXPECT_EQ(firstTotal, total.QuadPart);
        EXPECT_TRUE(QueryFreeSpace(name, nullptr, nullptr, nullptr));
    }
}

TEST_F(DiskFreeSpace, MissingFolderFails) {
    ULARGE_INTEGER free{};
    EXPECT_FALSE(QueryFreeSpace(folder_ + "/none/clip.avi", nullptr, nullptr, &free));
    EXPECT_FALSE(QueryFreeSpace(folder_ + "/none/", nullptr, nullptr, &free));
}

#if defined(_WIN32)
TEST(DiskFreeSpaceQuery, IsTheSystemsOwnFromKernel32) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(nullptr, kernel);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")),
              reinterpret_cast<void*>(oxel::platform::FindDiskFreeSpaceQuery()));
}
#else
TEST(DiskFreeSpaceQuery, NoNameFails) {
    ULARGE_INTEGER free{};
    EXPECT_FALSE(GetDiskFreeSpaceExW(nullptr, nullptr, nullptr, &free));
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"", nullptr, nullptr, &free));
}
#endif

TEST_F(DiskFreeSpace, SeamAnswersUntilCleared) {
    oxel::platform::SetDiskFreeSpaceQueryForTesting(
        [](const WCHAR* name, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER* free) {
            if (name == nullptr) return FALSE;
            free->QuadPart = 4096;
            return TRUE;
        });
    ULARGE_INTEGER free{};
    const std::string noDisk = folder_ + "/no/such/disk";
    ASSERT_TRUE(QueryFreeSpace(noDisk, nullptr, nullptr, &free));
    EXPECT_EQ(4096u, free.QuadPart);
    oxel::platform::SetDiskFreeSpaceQueryForTesting(nullptr);
    EXPECT_FALSE(QueryFreeSpace(noDisk, nullptr, nullptr, &free));
}

}  // namespace
