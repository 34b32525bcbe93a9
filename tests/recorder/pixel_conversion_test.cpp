/*
 * Checks that the pixel conversion gives identical bytes on each path the processor offers. The
 * path in use is state shared by the whole process: a test forces one, converts generated noise
 * and compares the result with a reference, either the portable path's output or the source bytes
 * themselves. Because a forced path stays active until another is set, tests that force one hold a
 * guard object that reinstates the earlier choice when they end.
 */
#include "recorder/pixel_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recorder/recorder.h"

namespace {

using oxel::recorder::ConversionPath;

const char* NameOf(ConversionPath path) {
    switch (path) {
        case ConversionPath::kPortable:
            return "portable";
        case ConversionPath::kSsse3:
            return "SSSE3";
        case ConversionPath::kAvx2:
            return "AVX2";
    }
    // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
    // warn when a new path has no name here.
    return "?";
}

// Puts the path chosen at start back when a test has forced others.
class RestoredPath {
  public:
    // Runs on early exit too: a failed ASSERT returns from the test body, and the destructor still
    // puts the path back.
    ~RestoredPath() { oxel::recorder::UseConversionPathForTesting(m_path); }

  private:
    // Read when the object is constructed, so the guard must be declared before the test forces
    // its first path.
    ConversionPath m_path = oxel::recorder::ActiveConversionPath();
};

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same bytes on every
        // run and a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of this kind of generator repeat after short
        // periods.
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

TEST(PixelConversion, TheProcessorsPathsIncludeThePortableOne) {
    const std::vector<ConversionPath> paths = oxel::recorder::AvailableConversionPaths();
    // Must stop the test here, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(ConversionPath::kPortable, paths.front());
    // The widest path the processor has is the one taken.
    EXPECT_EQ(paths.back(), oxel::recorder::ActiveConversionPath());
}

// Every path writes the portable path's bytes, whatever the width (both sides
// of each vector length), the line padding, the start position and the
// alignment of the frame. The source ends where the window does, so a path
// that reads beyond it fails under the address sanitizer.
TEST(PixelConversion, EveryPathWritesThePortableBytes) {
    RestoredPath restore;
    struct Window {
        size_t width, height, padding, posX, posY;
    };
    std::vector<Window> windows;
    for (size_t width : {1,  2,  3,  5,  8,  15, 16, 17, 18, 31,  32,  33,  34,  47,
                         48, 49, 63, 64, 65, 66, 95, 96, 97, 127, 128, 129, 200, 1921}) {
        windows.push_back({width, 3, 0, 0, 0});
        // The padding of 5 exceeds the x position of 3, so the shifted window still ends inside
        // its line.
        windows.push_back({width, 2, 5, 3, 1});
    }
    for (int32_t mode : {0, 1, 6, 11}) {
        const size_t bytesPerPixel = oxel::recorder::SourceBytesPerPixel(mode);
        for (const Window& w : windows) {
            for (size_t misalignment : {0, 1}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", width " + std::to_string(w.width) +
                             ", padding " + std::to_string(w.padding) + ", at " +
                             std::to_string(w.posX) + "/" + std::to_string(w.posY) +
                             ", misaligned by " + std::to_string(misalignment));
                const size_t line = bytesPerPixel * (w.width + w.padding);
                const size_t start = line * w.posY + bytesPerPixel * w.posX;
                const size_t size =
                    start + line * (w.height - 1) + bytesPerPixel * w.width - (mode == 0 ? 1 : 0);
                const std::vector<uint8_t> noise = Noise(misalignment + size, 60);
                // A frame of its own size, so its end is the allocation's.
                const std::vector<uint8_t> frame(noise.begin() + misalignment, noise.end());
                const size_t outSize = w.width * w.height * 3;

                // Both buffers start with the same fill, so a byte that only one path leaves
                // unwritten shows up as a difference. With misalignment 1 the byte before the
                // output is compared too, which catches a write in front of it.
                std::vector<uint8_t> expected(outSize + misalignment, 0xA5);
                // Needed for each case, because the loop below leaves the last path it tried
                // active.
                ASSERT_TRUE(oxel::recorder::UseConversionPathForTesting(ConversionPath::kPortable));
                oxel::recorder::ConvertPixels(mode, frame.data() + start, line, w.width, w.height,
                                              expected.data() + misalignment);
                for (ConversionPath path : oxel::recorder::AvailableConversionPaths()) {
                    SCOPED_TRACE(NameOf(path));
                    ASSERT_TRUE(oxel::recorder::UseConversionPathForTesting(path));
                    std::vector<uint8_t> out(outSize + misalignment, 0xA5);
                    oxel::recorder::ConvertPixels(mode, frame.data() + start, line, w.width,
                                                  w.height, out.data() + misalignment);
                    ASSERT_EQ(expected, out);
                }
            }
        }
    }
}

TEST(PixelConversion, AMissingPathIsRefusedAndChangesNothing) {
    RestoredPath restore;
    const std::vector<ConversionPath> paths = oxel::recorder::AvailableConversionPaths();
    const ConversionPath before = oxel::recorder::ActiveConversionPath();
    for (ConversionPath path :
         {ConversionPath::kPortable, ConversionPath::kSsse3, ConversionPath::kAvx2}) {
        SCOPED_TRACE(NameOf(path));
        const bool available = std::find(paths.begin(), paths.end(), path) != paths.end();
        // Where the processor has all three paths, nothing is left to refuse and the test passes
        // without checking anything.
        if (available) continue;
        EXPECT_FALSE(oxel::recorder::UseConversionPathForTesting(path));
        EXPECT_EQ(before, oxel::recorder::ActiveConversionPath());
    }
}

// The recorder's copy goes through the forced path too: a grey frame converted
// on each path gives the same frame buffer.
TEST(PixelConversion, TheRecordersCopyTakesTheForcedPath) {
    RestoredPath restore;
    const std::vector<uint8_t> frame = Noise(72 * 17 + 40, 7);
    std::vector<uint8_t> first;
    for (ConversionPath path : oxel::recorder::AvailableConversionPaths()) {
        SCOPED_TRACE(NameOf(path));
        ASSERT_TRUE(oxel::recorder::UseConversionPathForTesting(path));
        EXPECT_EQ(path, oxel::recorder::ActiveConversionPath());
        // A new recorder for each path keeps an earlier pass's frame buffer from hiding a copy
        // that did nothing.
        COxelAvi recorder(1);
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, 64));
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, 16));
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_LINE_PADDING, 8));
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_POS_X, 5));
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_POS_Y, 1));
        ASSERT_EQ(0u, recorder.SetColourMode(6));
        ASSERT_EQ(0u, recorder.AddFrame(frame.data()));
        std::vector<uint8_t> out(recorder.FrameBuffer(), recorder.FrameBuffer() + 64 * 16 * 3);
        for (size_t i = 0; i < out.size(); ++i) {
            // Lines are 64 + 8 = 72 bytes, and the window starts at 72 + 5. Each grey byte appears
            // three times in the output, so i / 3 is the pixel: i = 200 is pixel 66, row 1, column
            // 2, read from frame[151].
            ASSERT_EQ(frame[72 + 5 + (i / 3) / 64 * 72 + (i / 3) % 64], out[i]) << i;
        }
        if (first.empty()) first = out;
        EXPECT_EQ(first, out);
    }
}

}  // namespace
