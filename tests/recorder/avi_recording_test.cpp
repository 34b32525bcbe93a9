#include "recorder/avi_recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/disk.h"
#include "platform/wide.h"
#include "recorder/recorder_support.h"

namespace {

using oxel::platform::WideString;
using recorder_test::Le16;
using recorder_test::Le32;
using recorder_test::TempDir;
using recorder_test::Utf16;

// Answers the free-space query with a fixed number of bytes for the test's life
// and notes the path it was asked about.
class FreeSpace {
  public:
    explicit FreeSpace(uint64_t freeBytes, bool fails = false) {
        oxel::platform::SetDiskFreeSpaceQueryForTesting(
            [this, freeBytes, fails](const WCHAR* path, ULARGE_INTEGER* caller,
                                     ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree) {
                m_asked = path;
                if (fails) return FALSE;
                if (caller != nullptr) caller->QuadPart = 0;  // only the whole free space counts
                if (total != nullptr) total->QuadPart = freeBytes;
                if (totalFree != nullptr) totalFree->QuadPart = freeBytes;
                return TRUE;
            });
    }
    ~FreeSpace() { oxel::platform::SetDiskFreeSpaceQueryForTesting(nullptr); }
    const WideString& Asked() const { return m_asked; }

  private:
    WideString m_asked;
};

const uint8_t kFrame[] = {0xFF, 0xD8, 0x01, 0x02, 0x03, 0xFF, 0xD9};

// Windows names a volume by its drive letter and colon; on Linux a ':' is a
// character of a name like any other, and the file's own path names its file system.
#if defined(_WIN32)
constexpr bool kDriveLetters = true;
#else
constexpr bool kDriveLetters = false;
#endif

TEST(CAvi, HeadersOfANewFileDescribeOneMotionJpegStream) {
    TempDir dir;
    const std::string path = dir.File("headers.avi");
    {
        CAvi avi;
        ASSERT_EQ(0, avi.Open(Utf16(path).c_str(), 40000, 640, 480, 1, 2));
        ASSERT_EQ(0, avi.SetFormatIf(true, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, avi.AddFrame(kFrame, sizeof kFrame, 0));
        ASSERT_EQ(0, avi.AddFrame(kFrame, sizeof kFrame, 0));
    }
    const recorder_test::AviContents file = recorder_test::ReadAvi(path);
    ASSERT_TRUE(file.parsed);
    ASSERT_EQ(56u, file.avih.size());
    const uint8_t* avih = file.avih.data();
    EXPECT_EQ(40000u, Le32(avih + 0));
    EXPECT_EQ(0u, Le32(avih + 4));  // max bytes per second
    EXPECT_EQ(0u, Le32(avih + 8));  // padding granularity
    EXPECT_EQ(0x10u, Le32(avih + 12));
    EXPECT_EQ(2u, Le32(avih + 16));  // total frames, from the stream's length
    EXPECT_EQ(1u, Le32(avih + 24));
    EXPECT_EQ(640u, Le32(avih + 32));
    EXPECT_EQ(480u, Le32(avih + 36));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, Le32(avih + 40 + 4 * i));

    ASSERT_EQ(56u, file.strh.size());
    const uint8_t* strh = file.strh.data();
    EXPECT_EQ(0, std::memcmp(strh, "vidsMJPG", 8));
    EXPECT_EQ(1000u, Le32(strh + 20));   // dwScale
    EXPECT_EQ(25000u, Le32(strh + 24));  // dwRate: 25 frames per second
    EXPECT_EQ(2u, Le32(strh + 32));      // dwLength
    EXPECT_EQ(3000u, Le32(strh + 40));   // dwQuality
    EXPECT_EQ(0u, Le16(strh + 48));
    EXPECT_EQ(0u, Le16(strh + 50));
    EXPECT_EQ(640u, Le16(strh + 52));
    EXPECT_EQ(480u, Le16(strh + 54));

    ASSERT_EQ(40u, file.strf.size());
    const uint8_t* strf = file.strf.data();
    EXPECT_EQ(40u, Le32(strf + 0));
    EXPECT_EQ(640u, Le32(strf + 4));
    EXPECT_EQ(480u, Le32(strf + 8));
    EXPECT_EQ(1u, Le16(strf + 12));
    EXPECT_EQ(24u, Le16(strf + 14));
    EXPECT_EQ(0, std::memcmp(strf + 16, "MJPG", 4));
    EXPECT_EQ(640u * 480u * 3u, Le32(strf + 20));

    ASSERT_EQ(2u, file.frames.size());
    EXPECT_EQ(std::vector<uint8_t>(kFrame, kFrame + sizeof kFrame), file.frames[0]);
    EXPECT_EQ(2u, file.indexEntries);
}

TEST(CAvi, StreamRateAndFrameFollowTheOpenValues) {
    struct Case {
        uint32_t frameTime;
        int32_t width;
        uint32_t rate;
        uint32_t microSeconds;
        uint16_t right;
    };
    for (const Case& c : {Case{40000, 640, 25000, 40000, 640},
                          {33333, 640, 30000, 33333, 640},
                          {0, 640, 100000, 10000, 640},  // 0 keeps the file's own 10000 us
                          {40000, 70000, 25000, 40000, 4464}}) {
        SCOPED_TRACE(std::to_string(c.frameTime) + " us, width " + std::to_string(c.width));
        TempDir dir;
        const std::string path = dir.File("rate.avi");
        {
            CAvi avi;
            ASSERT_EQ(0, avi.Open(Utf16(path).c_str(), c.frameTime, c.width, 16, 1, 2));
            ASSERT_EQ(0, avi.SetFormatIf(true, nullptr, nullptr, nullptr));
        }
        const recorder_test::AviContents file = recorder_test::ReadAvi(path);
        ASSERT_TRUE(file.parsed);
        ASSERT_EQ(56u, file.strh.size());
        EXPECT_EQ(c.rate, Le32(file.strh.data() + 24));
        EXPECT_EQ(c.right, Le16(file.strh.data() + 52));
        EXPECT_EQ(c.microSeconds, Le32(file.avih.data()));
    }
}

TEST(CAvi, FrameRateRewriteKeepsTheCountsOfWrittenFrames) {
    struct Case {
        uint32_t frameTime;
        uint32_t rate;
    };
    for (const Case& c : {Case{33333, 30000}, {0, 0}}) {
        SCOPED_TRACE(c.frameTime);
        TempDir dir;
        const std::string path = dir.File("rewrite.avi");
        {
            CAvi avi;
            ASSERT_EQ(0, avi.Open(Utf16(path).c_str(), 40000, 32, 16, 1, 2));
            ASSERT_EQ(0, avi.SetFormatIf(true, nullptr, nullptr, nullptr));
            for (int i = 0; i < 3; ++i) ASSERT_EQ(0, avi.AddFrame(kFrame, sizeof kFrame, 0));
            EXPECT_EQ(0, avi.SetFrameRate(c.frameTime));
        }
        const recorder_test::AviContents file = recorder_test::ReadAvi(path);
        ASSERT_TRUE(file.parsed);
        EXPECT_EQ(c.rate, Le32(file.strh.data() + 24));
        EXPECT_EQ(3u, Le32(file.strh.data() + 32));
        EXPECT_EQ(c.frameTime, Le32(file.avih.data()));
    }
}

// Every frame written while the rate is rewritten over and over stays in the
// stream's length: no rewrite undoes a frame's count with an older copy.
TEST(CAvi, FrameRateRewritesNeverUndoConcurrentFrameWrites) {
    TempDir dir;
    const std::string path = dir.File("concurrent.avi");
    constexpr int kFrames = 400;
    {
        CAvi avi;
        ASSERT_EQ(0, avi.Open(Utf16(path).c_str(), 40000, 32, 16, 1, 2));
        ASSERT_EQ(0, avi.SetFormatIf(true, nullptr, nullptr, nullptr));
        std::atomic<bool> done{false};
        std::thread rewriter([&] {
            for (uint32_t t = 20000; !done.load(); t = t == 20000 ? 40000 : 20000) {
                avi.SetFrameRate(t);
            }
        });
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(0, avi.AddFrame(kFrame, sizeof kFrame, 0));
        done = true;
        rewriter.join();
    }
    const recorder_test::AviContents file = recorder_test::ReadAvi(path);
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(static_cast<size_t>(kFrames), file.frames.size());
    EXPECT_EQ(static_cast<uint32_t>(kFrames), Le32(file.strh.data() + 32));
}

TEST(CAvi, OpenEdgeCases) {
    TempDir dir;
    CAvi empty;
    EXPECT_EQ(0, empty.Open(OXEL_WIDE(""), 40000, 16, 16, 1, 2));
    EXPECT_FALSE(empty.IsOpened());
    EXPECT_EQ(-1, empty.SetFormat(0, nullptr, 0));
    EXPECT_EQ(-1, empty.SetFrameRate(40000));  // no file: the library refuses both headers

    CAvi twice;
    ASSERT_EQ(0, twice.Open(Utf16(dir.File("first.avi")).c_str(), 40000, 16, 16, 1, 2));
    EXPECT_EQ(0, twice.Open(Utf16(dir.File("second.avi")).c_str(), 40000, 16, 16, 1, 2));
    EXPECT_FALSE(recorder_test::FileExists(dir.File("second.avi")));
    EXPECT_EQ(0, twice.SetFormat(0, nullptr, 0));
    EXPECT_EQ(-1, twice.SetFormat(0, nullptr, 0));  // the headers are set once

    CAvi uncreatable;
    EXPECT_EQ(-1, uncreatable.Open(Utf16(dir.File("missing/x.avi")).c_str(), 40000, 16, 16, 1, 2));
    EXPECT_FALSE(uncreatable.IsOpened());
}

// A name longer than the path field is refused, never opened cut short.
TEST(CAvi, PathLongerThanItsFieldIsRefused) {
    TempDir dir;
    for (size_t length : {CAvi::kMaxPathLength, CAvi::kMaxPathLength + 1}) {
        SCOPED_TRACE(length);
        const std::string path = recorder_test::LongPath(dir.Path(), length);
        ASSERT_EQ(length, path.size());
        CAvi avi;
        const int32_t r = avi.Open(Utf16(path).c_str(), 40000, 16, 16, 1, 2);
        if (length <= CAvi::kMaxPathLength) {
            EXPECT_EQ(0, r);
            EXPECT_TRUE(recorder_test::FileExists(path));
        } else {
            EXPECT_EQ(-1, r);
            EXPECT_FALSE(recorder_test::FileExists(path));
            EXPECT_FALSE(recorder_test::FileExists(path.substr(0, CAvi::kMaxPathLength)));
        }
    }
}

TEST(CAvi, FramesAreSkippedWhileTheDriveIsNearlyFull) {
    struct Case {
        uint64_t freeBytes;
        bool queryFails;
        int32_t result;
    };
    const uint64_t kb = 1024;
    for (const Case& c : {Case{5024 * kb, false, CAvi::kFrameSkippedForSpace},
                          {5024 * kb + 1023, false, CAvi::kFrameSkippedForSpace},
                          {5025 * kb, false, 0},
                          {0, true, 0},  // an unanswered query counts as ample space
                          {uint64_t{4} << 40, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.freeBytes) + (c.queryFails ? " failing" : ""));
        TempDir dir;
        const std::string path = dir.File("space.avi");
        {
            CAvi avi;
            ASSERT_EQ(0, avi.Open(Utf16(path).c_str(), 40000, 16, 16, 1, 2));
            ASSERT_EQ(0, avi.SetFormatIf(true, nullptr, nullptr, nullptr));
            FreeSpace space(c.freeBytes, c.queryFails);
            EXPECT_EQ(c.result, avi.AddFrame(kFrame, sizeof kFrame, 0));
            // The temporary folder lies on a drive on Windows.
            const WideString file = Utf16(path);
            EXPECT_EQ(kDriveLetters ? file.substr(0, 2) : file, space.Asked());
        }
        const recorder_test::AviContents file = recorder_test::ReadAvi(path);
        ASSERT_TRUE(file.parsed);
        EXPECT_EQ(c.result == 0 ? 1u : 0u, file.frames.size());
    }
}

TEST(CAvi, FreeKilobytesOfTheQuery) {
    struct Case {
        uint64_t freeBytes;
        bool fails;
        uint32_t kilobytes;
    };
    for (const Case& c : {Case{2047, false, 1},
                          {0, true, 0xFFFFFFFFu},
                          {uint64_t{0xFFFFFFFF} * 1024, false, 0xFFFFFFFFu},
                          {uint64_t{0xFFFFFFFE} * 1024, false, 0xFFFFFFFEu}}) {
        SCOPED_TRACE(c.freeBytes);
        FreeSpace space(c.freeBytes, c.fails);
        EXPECT_EQ(c.kilobytes, CAvi::GetFreeDiskSpaceKB(OXEL_WIDE("/somewhere/file.avi")));
    }
    EXPECT_EQ(0xFFFFFFFFu, CAvi::GetFreeDiskSpaceKB(OXEL_WIDE("")));
}

TEST(CAvi, FreeSpaceIsAskedOfThePathsVolume) {
    struct Case {
        const WCHAR* path;
        const WCHAR* volume;  // with drive letters
    };
    for (const Case& c :
         {Case{OXEL_WIDE("C:\\video\\take.avi"), OXEL_WIDE("C:")},
          {OXEL_WIDE("d:take.avi"), OXEL_WIDE("d:")},
          {OXEL_WIDE("\\\\server\\share\\take.avi"), OXEL_WIDE("\\\\server\\share\\take.avi")},
          {OXEL_WIDE("/somewhere/take.avi"), OXEL_WIDE("/somewhere/take.avi")},
          {OXEL_WIDE("take.avi"), OXEL_WIDE("take.avi")}}) {
        const WideString path = c.path;
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        FreeSpace space(uint64_t{1} << 30);
        EXPECT_EQ(1024u * 1024u, CAvi::GetFreeDiskSpaceKB(c.path));
        EXPECT_EQ(kDriveLetters ? WideString(c.volume) : path, space.Asked());
    }
}

TEST(CAvi, AddFrameRefusals) {
    TempDir dir;
    CAvi withoutHeaders;
    ASSERT_EQ(0, withoutHeaders.Open(Utf16(dir.File("a.avi")).c_str(), 40000, 16, 16, 1, 2));
    EXPECT_EQ(-1, withoutHeaders.AddFrame(kFrame, sizeof kFrame, 0));

    CAvi open;
    ASSERT_EQ(0, open.Open(Utf16(dir.File("b.avi")).c_str(), 40000, 16, 16, 1, 2));
    ASSERT_EQ(0, open.SetFormatIf(true, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, open.AddFrame(nullptr, 4, 0));
    {
        FreeSpace nearlyFull(1024);
        EXPECT_EQ(CAvi::kFrameSkippedForSpace, open.AddFrame(nullptr, 4, 0));
    }
    open.ClearHeaderFlag();
    EXPECT_EQ(-1, open.AddFrame(kFrame, sizeof kFrame, 0));
    EXPECT_EQ(0, open.Close());
    EXPECT_EQ(0, open.Close());
}

}  // namespace
