// The fuzz target's seed files, read by a read object as the fuzz target
// drives it: every seed is handled, and the valid ones read back whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rawfile/raw_file.h"
#include "rawfile/raw_test_support.h"

namespace {

using namespace oxelFile;

// ctest names the source tree; run by hand, the test finds it from its own path.
std::string SeedPath(const char* name) {
    const char* source = std::getenv("OXEL_SOURCE_DIR");
    const std::string root =
        source ? std::string(source)
               : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
    return root + "/fuzz/corpus/raw_file/" + name;
}

TEST(RawFileCorpus, EverySeedReadsAsExpected) {
    struct Case {
        const char* name;
        bool header;  // the image header is accepted
        uint32_t width, height, bits;
        std::vector<uint64_t> tags;  // frames read before the first read error
        int64_t seekable;            // a frame a seek still reaches, or -1
    };
    const Case cases[] = {
        {"valid_8x4x8_3frames.raw", true, 8, 4, 8, {1000, 1001, 1002}, 1},
        {"valid_zero_frame_size.raw", true, 0, 0, 0, {5, 6}, 1},
        {"valid_1x1x12_2frames.raw", true, 1, 1, 12, {0x100000000ull, 0xFFFFFFFFFFFFFFFFull}, 0},
        {"truncated_frame.raw", true, 8, 4, 8, {1000, 1001}, 1},
        {"bad_record_version.raw", true, 8, 4, 8, {1000}, 2},
        {"oversized_data_size.raw", true, 8, 4, 8, {1000}, 0},
        {"short_header.raw", false, 0, 0, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SeedPath(c.name);
        ASSERT_FALSE(rawtest::ReadBytes(path).empty());
        COxelFile file(1, RAWFILE_MODE_READ);
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        uint32_t info[3] = {};
        for (int32_t key = RAWINFO_WIDTH; key <= RAWINFO_BITS_PER_PIXEL; ++key) {
            EXPECT_EQ(c.header ? RAWFILE_OK : RAWFILE_NO_INFO,
                      file.GetImageInfo(key, &info[key - 1]));
        }
        EXPECT_EQ(c.width, info[0]);
        EXPECT_EQ(c.height, info[1]);
        EXPECT_EQ(c.bits, info[2]);
        const uint64_t frameSize = RawFrameSize(c.width, c.height, c.bits);
        std::vector<uint8_t> frame(frameSize);
        std::vector<uint64_t> tags;
        uint64_t tag = 0;
        while (tags.size() < 10 && file.GetFrame(frame.data(), nullptr, &tag) == RAWFILE_OK) {
            EXPECT_EQ(rawtest::FramePattern(static_cast<uint32_t>(tags.size()), frameSize), frame);
            tags.push_back(tag);
        }
        EXPECT_EQ(c.tags, tags);
        EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(frame.data(), nullptr, &tag));
        if (c.seekable >= 0) {
            ASSERT_EQ(RAWFILE_OK, file.SeekFrame(static_cast<uint32_t>(c.seekable)));
            ASSERT_EQ(RAWFILE_OK, file.GetFrame(frame.data(), nullptr, &tag));
            EXPECT_EQ(rawtest::FramePattern(static_cast<uint32_t>(c.seekable), frameSize), frame);
        }
    }
}

}  // namespace
