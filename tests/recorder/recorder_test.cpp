/*
 * Checks the recorder's settings without opening an AVI file: which values each setter takes,
 * which error it answers, and what the getters and buffers show afterwards. The tables build a new
 * recorder for each row, so no row depends on an earlier one. Two kinds of refusal differ and are
 * tested apart: a value out of range, and a geometry that is stored although no buffer can be made
 * for it. PackedFrameBytes, the size calculation, is also tested on its own at its limits.
 */
#include "recorder/recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "qverrors.h"

namespace {

// The sides start at 0, so there is no frame or compressed buffer yet; both appear once width and
// height are set. Until a file is opened the name is empty, although writing to a file is already
// switched on.
TEST(COxelAvi, NewRecorderDefaults) {
    COxelAvi recorder(7);
    recorder.Init(COxelAvi::kModeRecord);
    EXPECT_EQ(7u, recorder.Id());
    EXPECT_EQ(40000, recorder.FrameTime());
    EXPECT_EQ(0, recorder.Width());
    EXPECT_EQ(0, recorder.Height());
    EXPECT_EQ(nullptr, recorder.FrameBuffer());
    EXPECT_EQ(nullptr, recorder.CompressedBuffer());
    EXPECT_EQ(0u, recorder.CompressedFrames());
    EXPECT_EQ(0u, recorder.LostFrames());
    EXPECT_EQ(nullptr, recorder.CallerEvent());
    EXPECT_EQ(COxelAvi::kNoColourMode, recorder.ColourMode());
    EXPECT_TRUE(recorder.WritesToFile());
    EXPECT_TRUE(recorder.FileName().empty());
    EXPECT_EQ(7500u, recorder.GetQuality());
}

// Goes by the raw parameter numbers rather than the names, so a renumbered constant shows up here.
// kNotAccepted is the answer for a number the switch does not take, and also for a known one that
// lacks what it needs.
TEST(COxelAvi, ParameterSwitch) {
    struct Case {
        int32_t number;
        int64_t value;
        uint32_t result;
    };
    const uint32_t refused = COxelAvi::kNotAccepted;
    // The rows sit on both sides of each limit: 2 takes 1 and 100 but not 0 or 101, 3 takes 640
    // but not 20, and 4 takes 17 but not 15.
    for (const Case& c : {Case{2, 0, QV_ERR_INVALID_VALUE},
                          {2, 101, QV_ERR_INVALID_VALUE},
                          {2, 1, 0},
                          {2, 100, 0},
                          {2, INT64_MIN, QV_ERR_INVALID_VALUE},
                          {3, 8, QV_ERR_IMAGE_SIZE},
                          {3, 20, QV_ERR_IMAGE_SIZE},
                          {3, -16, QV_ERR_IMAGE_SIZE},
                          {3, 640, 0},
                          {4, 15, QV_ERR_IMAGE_SIZE},
                          {4, 17, 0},
                          {5, 33333, refused},  // no file attached
                          {9, 0, 0},
                          {9, 12345, refused},  // no window exists here
                          {19, 0, 0},
                          {37, 5, QV_ERR_INVALID_PARAMETER},
                          {39, -1, QV_ERR_INVALID_PARAMETER},
                          {50, 8, 0},
                          {50, -1, QV_ERR_POSITION},
                          {51, -1, QV_ERR_POSITION},
                          {51, 0, 0},
                          {52, -1, QV_ERR_POSITION},
                          {52, 3, 0},
                          {1, 0, refused},
                          {6, 0, refused},
                          {41, 0, refused},
                          {53, 0, refused}}) {
        SCOPED_TRACE(std::to_string(c.number) + " = " + std::to_string(c.value));
        COxelAvi recorder(1);
        EXPECT_EQ(c.result, recorder.SetParameter(c.number, c.value));
    }
}

TEST(COxelAvi, QualityIsStoredTimesAHundred) {
    COxelAvi recorder(1);
    ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_QUALITY, 75));
    EXPECT_EQ(7500u, recorder.GetQuality());
    // A refused value must leave the stored one alone, so the quality still reads 7500.
    EXPECT_EQ(QV_ERR_INVALID_VALUE, recorder.SetParameter(COxelAvi::PARAM_QUALITY, 0));
    EXPECT_EQ(7500u, recorder.GetQuality());
}

// The flag is 32 bits wide and keeps the value's low half, like every
// setting that is not a 64-bit field.
TEST(COxelAvi, WriteToFileKeepsTheLow32Bits) {
    struct Case {
        int64_t value;
        bool on;
    };
    // 1 << 32 has a low half of zero and switches the flag off, though the 64-bit value is not
    // zero; adding 2 makes the low half 2 and switches it on. In -1 all bits are set, so it counts
    // as on.
    for (const Case& c : {Case{0, false},
                          {1, true},
                          {-1, true},
                          {int64_t{1} << 32, false},
                          {(int64_t{1} << 32) + 2, true}}) {
        SCOPED_TRACE(c.value);
        COxelAvi recorder(1);
        recorder.Init(COxelAvi::kModeRecord);
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WRITE_TO_FILE, c.value));
        EXPECT_EQ(c.on, recorder.WritesToFile());
    }
}

// The answer and the effect differ: without a file the call reports kNotAccepted, yet the new
// frame time is stored. A caller cannot take this result to mean that nothing changed.
TEST(COxelAvi, FrameTimeStaysWithoutAFile) {
    COxelAvi recorder(1);
    EXPECT_EQ(COxelAvi::kNotAccepted, recorder.SetParameter(COxelAvi::PARAM_FRAME_TIME, 33333));
    EXPECT_EQ(33333, recorder.FrameTime());
}

TEST(COxelAvi, BuffersFollowTheGeometry) {
    COxelAvi recorder(1);
    ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, 640));
    EXPECT_EQ(nullptr, recorder.FrameBuffer());
    // Padding is accepted while the height is still 0, but it must not create a buffer from half a
    // geometry.
    EXPECT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_LINE_PADDING, 4));
    EXPECT_EQ(nullptr, recorder.FrameBuffer());
    ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, 480));
    EXPECT_NE(nullptr, recorder.FrameBuffer());
    EXPECT_NE(nullptr, recorder.CompressedBuffer());
    // 640 * 480 * 3 = 921600, three bytes for each pixel.
    EXPECT_EQ(921600, recorder.CompressedCapacity());
    EXPECT_EQ(640, recorder.GetFormat()->biWidth);
    EXPECT_EQ(480, recorder.GetFormat()->biHeight);
}

TEST(COxelAvi, GeometryBeyondOneBufferIsRefused) {
    COxelAvi recorder(1);
    ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, 30000));
    // 30000 * 30000 is 900,000,000 and still fits 32 bits; times 3 it is 2,700,000,000 and does
    // not. The width alone passed because the height was still 0.
    EXPECT_EQ(QV_ERR_BUFFER, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, 30000));
    EXPECT_EQ(30000, recorder.Height());  // the values stay stored
    EXPECT_EQ(nullptr, recorder.FrameBuffer());
    EXPECT_EQ(nullptr, recorder.CompressedBuffer());
    EXPECT_EQ(0, recorder.CompressedCapacity());
    // Setting the padding sizes the buffers again, so the stored geometry is refused once more,
    // even with a padding of 0.
    EXPECT_EQ(QV_ERR_BUFFER, recorder.SetParameter(COxelAvi::PARAM_LINE_PADDING, 0));
}

// The limit is width x height x 3 <= 2,147,483,647; the sides reach the
// largest 32-bit number, whose products overflow 64 bits.
TEST(COxelAvi, PackedFrameBytesStopAtTheLimitWithoutOverflow) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t width, height;
        int64_t bytes;
    };
    // With a width of 16 each row takes 48 bytes: 44739242 rows need 2147483616, and one more row
    // would need 2147483664, past the limit. A side of 0 gives 0 bytes and is no error, whereas -1
    // marks a negative side or a size that is too large.
    for (const Case& c : {Case{640, 480, 921600},
                          {16, 44739242, 2147483616},
                          {16, 44739243, -1},
                          {715827882, 1, 2147483646},
                          {715827883, 1, -1},
                          {65536, 10922, 2147352576},
                          {65536, 10923, -1},
                          {2147483640, 2147483647, -1},
                          {kMax, kMax, -1},
                          {kMax, 16, -1},
                          {16, kMax, -1},
                          {0, kMax, 0},
                          {-16, 16, -1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(c.bytes, PackedFrameBytes(c.width, c.height));
    }
}

// Takes the extreme sides through the setters, where a wrapped product could look like a small,
// valid size and lead to a buffer that is too short.
TEST(COxelAvi, LargestSidesAreRefusedAsTooLargeABuffer) {
    struct Case {
        int32_t width, height;
    };
    // 2147483640 is the largest 32-bit multiple of 8, and the width setter takes it. The last row
    // is the smallest height that fails at a width of 16.
    for (const Case& c : {Case{2147483640, 2147483647},
                          {2147483640, 2147483640},
                          {2147483640, 16},
                          {16, 2147483647},
                          {16, 44739243}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        COxelAvi recorder(1);
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, c.width));
        EXPECT_EQ(QV_ERR_BUFFER, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, c.height));
        EXPECT_EQ(nullptr, recorder.FrameBuffer());
        EXPECT_EQ(0, recorder.CompressedCapacity());
        // Each later step that sizes the buffers has to refuse again, since the oversized sides
        // are still stored.
        EXPECT_EQ(QV_ERR_BUFFER, recorder.SetParameter(COxelAvi::PARAM_LINE_PADDING, 8));
        // The start sizes the compressed-frame buffer again, then finds no name.
        EXPECT_EQ(QV_ERR_AVI_FILE, recorder.Start());
        EXPECT_EQ(0, recorder.CompressedCapacity());
    }
}

// The reduced width is rounded down to a multiple of 16, also under a factor
// of 1, and the height to one of 8: 648 / 3 = 216, 648 and 488 / 3 = 162 tell
// these apart from other roundings.
TEST(COxelAvi, SubsamplingReducesThePicture) {
    struct Case {
        int32_t number;
        int64_t value;
        int32_t fullWidth, fullHeight;
        int32_t width, height;
    };
    // 37 divides both sides and 39 only the height. 640 / 3 is 213, which rounds down to 208;
    // under 39 a width of 648 still becomes 640, although it is not divided.
    for (const Case& c : {Case{37, 2, 640, 480, 320, 240},
                          {37, 3, 640, 480, 208, 160},
                          {37, 3, 648, 488, 208, 160},
                          {39, 2, 640, 480, 640, 240},
                          {39, 3, 640, 480, 640, 160},
                          {39, 3, 648, 488, 640, 160},
                          {37, 0, 640, 480, 640, 480}}) {
        SCOPED_TRACE(std::to_string(c.fullWidth) + " x " + std::to_string(c.fullHeight) + ", " +
                     std::to_string(c.number) + " = " + std::to_string(c.value));
        COxelAvi recorder(1);
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, c.fullWidth));
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, c.fullHeight));
        // The factor comes after the geometry, so the format has to shrink at once, without a new
        // width or height.
        EXPECT_EQ(0u, recorder.SetParameter(c.number, c.value));
        EXPECT_EQ(c.width, recorder.GetFormat()->biWidth);
        EXPECT_EQ(c.height, recorder.GetFormat()->biHeight);
        // The extra buffer exists only while a factor is set; a value of 0 keeps the full picture
        // and needs none.
        EXPECT_EQ(c.value != 0, recorder.SubsampleBuffer() != nullptr);
    }
}

TEST(COxelAvi, ColourModes) {
    COxelAvi recorder(1);
    // Holds the last accepted mode, because a refusal must not disturb it: after 6 is taken, 7 to
    // 10 are refused and the recorder still reports 6. The loop starts at -1, so the first refusal
    // meets a recorder without a mode.
    int32_t last = COxelAvi::kNoColourMode;
    for (int32_t mode = -1; mode <= 12; ++mode) {
        SCOPED_TRACE(mode);
        const bool accepted = mode == 0 || mode == 1 || mode == 6 || mode == 11;
        EXPECT_EQ(accepted ? 0u : QV_ERR_COLOUR_MODE, recorder.SetColourMode(mode));
        if (accepted) last = mode;
        EXPECT_EQ(last, recorder.ColourMode());
    }
}

// Walks one recorder through the life of the caller's event, so the order of the steps matters. An
// event has to be set before it can be enabled, setting the first one does not enable it, and kind
// 1 is accepted where 2 is refused.
TEST(COxelAvi, CallerEvent) {
    COxelAvi recorder(1);
    // Made-up handle values that no system object stands behind; the test only stores them and
    // compares them, and must not signal or wait on them.
    HANDLE first = reinterpret_cast<HANDLE>(0x100);
    HANDLE second = reinterpret_cast<HANDLE>(0x200);
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, recorder.EnableFrameEvent(1, true));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, recorder.SetFrameEvent(first, 2));
    ASSERT_EQ(0u, recorder.SetFrameEvent(first, 1));
    EXPECT_FALSE(recorder.CallerEventEnabled());
    ASSERT_EQ(0u, recorder.EnableFrameEvent(1, true));
    EXPECT_TRUE(recorder.CallerEventEnabled());
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, recorder.EnableFrameEvent(2, false));
    ASSERT_EQ(0u, recorder.SetFrameEvent(second, 1));  // replaces it and stays enabled
    EXPECT_EQ(second, recorder.CallerEvent());
    EXPECT_TRUE(recorder.CallerEventEnabled());
    // A null handle removes the event and clears the enabled state with it, so enabling is refused
    // again, as at the start.
    ASSERT_EQ(0u, recorder.SetFrameEvent(nullptr, 1));
    EXPECT_EQ(nullptr, recorder.CallerEvent());
    EXPECT_FALSE(recorder.CallerEventEnabled());
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, recorder.EnableFrameEvent(1, true));
}

}  // namespace
