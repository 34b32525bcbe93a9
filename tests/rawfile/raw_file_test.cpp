/*
 * Drives COxelFile through whole write and read sessions in a temporary folder and checks results,
 * bytes on disk and reported sizes. Reader tests mostly feed it images built by HandFile, and
 * writer tests compare its output with such images, so neither direction is checked only against
 * the other. Write failures come from functions installed with SetRawStreamWriter; they take no
 * context and so work through the globals g_plan and g_seen. The fixture resets the plan before a
 * test and hands the seam back after it. Image values must be set before a writer is opened, and a
 * plan must be armed before the writes it counts.
 */
#include "rawfile/raw_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/stream_files.h"
#include "rawfile/raw_stream_io.h"
#include "rawfile/raw_test_support.h"

namespace {

using namespace oxelFile;
using rawtest::FramePattern;
using rawtest::HandFile;
using rawtest::HandFrame;

// Uses the non-throwing overload and gives 0 on an error, so a missing file and an empty one look
// the same to the caller.
uint64_t FileLength(const std::string& path) {
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(length);
}

// Starts from -1, which no file size can equal, so a GetSize that reports success without storing
// a value still fails the caller's comparison.
float SizeOf(IFile& file) {
    float kilobytes = -1;
    EXPECT_EQ(RAWFILE_OK, file.GetSize(&kilobytes));
    return kilobytes;
}

// The write seam's test double: passes writes through, except that one call
// (counted from 1) lets only some of its bytes through; a disk with little
// room takes bytes until it is full and then none; large writes can be
// turned into seeks, which leaves holes instead of filling a disk.
struct WritePlan {
    // Counts the calls since the plan was last replaced, the ones that write nothing included.
    int calls = 0;
    // The counter is raised before it is compared, so it is at least 1 by then and the default 0
    // matches no call.
    int shortCall = 0;
    std::size_t shortBytes = 0;
    // Smallest write that becomes a seek; 0 turns this off.
    std::size_t seekFrom = 0;
    // Kept apart from diskRoom because a room of 0 means a full disk, not the absence of a limit.
    bool diskLimited = false;
    std::size_t diskRoom = 0;
};
// Global because the seam takes a plain function pointer, which can carry no state of its own.
WritePlan g_plan;

// The three behaviours are tried in a fixed order: the short call wins over the disk limit, and
// the disk limit over the seek. The count returned is what the writer under test sees, so anything
// below size is a failed write to it.
std::size_t PlannedWrite(const void* data, std::size_t size, std::FILE* stream) {
    ++g_plan.calls;
    if (g_plan.calls == g_plan.shortCall) {
        return std::fwrite(data, 1, std::min(size, g_plan.shortBytes), stream);
    }
    // The room only shrinks: cutting the file back later does not return any. With 12 bytes of
    // room a write of 32 passes 12 through, and the one after it gets 0.
    if (g_plan.diskLimited) {
        const std::size_t taken = std::min(size, g_plan.diskRoom);
        g_plan.diskRoom -= taken;
        return taken == 0 ? 0 : std::fwrite(data, 1, taken, stream);
    }
    // Reports the full size as written without reading data, so the caller may pass a pointer to
    // far fewer bytes. The seek alone does not lengthen the file; that takes a later write or a
    // resize.
    if (g_plan.seekFrom != 0 && size >= g_plan.seekFrom) {
        return oxel::platform::SeekStream(stream, static_cast<int64_t>(size), SEEK_CUR) == 0 ? size
                                                                                             : 0;
    }
    return std::fwrite(data, 1, size, stream);
}

// To be called before Open, since an open writer refuses new values. A failed assertion here
// returns from this helper only; the calling test goes on.
void SetInfo(IFile& file, uint32_t width, uint32_t height, uint32_t bits) {
    ASSERT_EQ(RAWFILE_OK, file.SetImageInfo(RAWINFO_WIDTH, width));
    ASSERT_EQ(RAWFILE_OK, file.SetImageInfo(RAWINFO_HEIGHT, height));
    ASSERT_EQ(RAWFILE_OK, file.SetImageInfo(RAWINFO_BITS_PER_PIXEL, bits));
}

// Makes write number `call` (counted from now on, from 1) let only `bytes` through.
void ArmShortWrite(int call, std::size_t bytes) {
    // A fresh plan puts the call counter back to 0 and drops any disk limit or seek threshold, so
    // the short write is the only disturbance in force.
    g_plan = WritePlan();
    g_plan.shortCall = call;
    g_plan.shortBytes = bytes;
    SetRawStreamWriter(&PlannedWrite);
}

// Records the writes of one frame: their sizes and where their bytes came from.
struct SeenWrite {
    // Kept for comparing addresses only; the buffer may be gone by the time the entry is looked
    // at.
    const void* data;
    std::size_t size;
};
// SetUp does not empty this, so a test that records has to clear it first.
std::vector<SeenWrite> g_seen;

std::size_t RecordingWrite(const void* data, std::size_t size, std::FILE* stream) {
    g_seen.push_back({data, size});
    return std::fwrite(data, 1, size, stream);
}

class RawFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a path
        // built from an empty folder name.
        ASSERT_FALSE(dir.Path().empty());
        g_plan = WritePlan();
    }
    // Runs even after a failed assertion has ended the test body, so a writer installed by one
    // test is not left in place for the next. The test's local file objects are already destroyed
    // by then.
    void TearDown() override { SetRawStreamWriter(nullptr); }

    // Writes `frames` frames of FramePattern with tag 1000 + n and closes.
    void WriteFrames(const std::string& path, uint32_t width, uint32_t height, uint32_t bits,
                     uint32_t frames) {
        // The file is closed when this local object goes out of scope, so callers can read the
        // path as soon as the helper returns.
        COxelFile file(1, RAWFILE_MODE_WRITE);
        SetInfo(file, width, height, bits);
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        const uint64_t frameSize = RawFrameSize(width, height, bits);
        for (uint32_t n = 0; n < frames; ++n) {
            // Pattern and tag both depend on n, so a reader can tell a frame that is out of place
            // from one that is damaged.
            ASSERT_EQ(RAWFILE_OK,
                      file.AddFrame(FramePattern(n, frameSize).data(), nullptr, 1000 + n));
        }
    }

    // Reads frames until the first failure; returns the tags read.
    std::vector<uint64_t> ReadTags(const std::string& path, uint64_t frameSize) {
        // The caller passes the frame size and it must match the file's header: the buffer is
        // exactly that large, and a smaller one would be overrun.
        COxelFile file(2, RAWFILE_MODE_READ);
        EXPECT_EQ(RAWFILE_OK, file.Open(path));
        std::vector<uint64_t> tags;
        std::vector<uint8_t> buffer(frameSize);
        uint64_t tag = 0;
        // Any result other than success ends the loop, so an early error shows up only as a
        // shorter list. Callers must compare the whole list of tags.
        while (file.GetFrame(buffer.data(), nullptr, &tag) == RAWFILE_OK) {
            // The tag is appended after this check, so the list's length is still the index of the
            // frame just read.
            EXPECT_EQ(FramePattern(static_cast<uint32_t>(tags.size()), frameSize), buffer);
            tags.push_back(tag);
        }
        return tags;
    }

    oxel::test::TempDir dir;
};

TEST_F(RawFileTest, WrittenFileHasTheFormatsLayout) {
    const std::string path = dir.File("layout.raw");
    COxelFile file(1, RAWFILE_MODE_WRITE);
    SetInfo(file, 4, 2, 8);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    // Before any frame the file holds 32 bytes, a preamble of 8 and a header of 24. Divided by
    // 1024 that is 0.03125, which a float holds exactly, so plain equality works.
    EXPECT_EQ(32.0f / 1024, SizeOf(file));
    const uint64_t first[3] = {1, 2, 3};
    const uint64_t third[3] = {4, 5, 0xFFFFFFFFFFFFFFFFull};
    // The tag has bits in both 32-bit halves, so one cut to 32 bits would come out as 2 and fail
    // the comparison below.
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(FramePattern(0, 8).data(), first, 0x100000002ull));
    // No reserved values: the record keeps those of the one before.
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(FramePattern(1, 8).data(), nullptr, 7));
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(FramePattern(2, 8).data(), third, 0));
    // A frame takes a 48-byte record plus 4 x 2 x 8 bits = 8 bytes, so three make 32 + 3 * 56 =
    // 200 bytes.
    EXPECT_EQ((32.0f + 3 * 56) / 1024, SizeOf(file));
    // Closes before the bytes are compared, so nothing can still be waiting in the stream's
    // buffer.
    ASSERT_EQ(RAWFILE_OK, file.Close());

    HandFrame frames[3] = {
        {0x100000002ull, FramePattern(0, 8)}, {7, FramePattern(1, 8)}, {0, FramePattern(2, 8)}};
    std::copy(first, first + 3, frames[0].reserved);
    // The second frame was added with null reserved values, so its expected record repeats those
    // of the first, not zeros.
    std::copy(first, first + 3, frames[1].reserved);
    std::copy(third, third + 3, frames[2].reserved);
    EXPECT_EQ(HandFile(4, 2, 8, {frames[0], frames[1], frames[2]}), rawtest::ReadBytes(path));
}

TEST_F(RawFileTest, EachFrameIsTwoWritesStraightFromTheCallersBuffer) {
    COxelFile file(1, RAWFILE_MODE_WRITE);
    SetInfo(file, 640, 480, 8);
    ASSERT_EQ(RAWFILE_OK, file.Open(dir.File("two-writes.raw")));
    // 640 x 480 x 8 bits is 307200 bytes, the size expected of the second write.
    const std::vector<uint8_t> frame = FramePattern(0, 307200);
    // Recording starts after Open, which leaves the preamble and header writes out of the count.
    g_seen.clear();
    SetRawStreamWriter(&RecordingWrite);
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(frame.data(), nullptr, 1));
    ASSERT_EQ(2u, g_seen.size());
    EXPECT_EQ(48u, g_seen[0].size);
    // Equal addresses, not just equal bytes, prove that the frame was not copied into another
    // buffer first.
    EXPECT_EQ(frame.data(), g_seen[1].data);
    EXPECT_EQ(307200u, g_seen[1].size);
}

TEST_F(RawFileTest, ReadsBackFramesTagsAndReservedValues) {
    const std::string path = dir.File("read.raw");
    // The image is built by hand, so a mistake shared by writer and reader cannot hide here. The
    // first tag uses the upper 32 bits as well.
    HandFrame frames[2] = {{0xDEADBEEF00000001ull, FramePattern(0, 8)}, {2, FramePattern(1, 8)}};
    frames[1].reserved[0] = 11;
    frames[1].reserved[2] = 33;
    rawtest::WriteBytes(path, HandFile(4, 2, 8, {frames[0], frames[1]}));

    COxelFile file(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    uint32_t value = 0;
    // The first element spells out std::pair so that the list's type can be deduced; the other
    // braces are then converted to it.
    for (auto [key, expected] :
         {std::pair{RAWINFO_WIDTH, 4u}, {RAWINFO_HEIGHT, 2u}, {RAWINFO_BITS_PER_PIXEL, 8u}}) {
        EXPECT_EQ(RAWFILE_OK, file.GetImageInfo(key, &value));
        EXPECT_EQ(expected, value);
    }
    // Opening for reading already gives the size of the whole file, 32 + 2 * 56 = 144 bytes,
    // before any frame is read.
    EXPECT_EQ((32.0f + 2 * 56) / 1024, SizeOf(file));
    std::vector<uint8_t> buffer(8);
    uint64_t tag = 0;
    uint64_t reserved[3] = {};
    ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), reserved, &tag));
    EXPECT_EQ(0xDEADBEEF00000001ull, tag);
    EXPECT_EQ(FramePattern(0, 8), buffer);
    // The tag pointer may be null; the frame and its reserved values are still delivered.
    ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), reserved, nullptr));
    EXPECT_EQ(FramePattern(1, 8), buffer);
    EXPECT_EQ(11u, reserved[0]);
    EXPECT_EQ(33u, reserved[2]);
    // Past the end, and again; a seek makes frames readable once more.
    EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, &tag));
    // The error is repeatable: a failed read at the end does not move on to anything readable.
    EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, &tag));
    ASSERT_EQ(RAWFILE_OK, file.SeekFrame(1));
    ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), nullptr, &tag));
    EXPECT_EQ(2u, tag);
    ASSERT_EQ(RAWFILE_OK, file.SeekFrame(0));
    ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), nullptr, &tag));
    EXPECT_EQ(0xDEADBEEF00000001ull, tag);
    // A seek beyond the last frame succeeds; the read there does not.
    ASSERT_EQ(RAWFILE_OK, file.SeekFrame(5));
    EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, &tag));
}

TEST_F(RawFileTest, ASeekAfterReadingToTheEndReachesTheLastFrame) {
    // Reading past the last frame sets the stream's end-of-file indicator; a
    // seek must leave the stream ready to read again, whichever frame it picks.
    const std::string path = dir.File("to-the-end.raw");
    // Four frames with the tags 1000 to 1003, so the expected tag is 1000 plus the frame number.
    WriteFrames(path, 4, 2, 8, 4);
    COxelFile file(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    std::vector<uint8_t> buffer(8);
    uint64_t tag = 0;
    for (uint32_t n = 0; n < 4; ++n)
        ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), nullptr, &tag));
    // This failing read is the one that sets the end-of-file indicator; the four good reads above
    // end at the last byte without passing it.
    ASSERT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, &tag));
    // Covers the last frame, the same frame twice running, the first, and one in between. After
    // frame 0 the loop below still reads three frames before it fails; after frame 3 it fails at
    // once.
    for (uint32_t n : {3u, 3u, 0u, 2u}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(RAWFILE_OK, file.SeekFrame(n));
        ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), nullptr, &tag));
        EXPECT_EQ(1000 + n, tag);
        EXPECT_EQ(FramePattern(n, 8), buffer);
        // Read to the end again before the next seek.
        while (file.GetFrame(buffer.data(), nullptr, &tag) == RAWFILE_OK) {
        }
    }
}

TEST_F(RawFileTest, FrameSizeZeroWritesAndReadsRecordsOnly) {
    const std::string path = dir.File("empty-info.raw");
    {
        COxelFile file(1, RAWFILE_MODE_WRITE);
        // No image values were set, so width, height and bits are 0 and so is the frame size.
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        // Starts at a non-zero value to show that the call stores 0 even when it answers that
        // there is no information.
        uint32_t value = 99;
        EXPECT_EQ(RAWFILE_NO_INFO, file.GetImageInfo(RAWINFO_HEIGHT, &value));
        EXPECT_EQ(0u, value);
        // Null data is accepted only because a frame has no bytes here; with a non-zero frame size
        // the same call gives RAWFILE_NO_INFO.
        ASSERT_EQ(RAWFILE_OK, file.AddFrame(nullptr, nullptr, 5));
        ASSERT_EQ(RAWFILE_OK, file.AddFrame(nullptr, nullptr, 6));
    }
    // Two bare records after the header: 32 + 2 * 48 = 128 bytes. The block above has ended, so
    // the writer is closed.
    EXPECT_EQ(HandFile(0, 0, 0, {{5, {}}, {6, {}}}), rawtest::ReadBytes(path));

    COxelFile file(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    uint64_t tag = 0;
    EXPECT_EQ(RAWFILE_OK, file.GetFrame(nullptr, nullptr, &tag));
    EXPECT_EQ(5u, tag);
    // The last record's read ends exactly at the end of the file.
    EXPECT_EQ(RAWFILE_OK, file.GetFrame(nullptr, nullptr, &tag));
    EXPECT_EQ(6u, tag);
    EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(nullptr, nullptr, &tag));
}

TEST_F(RawFileTest, BadRecordsAreReadErrorsThatTouchNothing) {
    struct Case {
        const char* name;
        HandFrame frame;
        // Bytes removed from the end of the image. The intact image has 32 + 48 + 8 = 88 bytes, so
        // a cut of 8 + 20 takes the frame's bytes and leaves 28 of the record's 48, while a cut of
        // 3 leaves 5 of the frame's 8.
        std::size_t cut;
    };
    const Case cases[] = {
        {"version 2", {77, FramePattern(0, 8), 48, 2}, 0},
        {"record size 47", {77, FramePattern(0, 8), 47, 1}, 0},
        {"data size beyond frame size", {77, FramePattern(0, 9), 48, 1}, 0},
        {"record cut short", {77, FramePattern(0, 8)}, 8 + 20},
        {"frame bytes cut short", {77, FramePattern(0, 8)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bad.raw");
        std::vector<uint8_t> bytes = HandFile(4, 2, 8, {c.frame});
        bytes.resize(bytes.size() - c.cut);
        rawtest::WriteBytes(path, bytes);
        COxelFile file(2, RAWFILE_MODE_READ);
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        // Twice the frame size and filled with a marker, so the 9-byte case would show a write
        // past the 8 bytes of a frame as well as one inside them.
        std::vector<uint8_t> buffer(16, 0xEE);
        uint64_t tag = 1;
        uint64_t reserved[3] = {9, 9, 9};
        EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), reserved, &tag));
        EXPECT_EQ(1u, tag);
        EXPECT_EQ(9u, reserved[0]);
        // Only a record refused for its contents must leave the buffer alone. When the file ends
        // early, the read may already have stored some of the frame's bytes.
        if (c.cut == 0) {
            EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), buffer);
        }
        EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), reserved, &tag));
    }
}

TEST_F(RawFileTest, ShortOrRefusedHeadersOpenWithoutInfo) {
    const std::vector<uint8_t> good = HandFile(4, 2, 8, {{3, FramePattern(0, 8)}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> badVersion = good;
    // Offset 12 is the low byte of the header's version: 8 bytes of preamble, then 4 of header
    // size.
    badVersion[12] = 2;
    std::vector<uint8_t> badSize = good;
    // The header size starts at offset 8, right after the preamble, and must be 24.
    badSize[8] = 23;
    std::vector<uint8_t> otherMagic = good;
    // Offset 16 follows size and version and holds the first byte of the magic.
    otherMagic[16] = 'X';
    const Case refused[] = {{"empty", {}},
                            {"preamble only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
                            {"31 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 31)},
                            {"header version 2", badVersion},
                            {"header size 23", badSize}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("short.raw");
        rawtest::WriteBytes(path, c.bytes);
        COxelFile file(2, RAWFILE_MODE_READ);
        // Open succeeds although the header is unusable; the caller learns of it from GetImageInfo
        // and GetFrame.
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        uint32_t value = 5;
        EXPECT_EQ(RAWFILE_NO_INFO, file.GetImageInfo(RAWINFO_WIDTH, &value));
        EXPECT_EQ(0u, value);
        // The size comes from the file's length, not from its header: 0, 8 and 31 bytes for the
        // short images and the full 88 for the two refused ones.
        EXPECT_EQ(static_cast<float>(c.bytes.size()) / 1024, SizeOf(file));
        std::vector<uint8_t> buffer(8);
        // The last two images do hold a complete frame behind the header, yet it cannot be read
        // once the header has been refused.
        EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, nullptr));
    }
    // The magic is not looked at.
    const std::string path = dir.File("magic.raw");
    rawtest::WriteBytes(path, otherMagic);
    COxelFile file(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), nullptr, nullptr));
}

TEST_F(RawFileTest, InfoOfAnAcceptedHeaderSurvivesARefusedOne) {
    const std::string good = dir.File("good.raw");
    const std::string bad = dir.File("bad.raw");
    rawtest::WriteBytes(good, HandFile(640, 480, 8, {}));
    // 20 bytes are fewer than the 32 of preamble and header, so this file is refused for its
    // length.
    rawtest::WriteBytes(bad, std::vector<uint8_t>(20, 0));
    COxelFile file(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, file.Open(good));
    // Opens the second file without a Close in between, so the same object carries its state from
    // one to the other.
    ASSERT_EQ(RAWFILE_OK, file.Open(bad));
    uint32_t width = 0;
    EXPECT_EQ(RAWFILE_OK, file.GetImageInfo(RAWINFO_WIDTH, &width));
    EXPECT_EQ(640u, width);
    // ...but the frame size is that of the refused header: 0.
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, nullptr));
}

TEST_F(RawFileTest, ResultsOfEachOperationByModeAndState) {
    const std::string path = dir.File("modes.raw");
    WriteFrames(path, 4, 2, 8, 1);
    std::vector<uint8_t> buffer(8);
    uint32_t value = 0;
    float kilobytes = 0;
    struct Case {
        const char* name;
        uint32_t mode;
        bool open;
        uint32_t expected;
        // The lambdas below capture nothing and so convert to this plain function pointer. They
        // share one signature and leave the arguments they don't need unnamed.
        uint32_t (*call)(IFile&, uint8_t*, uint32_t*, float*);
    };
    // The rows on closed readers show which check comes first: AddFrame on a reader gives
    // RAWFILE_WRONG_MODE when open but RAWFILE_NOT_OPEN when closed, so the open state is tested
    // before the mode. SetImageInfo is the exception, since a closed writer is the very state in
    // which it works.
    const Case cases[] = {
        {"AddFrame on open reader", RAWFILE_MODE_READ, true, RAWFILE_WRONG_MODE,
         [](IFile& f, uint8_t* b, uint32_t*, float*) { return f.AddFrame(b, nullptr, 0); }},
        {"AddFrame on closed reader", RAWFILE_MODE_READ, false, RAWFILE_NOT_OPEN,
         [](IFile& f, uint8_t* b, uint32_t*, float*) { return f.AddFrame(b, nullptr, 0); }},
        {"AddFrame with null data", RAWFILE_MODE_WRITE, true, RAWFILE_NO_INFO,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.AddFrame(nullptr, nullptr, 0); }},
        {"GetFrame on writer", RAWFILE_MODE_WRITE, true, RAWFILE_WRONG_MODE,
         [](IFile& f, uint8_t* b, uint32_t*, float*) { return f.GetFrame(b, nullptr, nullptr); }},
        {"GetFrame on closed reader", RAWFILE_MODE_READ, false, RAWFILE_NOT_OPEN,
         [](IFile& f, uint8_t* b, uint32_t*, float*) { return f.GetFrame(b, nullptr, nullptr); }},
        {"GetFrame with null data", RAWFILE_MODE_READ, true, RAWFILE_NO_INFO,
         [](IFile& f, uint8_t*, uint32_t*, float*) {
             // The file's frames have 8 bytes, so there is data to deliver and a null buffer is
             // refused.
             return f.GetFrame(nullptr, nullptr, nullptr);
         }},
        {"SeekFrame on writer", RAWFILE_MODE_WRITE, true, RAWFILE_WRONG_MODE,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SeekFrame(0); }},
        {"SeekFrame on closed reader", RAWFILE_MODE_READ, false, RAWFILE_NOT_OPEN,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SeekFrame(0); }},
        {"SetImageInfo on reader", RAWFILE_MODE_READ, true, RAWFILE_WRONG_MODE,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SetImageInfo(RAWINFO_WIDTH, 1); }},
        {"SetImageInfo key 0", RAWFILE_MODE_WRITE, false, RAWFILE_BAD_ARGUMENT,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SetImageInfo(0, 1); }},
        {"SetImageInfo key 4", RAWFILE_MODE_WRITE, false, RAWFILE_BAD_ARGUMENT,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SetImageInfo(4, 1); }},
        {"SetImageInfo on open writer", RAWFILE_MODE_WRITE, true, RAWFILE_WRONG_MODE,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SetImageInfo(RAWINFO_HEIGHT, 1); }},
        {"SetImageInfo on closed writer", RAWFILE_MODE_WRITE, false, RAWFILE_OK,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.SetImageInfo(RAWINFO_HEIGHT, 1); }},
        {"GetImageInfo closed", RAWFILE_MODE_READ, false, RAWFILE_NOT_OPEN,
         [](IFile& f, uint8_t*, uint32_t* v, float*) { return f.GetImageInfo(RAWINFO_WIDTH, v); }},
        {"GetImageInfo null", RAWFILE_MODE_READ, true, RAWFILE_NO_INFO,
         [](IFile& f, uint8_t*, uint32_t*, float*) {
             // A null result pointer is an error here, whereas GetSize accepts one.
             return f.GetImageInfo(RAWINFO_WIDTH, nullptr);
         }},
        {"GetImageInfo key 9", RAWFILE_MODE_READ, true, RAWFILE_NO_INFO,
         [](IFile& f, uint8_t*, uint32_t* v, float*) { return f.GetImageInfo(9, v); }},
        {"GetSize closed", RAWFILE_MODE_WRITE, false, RAWFILE_NOT_OPEN,
         [](IFile& f, uint8_t*, uint32_t*, float* k) { return f.GetSize(k); }},
        {"GetSize null", RAWFILE_MODE_READ, true, RAWFILE_OK,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.GetSize(nullptr); }},
        {"Close closed", RAWFILE_MODE_READ, false, RAWFILE_OK,
         [](IFile& f, uint8_t*, uint32_t*, float*) { return f.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COxelFile file(1, c.mode);
        // 8 x 1 x 8 bits gives a frame of 8 bytes, the size of buffer. Without these values the
        // frame size would be 0 and the null-data case would succeed.
        if (c.mode == RAWFILE_MODE_WRITE) {
            SetInfo(file, 8, 1, 8);
        }
        // Opening for writing starts the file anew, so writers get a scratch file and the frame
        // prepared for the readers survives.
        const std::string target = c.mode == RAWFILE_MODE_WRITE ? dir.File("scratch.raw") : path;
        if (c.open) {
            ASSERT_EQ(RAWFILE_OK, file.Open(target));
        }
        EXPECT_EQ(c.expected, c.call(file, buffer.data(), &value, &kilobytes));
    }
}

TEST_F(RawFileTest, OpenFailuresLeaveTheObjectClosed) {
    const std::string path = dir.File("open.raw");
    WriteFrames(path, 4, 2, 8, 1);
    struct Case {
        const char* name;
        uint32_t mode;
        std::string path;
        uint32_t expected;
    };
    const Case cases[] = {
        {"empty path, writer", RAWFILE_MODE_WRITE, "", RAWFILE_BAD_ARGUMENT},
        {"empty path, reader", RAWFILE_MODE_READ, "", RAWFILE_BAD_ARGUMENT},
        {"missing file", RAWFILE_MODE_READ, dir.File("missing.raw"), RAWFILE_NOT_OPEN},
        {"directory, reader", RAWFILE_MODE_READ, dir.Path(), RAWFILE_NOT_OPEN},
        {"directory, writer", RAWFILE_MODE_WRITE, dir.Path(), RAWFILE_NOT_OPEN},
        {"missing folder, writer", RAWFILE_MODE_WRITE, dir.File("no/such.raw"), RAWFILE_NOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COxelFile file(1, c.mode);
        const std::string first = c.mode == RAWFILE_MODE_WRITE ? dir.File("first.raw") : path;
        // A successful open comes first, so that the failing one has an open file to let go of.
        ASSERT_EQ(RAWFILE_OK, file.Open(first));
        // The file of the earlier open is closed even though this one fails.
        EXPECT_EQ(c.expected, file.Open(c.path));
        // On an open file a null pointer gives RAWFILE_OK here and RAWFILE_NO_INFO from
        // GetImageInfo, so RAWFILE_NOT_OPEN from both can only come from the closed state.
        EXPECT_EQ(RAWFILE_NOT_OPEN, file.GetSize(nullptr));
        EXPECT_EQ(RAWFILE_NOT_OPEN, file.GetImageInfo(RAWINFO_WIDTH, nullptr));
    }
}

TEST_F(RawFileTest, ReopeningAWriterStartsANewFile) {
    const std::string first = dir.File("first.raw");
    const std::string second = dir.File("second.raw");
    COxelFile file(1, RAWFILE_MODE_WRITE);
    SetInfo(file, 640, 480, 8);
    ASSERT_EQ(RAWFILE_OK, file.Open(first));
    EXPECT_EQ(0.03125f, SizeOf(file));
    const std::vector<uint8_t> frame = FramePattern(0, 307200);
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(frame.data(), nullptr, 1));
    // 32 + 48 + 307200 = 307280 bytes, which is 300 KiB and 80 bytes, or 300.078125.
    EXPECT_EQ(300.078125f, SizeOf(file));
    // The open file keeps the values it was made with.
    EXPECT_EQ(RAWFILE_WRONG_MODE, file.SetImageInfo(RAWINFO_WIDTH, 320));
    uint32_t width = 0;
    EXPECT_EQ(RAWFILE_OK, file.GetImageInfo(RAWINFO_WIDTH, &width));
    EXPECT_EQ(640u, width);
    // Still 307200 bytes long: the refused change of width must not alter the size of the frames
    // written to this file.
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(FramePattern(1, 307200).data(), nullptr, 2));
    // Read while the writer is still open, so AddFrame must have passed its bytes on to the file
    // before returning, not left them in the stream's buffer.
    EXPECT_EQ(32u + 2 * 307248, rawtest::ReadBytes(first).size());
    // Closed, it takes new values for its next file.
    ASSERT_EQ(RAWFILE_OK, file.Close());
    ASSERT_EQ(RAWFILE_OK, file.SetImageInfo(RAWINFO_WIDTH, 320));
    ASSERT_EQ(RAWFILE_OK, file.Open(second));
    // 320 x 480 x 8 bits is 153600 bytes; with the 80 bytes of header and record that makes
    // 150.078125.
    ASSERT_EQ(RAWFILE_OK, file.AddFrame(FramePattern(0, 153600).data(), nullptr, 3));
    EXPECT_EQ(150.078125f, SizeOf(file));
    // Opened again without a Close: the new file counts from its own start.
    ASSERT_EQ(RAWFILE_OK, file.Open(second));
    EXPECT_EQ(0.03125f, SizeOf(file));
    // The same path was opened again, so the frame written to it before is gone and only the new
    // header is left.
    EXPECT_EQ(HandFile(320, 480, 8, {}), rawtest::ReadBytes(second));
    // Opening other files with this object has left the first one as it was.
    EXPECT_EQ((std::vector<uint64_t>{1, 2}), ReadTags(first, 307200));
}

TEST_F(RawFileTest, SeeksBeyondFourGibibytesReachTheirFrames) {
    // Frames of 2^28 bytes: frame 8 starts past 2^31 and frame 16 past 2^32,
    // so positions cut to 31 or 32 bits land elsewhere. The file is sparse
    // where the file system allows (Linux, and Wine over it), so only its
    // header and the two records at the far end take disk space.
    const std::string path = dir.File("far.raw");
    // 16384 x 16384 x 8 bits is 2^28 bytes per frame; the file starts as a bare header.
    rawtest::WriteBytes(path, HandFile(16384, 16384, 8, {}));
    // Distance from one record to the next. Frame 8 starts at 32 + 8 * stride = 2^31 + 416 and
    // frame 16 at 2^32 + 800.
    const uint64_t stride = (uint64_t{1} << 28) + 48;
    for (uint32_t n : {8u, 16u}) {
        // HandFile makes a whole image, so its first 32 bytes are dropped to leave one record and
        // its data, 96 bytes. The record states 48 bytes of data, less than the frame size; the
        // reader accepts that, and a 48-byte buffer is then enough.
        std::vector<uint8_t> record =
            HandFile(0, 0, 0, {{0xABCD00000000FF00ull | n, FramePattern(n, 48)}});
        record.erase(record.begin(), record.begin() + 32);
        // Opening for both reading and writing keeps the existing contents; for output alone the
        // file would be emptied and the earlier record lost.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(32 + n * stride));
        out.write(reinterpret_cast<const char*>(record.data()),
                  static_cast<std::streamsize>(record.size()));
        ASSERT_TRUE(out.good()) << n;
    }
    // Guards the test itself: if the sizes were changed so that frame 16 fell below 2^32, the case
    // would no longer be covered.
    ASSERT_GT(32 + 16 * stride, uint64_t{1} << 32);
    // A length a float holds exactly, beyond the last record.
    const uint64_t length = (uint64_t{1} << 32) + 1024;
    // Record 16 ends at 2^32 + 896, so this lengthens the file and cuts nothing off. The size is
    // then 2^22 + 1 = 4194305 KiB, which fits a float's 24 bits exactly.
    std::filesystem::resize_file(path, length);
    ASSERT_EQ(length, FileLength(path));

    COxelFile file(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    EXPECT_EQ(4194305.0f, SizeOf(file));
    std::vector<uint8_t> buffer(48);
    uint64_t tag = 0;
    // Goes far, back and far again, so a long seek is tried in both directions.
    for (uint32_t n : {16u, 8u, 16u}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(RAWFILE_OK, file.SeekFrame(n));
        ASSERT_EQ(RAWFILE_OK, file.GetFrame(buffer.data(), nullptr, &tag));
        // The frame number fills the zero low byte, giving 0xFF10 at the end for frame 16.
        EXPECT_EQ(0xABCD00000000FF00ull | n, tag);
        EXPECT_EQ(FramePattern(n, 48), buffer);
    }
    // The highest frame number lies far beyond the end but is still a position.
    EXPECT_EQ(RAWFILE_OK, file.SeekFrame(100));
    EXPECT_EQ(RAWFILE_READ_ERROR, file.GetFrame(buffer.data(), nullptr, &tag));
    EXPECT_EQ(RAWFILE_OK, file.SeekFrame(0));
}

TEST_F(RawFileTest, WriterCountsAndCutsBackBeyondFourGibibytes) {
    // Frame bytes become holes (the seam seeks over them), so 17 frames of
    // 2^28 bytes pass 4 GiB without a disk to hold them.
    const std::string path = dir.File("big.raw");
    // The threshold lies between the writes of at most 48 bytes, which must really reach the file,
    // and the 2^28 bytes of a frame, which become a hole.
    g_plan.seekFrom = 4096;
    SetRawStreamWriter(&PlannedWrite);
    COxelFile file(1, RAWFILE_MODE_WRITE);
    SetInfo(file, 16384, 16384, 8);
    ASSERT_EQ(RAWFILE_OK, file.Open(path));
    // One byte stands for 2^28. This works only while AddFrame hands the pointer straight to the
    // seam and does not look at the data.
    const uint8_t notRead = 0;  // the seam never reads the frame bytes
    for (uint64_t n = 0; n < 17; ++n) ASSERT_EQ(RAWFILE_OK, file.AddFrame(&notRead, nullptr, n));
    const uint64_t stride = (uint64_t{1} << 28) + 48;
    const uint64_t whole = 32 + 17 * stride;
    ASSERT_GT(whole, uint64_t{1} << 32);
    // Floats lie 512 apart at this size and the length is no multiple of that, so it is rounded.
    // The expected value goes through the same conversion instead of being written out.
    EXPECT_EQ(static_cast<float>(whole) / 1024, SizeOf(file));
    // The next record falls short: the file ends exactly after frame 16.
    g_plan.shortCall = g_plan.calls + 1;
    // Two writes for the header and 34 for the frames have been counted, so call 37 is the record
    // of frame 17. Its 20 bytes land behind the last hole and have to be removed again.
    g_plan.shortBytes = 20;
    EXPECT_EQ(RAWFILE_WRITE_ERROR, file.AddFrame(&notRead, nullptr, 17));
    // Frame 16 ends in a hole, so the cut must keep the full counted length, not stop at the last
    // byte really written.
    EXPECT_EQ(whole, FileLength(path));
    EXPECT_EQ(static_cast<float>(whole) / 1024, SizeOf(file));
    ASSERT_EQ(RAWFILE_OK, file.Close());

    COxelFile reader(2, RAWFILE_MODE_READ);
    ASSERT_EQ(RAWFILE_OK, reader.Open(path));
    EXPECT_EQ(static_cast<float>(whole) / 1024, SizeOf(reader));
    // Reads the record directly, because GetFrame would need a buffer of 2^28 bytes.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(32 + 16 * stride));
    uint8_t record[48];
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(record), sizeof record));
    const RawFrameHeader header = DecodeFrameHeader(record);
    EXPECT_EQ(16u, header.frameTag);
    EXPECT_EQ(uint64_t{1} << 28, header.dataSize);
}

TEST_F(RawFileTest, ShortFrameWriteIsReportedAndCutBackToTheLastFrame) {
    // Each frame is two writes: the record (odd calls after the header) and
    // its bytes (even calls). Calls 1 and 2 are the preamble and the header.
    struct Case {
        const char* name;
        int shortCall;
        std::size_t bytes;
    };
    const Case cases[] = {{"record of frame 2 cut short", 7, 30},
                          {"record of frame 2 refused", 7, 0},
                          {"bytes of frame 2 cut short", 8, 100},
                          {"bytes of frame 2 refused", 8, 0},
                          {"record of frame 0 cut short", 3, 47}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("short.raw");
        // Armed before Open, so the preamble and the header count as calls 1 and 2. The short
        // write happens once, and the calls after it go through.
        ArmShortWrite(c.shortCall, c.bytes);
        const uint64_t frameSize = 640 * 48;  // 640 x 48 x 8 bits
        // Frame n uses calls 3 + 2n and 4 + 2n. The integer division maps 7 and 8 both to frame 2,
        // and 3 to frame 0.
        const uint64_t failing = static_cast<uint64_t>(c.shortCall - 3) / 2;
        {
            COxelFile file(1, RAWFILE_MODE_WRITE);
            SetInfo(file, 640, 48, 8);
            ASSERT_EQ(RAWFILE_OK, file.Open(path));
            for (uint32_t n = 0; n < failing; ++n) {
                ASSERT_EQ(RAWFILE_OK,
                          file.AddFrame(FramePattern(n, frameSize).data(), nullptr, 1000 + n));
            }
            EXPECT_EQ(RAWFILE_WRITE_ERROR,
                      file.AddFrame(FramePattern(99, frameSize).data(), nullptr, 99));
            // For frame 2 this is 32 + 2 * 30768 = 61568 bytes, whether the record or the frame's
            // bytes failed.
            const uint64_t whole = 32 + failing * (frameSize + 48);
            // Measured while the file is still open: the cut belongs to the failing AddFrame and
            // does not wait for Close.
            EXPECT_EQ(whole, FileLength(path));
            EXPECT_EQ(static_cast<float>(whole) / 1024, SizeOf(file));
            // The next frame starts on the boundary; the file stays readable.
            for (uint32_t n = static_cast<uint32_t>(failing); n < failing + 2; ++n) {
                ASSERT_EQ(RAWFILE_OK,
                          file.AddFrame(FramePattern(n, frameSize).data(), nullptr, 1000 + n));
            }
            EXPECT_EQ(whole + 2 * (frameSize + 48), FileLength(path));
        }
        // The failed frame had tag 99, which must not appear; the frame written after it takes its
        // place and its number.
        std::vector<uint64_t> expected;
        for (uint32_t n = 0; n < failing + 2; ++n) expected.push_back(1000 + n);
        EXPECT_EQ(expected, ReadTags(path, frameSize));
    }
}

TEST_F(RawFileTest, AFullDiskFailsTheFrameThatDoesNotFitAndKeepsTheFileWhole) {
    // Room for two frames of 32 bytes and 60 bytes more: the third frame's
    // record fits, 12 of its bytes do, and then the disk takes nothing.
    const std::string path = dir.File("full.raw");
    // 192 bytes: the header and two frames with their records. The room counts the header's bytes
    // too, because the plan is in force before Open.
    const uint64_t whole = 32 + 2 * (32 + 48);
    g_plan.diskLimited = true;
    g_plan.diskRoom = whole + 60;
    SetRawStreamWriter(&PlannedWrite);
    {
        COxelFile file(1, RAWFILE_MODE_WRITE);
        SetInfo(file, 8, 4, 8);
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        for (uint32_t n = 0; n < 2; ++n) {
            ASSERT_EQ(RAWFILE_OK, file.AddFrame(FramePattern(n, 32).data(), nullptr, 1000 + n));
        }
        // The record takes 48 of the remaining 60 bytes, so the failure comes in the frame's own
        // bytes and the complete record before them has to be cut off as well.
        EXPECT_EQ(RAWFILE_WRITE_ERROR, file.AddFrame(FramePattern(2, 32).data(), nullptr, 1002));
        EXPECT_EQ(whole, FileLength(path));
        EXPECT_EQ(static_cast<float>(whole) / 1024, SizeOf(file));
        // Still full: the next frame fails as well and leaves nothing behind.
        EXPECT_EQ(RAWFILE_WRITE_ERROR, file.AddFrame(FramePattern(3, 32).data(), nullptr, 1003));
        EXPECT_EQ(whole, FileLength(path));
    }
    // Tag 1002 is missing although its record once reached the file in full.
    EXPECT_EQ((std::vector<uint64_t>{1000, 1001}), ReadTags(path, 32));
}

TEST_F(RawFileTest, ShortHeaderWriteFailsTheOpen) {
    struct Case {
        const char* name;
        int shortCall;
        std::size_t bytes;
        // Length left after the failed open. A preamble cut at 5 bytes is removed entirely, while
        // a header cut at 23 leaves the 8 bytes of the complete preamble.
        uint64_t kept;
    };
    const Case cases[] = {{"preamble refused", 1, 0, 0},
                          {"preamble cut short", 1, 5, 0},
                          {"header cut short", 2, 23, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("head.raw");
        ArmShortWrite(c.shortCall, c.bytes);
        // No image values are set, so frames have no bytes and null data is valid in the calls
        // below.
        COxelFile file(1, RAWFILE_MODE_WRITE);
        EXPECT_EQ(RAWFILE_WRITE_ERROR, file.Open(path));
        EXPECT_EQ(c.kept, FileLength(path));
        // A file without its header takes no frames.
        EXPECT_EQ(RAWFILE_NOT_OPEN, file.AddFrame(nullptr, nullptr, 0));
        // Once the writes go through, the same object opens the file anew.
        ASSERT_EQ(RAWFILE_OK, file.Open(path));
        // The call counter has moved past the short call by now, so the writes of the second open
        // and of this frame are complete.
        ASSERT_EQ(RAWFILE_OK, file.AddFrame(nullptr, nullptr, 4));
        // Nothing of the failed attempt remains: the file is exactly one header and one record, 80
        // bytes.
        EXPECT_EQ(HandFile(0, 0, 0, {{4, {}}}), rawtest::ReadBytes(path));
    }
}

}  // namespace
