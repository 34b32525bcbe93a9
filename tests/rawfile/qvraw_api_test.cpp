// The qvraw_* functions as an application sees them: through the shared
// library and include/ only.
#include "qvraw.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "rawfile/raw_test_support.h"
#include "scoped_env.h"

#if !defined(_WIN32)
#include "failing_allocator.h"
#endif

namespace {

using rawtest::FramePattern;
using rawtest::HandFile;

constexpr int32_t kWrite = QVRAW_FLAG_WRITE;
constexpr int32_t kRead = 0;

uint64_t FileLength(const std::string& path) {
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(length);
}

uint32_t NewFile(int32_t flags) {
    uint32_t id = 0;
    EXPECT_EQ(QV_SUCCESS, qvraw_InitFile(&id, flags));
    return id;
}

// A write object with its file open: 8 x 4 x 8 bits, 32-byte frames.
uint32_t OpenWriter(const std::string& path, uint32_t width = 8, uint32_t height = 4) {
    const uint32_t id = NewFile(kWrite);
    EXPECT_EQ(QV_SUCCESS, qvraw_SetImageInfo(id, width, height, 8));
    EXPECT_EQ(QV_SUCCESS, qvraw_OpenFile(id, path.c_str()));
    return id;
}

uint32_t OpenReader(const std::string& path) {
    const uint32_t id = NewFile(kRead);
    EXPECT_EQ(QV_SUCCESS, qvraw_OpenFile(id, path.c_str()));
    return id;
}

// Neither closes nor exits its file: the library's unload closes it.
void WriteAndExitWithoutClosing(const std::string& path) {
    const uint32_t writer = OpenWriter(path);
    for (uint32_t n = 0; n < 4; ++n) qvraw_AddFrame(writer, FramePattern(n, 32).data(), n);
    std::exit(0);
}

class QvrawApi : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
    oxel::test::TempDir dir;
};

TEST_F(QvrawApi, WritesAndReadsASequence) {
    const std::string path = dir.File("sequence.raw");
    const uint32_t writer = OpenWriter(path);
    const uint64_t tags[] = {0x0000000100000000ull, 2, 0xFFFFFFFFFFFFFFFFull};
    for (uint32_t n = 0; n < 3; ++n) {
        ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, FramePattern(n, 32).data(), tags[n]));
    }
    float kilobytes = 0;
    ASSERT_EQ(QV_SUCCESS, qvraw_GetSize(writer, &kilobytes));
    EXPECT_EQ((32.0f + 3 * 80) / 1024, kilobytes);
    ASSERT_EQ(QV_SUCCESS, qvraw_CloseFile(writer));
    ASSERT_EQ(QV_SUCCESS, qvraw_ExitFile(writer));
    EXPECT_EQ(HandFile(8, 4, 8,
                       {{tags[0], FramePattern(0, 32)},
                        {tags[1], FramePattern(1, 32)},
                        {tags[2], FramePattern(2, 32)}}),
              rawtest::ReadBytes(path));

    const uint32_t reader = OpenReader(path);
    uint32_t width = 0, height = 0, bits = 0;
    ASSERT_EQ(QV_SUCCESS, qvraw_GetImageInfo(reader, &width, &height, &bits));
    EXPECT_EQ(8u, width);
    EXPECT_EQ(4u, height);
    EXPECT_EQ(8u, bits);
    std::vector<uint8_t> frame(32);
    uint64_t tag = 0;
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(QV_SUCCESS, qvraw_GetFrame(reader, frame.data(), &tag));
        EXPECT_EQ(tags[n], tag);
        EXPECT_EQ(FramePattern(n, 32), frame);
    }
    EXPECT_EQ(QV_ERR_FILE_READ, qvraw_GetFrame(reader, frame.data(), &tag));
    ASSERT_EQ(QV_SUCCESS, qvraw_SeekFrame(reader, 1));
    ASSERT_EQ(QV_SUCCESS, qvraw_GetFrame(reader, frame.data(), nullptr));
    EXPECT_EQ(FramePattern(1, 32), frame);
    ASSERT_EQ(QV_SUCCESS, qvraw_GetSize(reader, &kilobytes));
    EXPECT_EQ((32.0f + 3 * 80) / 1024, kilobytes);
    EXPECT_EQ(QV_SUCCESS, qvraw_GetSize(reader, nullptr));
    EXPECT_EQ(QV_SUCCESS, qvraw_ExitFile(reader));
}

TEST_F(QvrawApi, ASeekAfterReadingToTheEndReachesTheLastFrame) {
    // Reading past the last frame sets the stream's end-of-file indicator; the
    // seek must clear it, or the frame that is there is refused.
    const std::string path = dir.File("to-the-end.raw");
    const uint32_t writer = OpenWriter(path);
    for (uint32_t n = 0; n < 4; ++n) {
        ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, FramePattern(n, 32).data(), 100 + n));
    }
    ASSERT_EQ(QV_SUCCESS, qvraw_ExitFile(writer));
    const uint32_t reader = OpenReader(path);
    std::vector<uint8_t> frame(32);
    uint64_t tag = 0;
    while (qvraw_GetFrame(reader, frame.data(), &tag) == QV_SUCCESS) {
    }
    ASSERT_EQ(103u, tag);
    ASSERT_EQ(QV_SUCCESS, qvraw_SeekFrame(reader, 3));
    ASSERT_EQ(QV_SUCCESS, qvraw_GetFrame(reader, frame.data(), &tag));
    EXPECT_EQ(103u, tag);
    EXPECT_EQ(FramePattern(3, 32), frame);
    EXPECT_EQ(QV_ERR_FILE_READ, qvraw_GetFrame(reader, frame.data(), &tag));
    ASSERT_EQ(QV_SUCCESS, qvraw_SeekFrame(reader, 3));
    ASSERT_EQ(QV_SUCCESS, qvraw_GetFrame(reader, frame.data(), &tag));
    EXPECT_EQ(103u, tag);
    qvraw_ExitFile(reader);
}

TEST_F(QvrawApi, NumbersAndFlags) {
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvraw_InitFile(nullptr, kWrite));
    const uint32_t first = NewFile(kWrite);
    // The refused call used up no number.
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvraw_InitFile(nullptr, kRead));
    const uint32_t second = NewFile(3);
    const uint32_t third = NewFile(2);
    EXPECT_EQ(first + 1, second);
    EXPECT_EQ(first + 2, third);
    // Bit 0 alone picks the mode.
    EXPECT_EQ(QV_SUCCESS, qvraw_SetImageInfo(second, 1, 1, 8));
    EXPECT_EQ(QV_ERR_FILE_MODE, qvraw_SetImageInfo(third, 1, 1, 8));
    for (uint32_t id : {first, second, third}) EXPECT_EQ(QV_SUCCESS, qvraw_ExitFile(id));
}

TEST_F(QvrawApi, UnknownAndExitedNumbersAreRefused) {
    const uint32_t exited = NewFile(kWrite);
    ASSERT_EQ(QV_SUCCESS, qvraw_ExitFile(exited));
    EXPECT_EQ(QV_SUCCESS, qvraw_ExitFile(exited));
    EXPECT_EQ(QV_SUCCESS, qvraw_ExitFile(0xFFFFFF00u));
    for (uint32_t id : {exited, 0u, exited + 1000, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        uint32_t value = 0;
        uint64_t tag = 0;
        float kilobytes = 0;
        uint8_t buffer[32];
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_SetImageInfo(id, 1, 1, 8));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_GetImageInfo(id, &value, &value, &value));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_OpenFile(id, "x.raw"));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_OpenFile(id, nullptr));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_CloseFile(id));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_AddFrame(id, buffer, 0));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_GetFrame(id, buffer, &tag));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_SeekFrame(id, 0));
        EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_GetSize(id, &kilobytes));
    }
}

TEST_F(QvrawApi, WrongModesClosedFilesAndNullPointers) {
    const std::string path = dir.File("modes.raw");
    const uint32_t writer = OpenWriter(path);
    ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, FramePattern(0, 32).data(), 1));
    const uint32_t reader = OpenReader(path);
    const uint32_t closedWriter = NewFile(kWrite);
    const uint32_t closedReader = NewFile(kRead);
    uint8_t buffer[32];
    uint64_t tag = 0;
    float kilobytes = 0;
    struct Case {
        const char* name;
        uint32_t result;
        uint32_t expected;
    };
    const Case cases[] = {
        {"SetImageInfo on reader", qvraw_SetImageInfo(reader, 1, 1, 8), QV_ERR_FILE_MODE},
        {"SetImageInfo on closed writer", qvraw_SetImageInfo(closedWriter, 1, 1, 8), QV_SUCCESS},
        {"AddFrame on reader", qvraw_AddFrame(reader, buffer, 0), QV_ERR_FILE_MODE},
        {"AddFrame on closed reader", qvraw_AddFrame(closedReader, buffer, 0),
         QV_ERR_FILE_NOT_OPEN},
        {"AddFrame on closed writer", qvraw_AddFrame(closedWriter, buffer, 0),
         QV_ERR_FILE_NOT_OPEN},
        {"AddFrame null data", qvraw_AddFrame(writer, nullptr, 0), QV_ERR_INVALID_PARAMETER},
        {"GetFrame on writer", qvraw_GetFrame(writer, buffer, &tag), QV_ERR_FILE_MODE},
        {"GetFrame on closed reader", qvraw_GetFrame(closedReader, buffer, &tag),
         QV_ERR_FILE_NOT_OPEN},
        {"GetFrame null data", qvraw_GetFrame(reader, nullptr, &tag), QV_ERR_INVALID_PARAMETER},
        {"SeekFrame on writer", qvraw_SeekFrame(writer, 0), QV_ERR_FILE_MODE},
        {"SeekFrame on closed reader", qvraw_SeekFrame(closedReader, 0), QV_ERR_FILE_NOT_OPEN},
        {"GetSize on closed writer", qvraw_GetSize(closedWriter, &kilobytes), QV_ERR_FILE_NOT_OPEN},
        {"GetSize null", qvraw_GetSize(writer, nullptr), QV_SUCCESS},
        {"CloseFile on closed reader", qvraw_CloseFile(closedReader), QV_SUCCESS},
        {"OpenFile missing file", qvraw_OpenFile(closedReader, dir.File("none.raw").c_str()),
         QV_ERR_FILE_NOT_OPEN},
        {"OpenFile directory", qvraw_OpenFile(closedReader, dir.Path().c_str()),
         QV_ERR_FILE_NOT_OPEN},
        {"OpenFile empty path", qvraw_OpenFile(closedWriter, ""), QV_ERR_INVALID_VALUE},
        {"OpenFile null path", qvraw_OpenFile(closedWriter, nullptr), QV_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.result);
    }
    for (uint32_t id : {writer, reader, closedWriter, closedReader}) qvraw_ExitFile(id);
    // The refused frame left nothing in the file.
    EXPECT_EQ(HandFile(8, 4, 8, {{1, FramePattern(0, 32)}}), rawtest::ReadBytes(path));
}

TEST_F(QvrawApi, OpenWithANullPathKeepsTheFileAnEmptyOneClosesIt) {
    const uint32_t writer = OpenWriter(dir.File("kept.raw"));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvraw_OpenFile(writer, nullptr));
    EXPECT_EQ(QV_SUCCESS, qvraw_GetSize(writer, nullptr));
    EXPECT_EQ(QV_ERR_INVALID_VALUE, qvraw_OpenFile(writer, ""));
    EXPECT_EQ(QV_ERR_FILE_NOT_OPEN, qvraw_GetSize(writer, nullptr));
    qvraw_ExitFile(writer);
}

TEST_F(QvrawApi, ImageInfoStopsAtTheFirstKeyThatFails) {
    const std::string path = dir.File("info.raw");
    qvraw_ExitFile(OpenWriter(path, 640, 480));
    const uint32_t reader = NewFile(kRead);
    uint32_t width = 1, height = 2, bits = 3;
    // Not open yet: nothing written.
    EXPECT_EQ(QV_ERR_FILE_NOT_OPEN, qvraw_GetImageInfo(reader, &width, &height, &bits));
    EXPECT_EQ(1u, width);
    ASSERT_EQ(QV_SUCCESS, qvraw_OpenFile(reader, path.c_str()));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvraw_GetImageInfo(reader, &width, nullptr, &bits));
    EXPECT_EQ(640u, width);
    EXPECT_EQ(3u, bits);
    ASSERT_EQ(QV_SUCCESS, qvraw_CloseFile(reader));
    EXPECT_EQ(QV_ERR_FILE_NOT_OPEN, qvraw_GetImageInfo(reader, &width, &height, &bits));
    qvraw_ExitFile(reader);

    // A write object without values: each key answers "not set" with 0.
    const uint32_t bare = NewFile(kWrite);
    ASSERT_EQ(QV_SUCCESS, qvraw_OpenFile(bare, dir.File("bare.raw").c_str()));
    width = 9;
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvraw_GetImageInfo(bare, &width, &height, &bits));
    EXPECT_EQ(0u, width);
    EXPECT_EQ(QV_SUCCESS, qvraw_AddFrame(bare, nullptr, 77));
    qvraw_ExitFile(bare);
    EXPECT_EQ(HandFile(0, 0, 0, {{77, {}}}), rawtest::ReadBytes(dir.File("bare.raw")));
}

TEST_F(QvrawApi, AnOpenFileKeepsTheGeometryItsFramesAreWrittenWith) {
    // The caller passes frames of the size GetImageInfo reports: were the
    // report changed while AddFrame still wrote 64 x 64 bytes, AddFrame would
    // read past the caller's buffer.
    const std::string path = dir.File("kept.raw");
    const uint32_t writer = OpenWriter(path, 64, 64);
    EXPECT_EQ(QV_ERR_FILE_MODE, qvraw_SetImageInfo(writer, 8, 8, 8));
    uint32_t width = 0, height = 0, bits = 0;
    ASSERT_EQ(QV_SUCCESS, qvraw_GetImageInfo(writer, &width, &height, &bits));
    EXPECT_EQ(64u, width);
    EXPECT_EQ(64u, height);
    EXPECT_EQ(8u, bits);
    const std::vector<uint8_t> frame = FramePattern(0, width * height * bits / 8);
    ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, frame.data(), 1));
    ASSERT_EQ(QV_SUCCESS, qvraw_CloseFile(writer));
    EXPECT_EQ(HandFile(64, 64, 8, {{1, frame}}), rawtest::ReadBytes(path));

    // Closed, the object takes new values for its next file.
    const std::string next = dir.File("next.raw");
    ASSERT_EQ(QV_SUCCESS, qvraw_SetImageInfo(writer, 8, 8, 8));
    ASSERT_EQ(QV_SUCCESS, qvraw_OpenFile(writer, next.c_str()));
    ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, FramePattern(1, 64).data(), 2));
    qvraw_ExitFile(writer);
    EXPECT_EQ(HandFile(8, 8, 8, {{2, FramePattern(1, 64)}}), rawtest::ReadBytes(next));
}

TEST_F(QvrawApi, GeometriesWhoseFramesAreNoWholeBytesBelowTwoToThe32BitsAreRefused) {
    // A refused geometry leaves the values before it (2 x 2 x 8), and the file
    // is made of those. Frames of larger files are not written here.
    struct Case {
        uint32_t width, height, bits;
        uint32_t answer;
    };
    const Case cases[] = {
        {3, 1, 12, QV_ERR_INVALID_VALUE},  // 36 bits
        {1, 1, 1, QV_ERR_INVALID_VALUE},
        {4, 2, 12, QV_SUCCESS},  // 96 bits, 12 bytes
        {65536, 65536, 8, QV_ERR_INVALID_VALUE},
        {16384, 16384, 16, QV_ERR_INVALID_VALUE},  // exactly 2^32 bits
        {65535, 65535, 8, QV_ERR_INVALID_VALUE},
        {16384, 16383, 16, QV_SUCCESS},                        // 2^32 - 2^18 bits
        {0x80000000u, 0x80000000u, 16, QV_ERR_INVALID_VALUE},  // 2^66 bits: 0 in 64 bits
        {0, 480, 12, QV_SUCCESS},                              // zeros: frames of 0 bytes
        {65536, 65536, 0, QV_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        const std::string path = dir.File("geometry.raw");
        const uint32_t writer = NewFile(kWrite);
        ASSERT_EQ(QV_SUCCESS, qvraw_SetImageInfo(writer, 2, 2, 8));
        // Stops at a wrong answer: frames of the wrong size would be read past.
        ASSERT_EQ(c.answer, qvraw_SetImageInfo(writer, c.width, c.height, c.bits));
        ASSERT_EQ(QV_SUCCESS, qvraw_OpenFile(writer, path.c_str()));
        const bool taken = c.answer == QV_SUCCESS;
        const uint32_t width = taken ? c.width : 2, height = taken ? c.height : 2,
                       bits = taken ? c.bits : 8;
        uint32_t info[3] = {};
        ASSERT_EQ(QV_SUCCESS, qvraw_GetImageInfo(writer, &info[0], &info[1], &info[2]));
        EXPECT_EQ(width, info[0]);
        EXPECT_EQ(height, info[1]);
        EXPECT_EQ(bits, info[2]);
        const uint64_t frameBits = uint64_t{width} * height * bits;
        std::vector<rawtest::HandFrame> frames;
        if (frameBits <= 8 * 4096) {
            frames.push_back({7, FramePattern(7, frameBits / 8)});
            ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, frames[0].data.data(), 7));
        }
        qvraw_ExitFile(writer);
        EXPECT_EQ(HandFile(width, height, bits, frames), rawtest::ReadBytes(path));
    }
}

TEST_F(QvrawApi, BadFilesAreReadErrors) {
    const std::vector<uint8_t> good = HandFile(8, 4, 8, {{5, FramePattern(0, 32)}});
    std::vector<uint8_t> badRecord = good;
    badRecord[32 + 4] = 2;  // record version
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"empty", {}},
                          {"cut inside the header", {good.begin(), good.begin() + 20}},
                          {"cut inside the record", {good.begin(), good.begin() + 50}},
                          {"cut inside the frame", {good.begin(), good.end() - 1}},
                          {"bad record", badRecord}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bad.raw");
        rawtest::WriteBytes(path, c.bytes);
        const uint32_t reader = OpenReader(path);
        std::vector<uint8_t> frame(32);
        uint64_t tag = 0;
        EXPECT_EQ(QV_ERR_FILE_READ, qvraw_GetFrame(reader, frame.data(), &tag));
        EXPECT_EQ(0u, tag);
        EXPECT_EQ(QV_SUCCESS, qvraw_SeekFrame(reader, 0));
        qvraw_ExitFile(reader);
    }
}

TEST_F(QvrawApi, FilesLeftOpenAtUnloadKeepTheirFrames) {
    // On Windows the death test's child is this program started afresh, whose
    // fixture makes a folder of its own: the file's path reaches it through
    // the environment it inherits.
    const char kInheritedPath[] = "OXEL_TEST_UNLOAD_FILE";
    const char* inherited = std::getenv(kInheritedPath);
    const std::string path = inherited != nullptr ? inherited : dir.File("unload.raw");
    oxel::test::ScopedEnv named(kInheritedPath, path.c_str());
    EXPECT_EXIT(WriteAndExitWithoutClosing(path), ::testing::ExitedWithCode(0), "");
    std::vector<rawtest::HandFrame> frames;
    for (uint32_t n = 0; n < 4; ++n) frames.push_back({n, FramePattern(n, 32)});
    EXPECT_EQ(HandFile(8, 4, 8, frames), rawtest::ReadBytes(path));
}

TEST_F(QvrawApi, ExitOnAnotherThreadLeavesOnlyWholeFrames) {
    const std::string path = dir.File("raced.raw");
    const uint32_t writer = OpenWriter(path, 256, 64);  // 16 KiB frames
    const std::vector<uint8_t> frame = FramePattern(0, 16384);
    std::atomic<uint32_t> written{0};
    uint32_t last = QV_SUCCESS;
    std::thread adder([&] {
        while ((last = qvraw_AddFrame(writer, frame.data(), written.load())) == QV_SUCCESS) {
            written.fetch_add(1);
        }
    });
    while (written.load() < 20) std::this_thread::yield();
    EXPECT_EQ(QV_SUCCESS, qvraw_ExitFile(writer));
    adder.join();
    EXPECT_TRUE(last == QV_ERR_FILE_NOT_OPEN || last == QV_ERR_INVALID_ID) << last;
    EXPECT_EQ(32 + written.load() * (16384u + 48), FileLength(path));

    const uint32_t reader = OpenReader(path);
    std::vector<uint8_t> back(16384);
    uint64_t tag = 0;
    uint32_t read = 0;
    while (qvraw_GetFrame(reader, back.data(), &tag) == QV_SUCCESS) {
        ASSERT_EQ(read, tag);
        ++read;
    }
    EXPECT_EQ(written.load(), read);
    qvraw_ExitFile(reader);
}

#if !defined(_WIN32)
// Linux only. The failing allocator replaces operator new in this program;
// on Linux that also serves the shared library, but a DLL on Windows keeps
// its own allocator (its own static run-time), which no replacement here
// reaches. rawfile_tests sweeps the same failures inside one program there.
TEST_F(QvrawApi, AnExceptionEndsTheCallWith322) {
    // A creation that fails after the number was handed out leaves a number
    // that names no object; the next creation takes the next number.
    uint32_t failed = 0;
    oxel::test::FailAllocationOnThisThread(1);
    EXPECT_EQ(QV_ERR_EXCEPTION, qvraw_InitFile(&failed, kWrite));
    oxel::test::FailAllocationOnThisThread(0);
    EXPECT_NE(0u, failed);
    EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_GetSize(failed, nullptr));
    const uint32_t writer = NewFile(kWrite);
    EXPECT_EQ(failed + 1, writer);

    // The width is stored before storing the height fails, and stays stored.
    oxel::test::FailAllocationOnThisThread(2);
    EXPECT_EQ(QV_ERR_EXCEPTION, qvraw_SetImageInfo(writer, 8, 4, 8));
    oxel::test::FailAllocationOnThisThread(0);
    const std::string path = dir.File("partly-set.raw");
    ASSERT_EQ(QV_SUCCESS, qvraw_OpenFile(writer, path.c_str()));
    uint32_t width = 0, height = 7, bits = 7;
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvraw_GetImageInfo(writer, &width, &height, &bits));
    EXPECT_EQ(8u, width);
    EXPECT_EQ(0u, height);

    // Copying the path fails before the object is reached: its file stays open.
    const std::string other = dir.File("a-path-too-long-for-the-string's-own-buffer.raw");
    oxel::test::FailAllocationOnThisThread(1);
    EXPECT_EQ(QV_ERR_EXCEPTION, qvraw_OpenFile(writer, other.c_str()));
    oxel::test::FailAllocationOnThisThread(0);
    EXPECT_EQ(QV_SUCCESS, qvraw_AddFrame(writer, nullptr, 3));
    EXPECT_EQ(QV_SUCCESS, qvraw_ExitFile(writer));
    EXPECT_EQ(HandFile(8, 0, 0, {{3, {}}}), rawtest::ReadBytes(path));
}

// POSIX only: the open of a FIFO waits for a writer. Windows has no file as
// easy to make whose open stays stuck (a pipe without a server fails at once).
TEST_F(QvrawApi, AFileStuckInItsOpenHoldsUpNoCallOnAnotherNumber) {
    const std::string fifo = dir.File("stuck.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const uint32_t stuck = NewFile(kRead);
    auto opening =
        std::async(std::launch::async, [&] { return qvraw_OpenFile(stuck, fifo.c_str()); });
    EXPECT_EQ(std::future_status::timeout, opening.wait_for(std::chrono::milliseconds(500)));
    // The exit waits for the open, which holds its object.
    auto exiting = std::async(std::launch::async, [&] { return qvraw_ExitFile(stuck); });
    EXPECT_EQ(std::future_status::timeout, exiting.wait_for(std::chrono::milliseconds(500)));
    auto unrelated = std::async(std::launch::async, [] {
        uint32_t id = 0;
        return qvraw_InitFile(&id, kWrite) == QV_SUCCESS && qvraw_ExitFile(id) == QV_SUCCESS;
    });
    // Generous, so that a busy machine cannot fail it; the FIFO stays stuck meanwhile.
    const bool unrelatedEnded =
        unrelated.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A writer that comes and goes lets the open end, on an empty file.
    while (opening.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    EXPECT_TRUE(unrelatedEnded) << "an unrelated number waited for the stuck file";
    EXPECT_EQ(QV_SUCCESS, opening.get());
    EXPECT_EQ(QV_SUCCESS, exiting.get());
    EXPECT_TRUE(unrelated.get());
    EXPECT_EQ(QV_ERR_INVALID_ID, qvraw_GetSize(stuck, nullptr));
}

// Linux only: /dev/full and RLIMIT_FSIZE are Linux facilities. rawfile_tests
// fails the same writes through the write seam on both systems (a refused
// header, a full disk).
TEST_F(QvrawApi, AFailedHeaderWriteFailsTheOpen) {
    const uint32_t writer = NewFile(kWrite);
    EXPECT_EQ(QV_ERR_FILE_WRITE, qvraw_OpenFile(writer, "/dev/full"));
    EXPECT_EQ(QV_ERR_FILE_NOT_OPEN, qvraw_GetSize(writer, nullptr));
    qvraw_ExitFile(writer);
}

// Writes three frames with the file size limited to two of them; 0 when the
// third answered a write error and the size counts the first two.
int WriteThreeFramesUnderLimit(const std::string& path, uint64_t whole) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {whole + 60, whole + 60};
    setrlimit(RLIMIT_FSIZE, &limit);
    const uint32_t writer = OpenWriter(path);
    bool ok = qvraw_AddFrame(writer, FramePattern(0, 32).data(), 0) == QV_SUCCESS &&
              qvraw_AddFrame(writer, FramePattern(1, 32).data(), 1) == QV_SUCCESS &&
              qvraw_AddFrame(writer, FramePattern(2, 32).data(), 2) == QV_ERR_FILE_WRITE;
    float kilobytes = 0;
    ok = ok && qvraw_GetSize(writer, &kilobytes) == QV_SUCCESS &&
         kilobytes == static_cast<float>(whole) / 1024;
    return ok ? 0 : 1;
}

TEST_F(QvrawApi, AFrameBeyondTheFileSizeLimitIsAWriteError) {
    const std::string path = dir.File("limited.raw");
    const uint64_t whole = 32 + 2 * (32 + 48);
    // In a child: the limit must not reach the other tests.
    EXPECT_EXIT(std::exit(WriteThreeFramesUnderLimit(path, whole)), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EQ(whole, FileLength(path));
    EXPECT_EQ(HandFile(8, 4, 8, {{0, FramePattern(0, 32)}, {1, FramePattern(1, 32)}}),
              rawtest::ReadBytes(path));
}

#endif

}  // namespace
