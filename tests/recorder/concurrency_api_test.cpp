// The concurrency the calling rules allow, at full speed for a few seconds:
// each recorder driven from its own thread, raw writers and a raw reader beside
// them. Afterwards every file holds exactly the frames that were accepted and
// not counted lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "qvavi.h"
#include "qvraw.h"
#include "recorder/recorder_support.h"

namespace {

using recorder_test::TempDir;

constexpr auto kRunFor = std::chrono::milliseconds(2500);
constexpr uint32_t kSide = 16;
constexpr uint32_t kRawBytes = kSide * kSide;  // 8 bits a pixel

// The recorder is made and released on the test's thread: those calls are
// made one at a time.
struct RecorderRun {
    uint32_t id = 0;
    std::string path;
    // Frames answered 0, frames refused, and the recorder's own lost count. The recording thread
    // fills them and the test reads them after the join, so they need no lock.
    uint32_t accepted = 0, refused = 0, lost = 0;
    bool ok = false;
};

void Record(RecorderRun& run, const std::atomic<bool>& stop) {
    const uint32_t id = run.id;
    std::vector<uint8_t> frame(kSide * kSide * 3);
    // The calls depend on each other in this order, and the first failure skips the rest along
    // with the loop.
    bool ok = qvavi_SetImageSize(id, 1, kSide, kSide, 0, 0, 0) == 0 &&
              qvavi_OpenAVI(id, run.path.c_str()) == 0 && qvavi_StartAVI(id) == 0;
    for (uint32_t n = 0; ok && !stop.load(); ++n) {
        // One byte changes per frame, so successive frames are not all alike.
        frame[n % frame.size()] = static_cast<uint8_t>(n);
        const uint32_t r = qvavi_AddFrame(id, frame.data());
        if (r == 0) {
            ++run.accepted;
        } else if (r == 317) {
            ++run.refused;
        } else {
            ok = false;
        }
        // Every 64th turn changes the quality in mid-recording, within 50 to 99: turn 64 sets 64,
        // turn 128 sets 78.
        if (n % 64 == 0) ok = ok && qvavi_SetImageQuality(id, 50 + n % 50) == 0;
    }
    // The lost count is read after the stop and the close, when no more frames can be added to it.
    ok = ok && qvavi_StopAVI(id) == 0 && qvavi_CloseAVI(id) == 0 &&
         qvavi_GetnLostFrames(id, &run.lost) == 0;
    run.ok = ok;
}

struct RawRun {
    std::string path;
    uint32_t written = 0;
    bool ok = false;
};

void WriteRaw(RawRun& run, const std::atomic<bool>& stop) {
    uint32_t id = 0;
    if (qvraw_InitFile(&id, 1) != 0) return;
    std::vector<uint8_t> frame(kRawBytes);
    bool ok =
        qvraw_SetImageInfo(id, kSide, kSide, 8) == 0 && qvraw_OpenFile(id, run.path.c_str()) == 0;
    while (ok && !stop.load()) {
        // The first byte repeats the low byte of the tag, so ReadRaw can tell whether a frame and
        // its tag still belong together.
        frame[0] = static_cast<uint8_t>(run.written);
        ok = qvraw_AddFrame(id, frame.data(), run.written) == 0;
        // Only written frames advance the number, so the tags in the file run from 0 without a
        // gap.
        if (ok) ++run.written;
    }
    run.ok = ok && qvraw_CloseFile(id) == 0 && qvraw_ExitFile(id) == 0;
}

// Reads a raw file through: the frames it holds, each with its tag; -1 on a failure.
int64_t ReadRaw(const std::string& path) {
    uint32_t id = 0;
    if (qvraw_InitFile(&id, 0) != 0) return -1;
    std::vector<uint8_t> frame(kRawBytes);
    int64_t frames = qvraw_OpenFile(id, path.c_str()) == 0 ? 0 : -1;
    uint64_t tag = 0;
    while (frames >= 0) {
        const uint32_t r = qvraw_GetFrame(id, frame.data(), &tag);
        if (r == 327) break;
        // Frame 300 has to carry tag 300 and first byte 44. A frame that is missing, doubled or
        // out of order breaks the count and gives -1, which also ends the loop.
        if (r != 0 || tag != static_cast<uint64_t>(frames) ||
            frame[0] != static_cast<uint8_t>(tag)) {
            frames = -1;
        } else {
            ++frames;
        }
    }
    // Reached after a failed open as well, so the id is released on each path that obtained one.
    qvraw_ExitFile(id);
    return frames;
}

TEST(Concurrency, RecordersAndRawFilesOnTheirOwnThreadsKeepEveryAcceptedFrame) {
    TempDir dir;
    std::vector<RecorderRun> recorders(3);
    std::vector<RawRun> writers(2);
    for (size_t i = 0; i < recorders.size(); ++i)
        recorders[i].path = dir.File("r" + std::to_string(i) + ".avi");
    for (size_t i = 0; i < writers.size(); ++i)
        writers[i].path = dir.File("w" + std::to_string(i) + ".raw");
    // A file for the reader, complete before it starts.
    RawRun ready{dir.File("ready.raw")};
    std::atomic<bool> readyStop{false};
    // A short run of WriteRaw makes the file; the join guarantees that it is closed before anyone
    // reads it.
    std::thread maker([&] { WriteRaw(ready, readyStop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    readyStop = true;
    maker.join();
    ASSERT_TRUE(ready.ok);

    std::atomic<bool> stop{false};
    std::atomic<bool> readerOk{true};
    std::vector<std::thread> threads;
    // All ids are made before the first thread starts. A failed assertion leaves the test at once,
    // and destroying a thread that was not joined would end the process.
    for (RecorderRun& run : recorders) ASSERT_EQ(0u, qvavi_InitAVI(&run.id, 1));
    for (RecorderRun& run : recorders) threads.emplace_back([&run, &stop] { Record(run, stop); });
    for (RawRun& run : writers) threads.emplace_back([&run, &stop] { WriteRaw(run, stop); });
    threads.emplace_back([&] {
        while (!stop.load()) {
            // The whole file is read again and again beside the writers, and a failure's -1 never
            // equals the count.
            if (ReadRaw(ready.path) != ready.written) readerOk = false;
        }
    });
    std::this_thread::sleep_for(kRunFor);
    stop = true;
    for (std::thread& t : threads) t.join();
    // Releasing waits until the threads are joined, so no recorder is in use and the calls come
    // one at a time.
    for (const RecorderRun& run : recorders) EXPECT_EQ(0u, qvavi_ExitAVI(run.id));

    EXPECT_TRUE(readerOk.load());
    for (const RecorderRun& run : recorders) {
        SCOPED_TRACE(run.path);
        ASSERT_TRUE(run.ok);
        EXPECT_GT(run.accepted, 0u);
        // The subtraction below is unsigned and would wrap if the lost count were the smaller.
        ASSERT_GE(run.lost, run.refused) << "refused frames are counted lost";
        // Lost frames beyond the refused ones were accepted and then dropped. With 100 accepted, 5
        // refused and 7 lost, 2 accepted frames were dropped and the file must hold 98.
        EXPECT_EQ(run.accepted - (run.lost - run.refused),
                  recorder_test::ReadAvi(run.path).frames.size());
    }
    for (const RawRun& run : writers) {
        SCOPED_TRACE(run.path);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(static_cast<int64_t>(run.written), ReadRaw(run.path));
    }
}

}  // namespace
