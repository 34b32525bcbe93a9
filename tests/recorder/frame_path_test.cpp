#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "oxel_events.h"
#include "platform/disk.h"
#include "platform/jpeg_encoder.h"
#include "qverrors.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"

#if defined(_WIN32)
#include <tlhelp32.h>
#else
#include "platform/kernel_object.h"
#endif

namespace {

using namespace std::chrono_literals;
using recorder_test::TempDir;
using recorder_test::Utf16;

constexpr DWORD kPatience = 20000;  // ms; generous for the sanitizer builds

// Answers the free-space query for the test's life; a query may be held until
// the test lets it go, or made to take a while, to keep the worker busy.
class DiskSeam {
  public:
    explicit DiskSeam(uint64_t freeBytes = uint64_t{1} << 40) : m_freeBytes(freeBytes) {
        oxel::platform::SetDiskFreeSpaceQueryForTesting(
            [this](const WCHAR*, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER* totalFree) {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_entered;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !m_held; });
                const std::chrono::milliseconds delay = m_delay;
                if (delay.count() > 0) {
                    lock.unlock();
                    std::this_thread::sleep_for(delay);
                    lock.lock();
                }
                ++m_returned;
                if (totalFree != nullptr) totalFree->QuadPart = m_freeBytes;
                return TRUE;
            });
    }
    ~DiskSeam() {
        Release();
        oxel::platform::SetDiskFreeSpaceQueryForTesting(nullptr);
    }
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    void Delay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delay = delay;
    }
    // Waits until a query has entered the seam.
    bool WaitEntered(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kPatience),
                                  [&] { return m_entered >= count; });
    }
    int Returned() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_returned;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_freeBytes;
    bool m_held = false;
    std::chrono::milliseconds m_delay{0};
    int m_entered = 0;
    int m_returned = 0;
};

// An auto-reset event registered and enabled as the recorder's caller event.
class CallerEvent {
  public:
    explicit CallerEvent(COxelAvi& recorder)
        : m_event(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
        recorder.SetFrameEvent(m_event, COxelAvi::kCallerEventNumber);
        recorder.EnableFrameEvent(COxelAvi::kCallerEventNumber, true);
    }
    ~CallerEvent() { CloseHandle(m_event); }
    bool Signalled(DWORD wait = kPatience) {
        return WaitForSingleObject(m_event, wait) == WAIT_OBJECT_0;
    }

  private:
    HANDLE m_event;
};

// The answer of the first status query that finds the worker done with its
// frame (the frame-ready event reset).
uint32_t WaitForTheWorker(COxelAvi& recorder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    uint32_t r;
    while ((r = recorder.AddFrame(nullptr)) == QV_ERR_FRAME_REFUSED &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return r;
}

// A recorder of BGR frames with a file open in its own folder.
struct Recording {
    explicit Recording(int32_t width = 64, int32_t height = 32, int32_t colourMode = 1)
        : path(dir.File("recording.avi")), recorder(new COxelAvi(1)) {
        recorder->Init(COxelAvi::kModeRecord);
        EXPECT_EQ(0u, recorder->SetParameter(COxelAvi::PARAM_WIDTH, width));
        EXPECT_EQ(0u, recorder->SetParameter(COxelAvi::PARAM_HEIGHT, height));
        EXPECT_EQ(0u, recorder->SetColourMode(colourMode));
        EXPECT_EQ(0u, recorder->Open(Utf16(path).c_str()));
        frame = recorder_test::TestPattern(width, height, 0);
    }
    uint32_t WaitIdle() { return WaitForTheWorker(*recorder); }
    size_t FramesInFile() { return recorder_test::ReadAvi(path).frames.size(); }

    TempDir dir;
    std::string path;
    std::unique_ptr<COxelAvi> recorder;
    std::vector<uint8_t> frame;
};

// ----------------------------------------------------------------- conversion

// The frame buffer after one frame given before any start: no worker takes it.
std::vector<uint8_t> Converted(int32_t mode, int32_t width, int32_t height, int32_t padding,
                               int32_t posX, int32_t posY, const std::vector<uint8_t>& source) {
    COxelAvi recorder(1);
    EXPECT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, width));
    EXPECT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, height));
    EXPECT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_LINE_PADDING, padding));
    EXPECT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_POS_X, posX));
    EXPECT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_POS_Y, posY));
    EXPECT_EQ(0u, recorder.SetColourMode(mode));
    EXPECT_EQ(0u, recorder.AddFrame(source.data()));
    const uint8_t* buffer = recorder.FrameBuffer();
    return std::vector<uint8_t>(buffer, buffer + static_cast<size_t>(width) * height * 3);
}

std::vector<uint8_t> Numbered(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(FramePath, WindowOfABgrFrameWithPaddingAndPosition) {
    // 16 x 16 of a 24-pixel line (8 of padding) from (4, 2): the window starts at
    // byte 3 * (24 * 2 + 4) = 156, source rows lie 72 bytes apart, and the frame
    // ends after 3 * (24 * 17 + 4 + 16) = 1284 bytes, exactly its allocation.
    const std::vector<uint8_t> source = Numbered(1284);
    const std::vector<uint8_t> out = Converted(1, 16, 16, 8, 4, 2, source);
    for (size_t row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(0, std::memcmp(&out[row * 48], &source[156 + row * 72], 48));
    }
}

TEST(FramePath, ColourModesGivePackedBgr) {
    struct Case {
        int32_t mode;
        size_t bytesPerPixel;
    };
    for (const Case& c : {Case{0, 4}, {1, 3}, {6, 1}, {11, 1}}) {
        SCOPED_TRACE(c.mode);
        const size_t width = 16, height = 16, padding = 3, posX = 2, posY = 1;
        const size_t line = width + padding;
        // The last pixel's fourth byte in mode 0 is never read.
        const size_t size =
            c.bytesPerPixel * (line * (posY + height - 1) + posX + width) - (c.mode == 0 ? 1 : 0);
        const std::vector<uint8_t> source = Numbered(size);
        const std::vector<uint8_t> out = Converted(c.mode, 16, 16, 3, 2, 1, source);
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* in = &source[c.bytesPerPixel * (line * (posY + y) + posX + x)];
                const uint8_t* pixel = &out[(y * width + x) * 3];
                const bool grey = c.bytesPerPixel == 1;
                ASSERT_EQ(in[0], pixel[0]) << x << ", " << y;
                ASSERT_EQ(grey ? in[0] : in[1], pixel[1]) << x << ", " << y;
                ASSERT_EQ(grey ? in[0] : in[2], pixel[2]) << x << ", " << y;
            }
        }
    }
}

TEST(FramePath, NoColourModeOrNoGeometryCopiesNothing) {
    COxelAvi noMode(1);
    ASSERT_EQ(0u, noMode.SetParameter(COxelAvi::PARAM_WIDTH, 16));
    ASSERT_EQ(0u, noMode.SetParameter(COxelAvi::PARAM_HEIGHT, 16));
    // What is compressed without a mode is a black picture, never leftover memory.
    const std::vector<uint8_t> black(768, 0);
    EXPECT_EQ(0, std::memcmp(black.data(), noMode.FrameBuffer(), 768));
    EXPECT_EQ(0u, noMode.AddFrame("too short to be read"));
    EXPECT_EQ(0, std::memcmp(black.data(), noMode.FrameBuffer(), 768));

    COxelAvi noGeometry(1);
    ASSERT_EQ(0u, noGeometry.SetColourMode(1));
    EXPECT_EQ(0u, noGeometry.AddFrame("too short to be read"));
}

TEST(FramePath, SubsampledCopyTakesEveryNthPixelOfEveryNthLine) {
    struct Case {
        int32_t both;      // parameter 37
        int32_t vertical;  // parameter 39 after it, 0 for none
        size_t fx, fy;
    };
    // Unequal factors show a horizontal factor applied to the lines or the other way round.
    for (const Case& c : {Case{2, 0, 2, 2}, {2, 4, 2, 4}, {0, 2, 1, 2}}) {
        SCOPED_TRACE(std::to_string(c.fx) + " x " + std::to_string(c.fy));
        COxelAvi recorder(1);
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, 64));
        ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, 32));
        if (c.both != 0) recorder.SetParameter(COxelAvi::PARAM_SUBSAMPLE, c.both);
        if (c.vertical != 0) recorder.SetParameter(COxelAvi::PARAM_SUBSAMPLE_VERTICAL, c.vertical);
        const size_t width = 64 / c.fx, height = 32 / c.fy;
        ASSERT_EQ(static_cast<int32_t>(width), recorder.ReducedWidth());
        ASSERT_EQ(static_cast<int32_t>(height), recorder.ReducedHeight());
        const std::vector<uint8_t> source = Numbered(64 * 32 * 3);
        ASSERT_EQ(0u, recorder.AddFrame(source.data()));
        const uint8_t* out = recorder.SubsampleBuffer();
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* in = &source[(c.fy * y * 64 + c.fx * x) * 3];
                ASSERT_EQ(0, std::memcmp(out + (y * width + x) * 3, in, 3)) << x << ", " << y;
            }
        }
    }
}

// ----------------------------------------------------------------- recording

TEST(FramePath, EachFrameIsCompressedWrittenAndSignalled) {
    DiskSeam disk;
    Recording rec;
    CallerEvent event(*rec.recorder);
    ASSERT_EQ(0u, rec.recorder->Start());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        rec.frame = recorder_test::TestPattern(64, 32, i);
        ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
        ASSERT_TRUE(event.Signalled());
        ASSERT_EQ(0u, rec.WaitIdle());
    }
    ASSERT_EQ(0u, rec.recorder->Stop());
    EXPECT_EQ(10u, rec.recorder->CompressedFrames());
    EXPECT_EQ(0u, rec.recorder->LostFrames());
    const float kilobytes = rec.recorder->KilobytesWritten();
    ASSERT_EQ(0u, rec.recorder->Close());
    EXPECT_EQ(0.0f, rec.recorder->KilobytesWritten());

    const recorder_test::AviContents file = recorder_test::ReadAvi(rec.path);
    ASSERT_TRUE(file.parsed);
    ASSERT_EQ(10u, file.frames.size());
    float sum = 0;
    for (const auto& frame : file.frames) {
        EXPECT_EQ(0xFF, frame[0]);
        EXPECT_EQ(0xD8, frame[1]);  // each chunk holds one JPEG picture
        sum += static_cast<float>(frame.size() / 1024.0);
    }
    EXPECT_FLOAT_EQ(sum, kilobytes);
}

// Holds the copy before each stripe until the worker has taken every row
// announced to it: then it waits for the next stripe, or, had it not waited,
// it has ended the frame. Whatever the worker reads of rows not yet converted
// it reads while the copy is held, so such a read shows in every run.
class StripeHold {
  public:
    explicit StripeHold(COxelAvi& recorder) : m_frameReady(recorder.FrameReadyEvent()) {
        SetStripeHandOffHookForTesting([this](HandOffStep step, uint32_t rows) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (step == HandOffStep::kWorkerWaits) {
                m_wanted = rows;
                m_changed.notify_all();
            } else if (rows == 0) {
                m_wanted = 0;  // what the worker wanted of the frame before
            } else {
                Hold(lock, rows);
            }
        });
    }
    ~StripeHold() { SetStripeHandOffHookForTesting(nullptr); }
    int Holds() const { return m_holds; }

  private:
    void Hold(std::unique_lock<std::mutex>& lock, uint32_t converted) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
        while (m_wanted <= converted && WaitForSingleObject(m_frameReady, 0) == WAIT_OBJECT_0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the worker neither waited nor ended its frame";
                break;
            }
            m_changed.wait_for(lock, 1ms);
        }
        m_wanted = 0;
        ++m_holds;
    }

    HANDLE m_frameReady;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_wanted = 0;
    int m_holds = 0;
};

// The worker compresses a frame while its later rows are still being
// converted; each picture must still be that of the whole frame, never of
// rows left from the frame before. Frames of noise alternate, so any stale row
// changes the picture.
TEST(FramePath, EachPictureIsThatOfItsWholeFrame) {
    constexpr int32_t kWidth = 640, kHeight = 480;
    constexpr int kFrames = 6;
    for (int32_t mode : {1, 0, 6}) {
        SCOPED_TRACE(mode);
        DiskSeam disk;
        Recording rec(kWidth, kHeight, mode);
        CallerEvent event(*rec.recorder);
        const size_t bytesPerPixel = mode == 0 ? 4 : mode == 1 ? 3 : 1;
        std::vector<std::vector<uint8_t>> sources;
        std::mt19937 noise(static_cast<uint32_t>(mode));
        for (int i = 0; i < 2; ++i) {
            sources.emplace_back(size_t{kWidth} * kHeight * bytesPerPixel);
            for (uint8_t& byte : sources.back()) byte = static_cast<uint8_t>(noise());
        }
        ASSERT_EQ(0u, rec.recorder->Start());
        {
            StripeHold hold(*rec.recorder);
            for (int i = 0; i < kFrames; ++i) {
                ASSERT_EQ(0u, rec.recorder->AddFrame(sources[i % 2].data()));
                ASSERT_TRUE(event.Signalled());
            }
            EXPECT_EQ(kFrames * (kHeight / 16 - 1), hold.Holds());
        }
        ASSERT_EQ(0u, rec.recorder->Stop());
        ASSERT_EQ(0u, rec.recorder->Close());
        const recorder_test::AviContents file = recorder_test::ReadAvi(rec.path);
        ASSERT_EQ(static_cast<size_t>(kFrames), file.frames.size());

        // The same frames converted whole first, then compressed.
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            COxelAvi whole(2);
            ASSERT_EQ(0u, whole.SetParameter(COxelAvi::PARAM_WIDTH, kWidth));
            ASSERT_EQ(0u, whole.SetParameter(COxelAvi::PARAM_HEIGHT, kHeight));
            ASSERT_EQ(0u, whole.SetColourMode(mode));
            ASSERT_EQ(0u, whole.AddFrame(sources[i].data()));
            std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 3);
            uint32_t size = 0;
            ASSERT_EQ(0u, whole.CompressFrame(picture.data(), static_cast<uint32_t>(picture.size()),
                                              &size));
            picture.resize(size);
            for (int frame = i; frame < kFrames; frame += 2) {
                EXPECT_EQ(picture, file.frames[static_cast<size_t>(frame)]) << "frame " << frame;
            }
        }
    }
}

TEST(FramePath, FramesWhileTheWorkerIsBusyAreRefusedAndCounted) {
    DiskSeam disk;
    Recording rec;
    ASSERT_EQ(0u, rec.recorder->Start());
    disk.Hold();
    ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
    ASSERT_TRUE(disk.WaitEntered(1));
    EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(rec.frame.data()));
    EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(rec.frame.data()));
    EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(nullptr));  // a query is not counted
    EXPECT_EQ(2u, rec.recorder->LostFrames());
    EXPECT_EQ(1u, rec.recorder->CompressedFrames());  // counted before its write
    disk.Release();
    EXPECT_EQ(0u, rec.WaitIdle());
    EXPECT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
    EXPECT_EQ(0u, rec.WaitIdle());
    ASSERT_EQ(0u, rec.recorder->Stop());
    EXPECT_EQ(2u, rec.recorder->CompressedFrames());
    EXPECT_EQ(2u, rec.recorder->LostFrames());
    rec.recorder->Close();
    EXPECT_EQ(2u, rec.FramesInFile());
}

TEST(FramePath, PictureTooLargeForItsBufferIsLostAndUnsignalled) {
    DiskSeam disk;
    Recording rec(16, 16);
    ASSERT_EQ(0u, rec.recorder->SetParameter(COxelAvi::PARAM_QUALITY, 100));
    CallerEvent event(*rec.recorder);
    ASSERT_EQ(0u, rec.recorder->Start());
    std::vector<uint8_t> noise(16 * 16 * 3);
    std::mt19937 random(7);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    ASSERT_EQ(0u, rec.recorder->AddFrame(noise.data()));
    EXPECT_EQ(QV_ERR_COMPRESS, rec.WaitIdle());
    EXPECT_EQ(1u, rec.recorder->LostFrames());
    EXPECT_EQ(0u, rec.recorder->CompressedFrames());
    EXPECT_FALSE(event.Signalled(50));

    const std::vector<uint8_t> flat(16 * 16 * 3, 128);
    ASSERT_EQ(0u, rec.recorder->AddFrame(flat.data()));
    EXPECT_TRUE(event.Signalled());
    EXPECT_EQ(0u, rec.WaitIdle());
    ASSERT_EQ(0u, rec.recorder->Stop());
    EXPECT_EQ(1u, rec.recorder->CompressedFrames());
}

// Frames skipped for want of space are lost, add nothing and still signal.
TEST(FramePath, FramesOnANearlyFullDriveAreLostNotWritten) {
    DiskSeam disk(5024 * 1024);
    Recording rec;
    CallerEvent event(*rec.recorder);
    ASSERT_EQ(0u, rec.recorder->Start());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
        EXPECT_TRUE(event.Signalled());
        EXPECT_EQ(0u, rec.WaitIdle());
    }
    ASSERT_EQ(0u, rec.recorder->Stop());
    EXPECT_EQ(3u, rec.recorder->CompressedFrames());
    EXPECT_EQ(3u, rec.recorder->LostFrames());
    EXPECT_EQ(0.0f, rec.recorder->KilobytesWritten());
    rec.recorder->Close();
    EXPECT_EQ(0u, rec.FramesInFile());
}

TEST(FramePath, StartAndStopResults) {
    DiskSeam disk;
    COxelAvi unnamed(1);
    EXPECT_EQ(QV_ERR_AVI_FILE, unnamed.Start());
    EXPECT_EQ(QV_ERR_NOT_RECORDING, unnamed.Stop());

    Recording rec;
    ASSERT_EQ(0u, rec.recorder->Start());
    // A second start leaves the running recording as it is.
    const uint8_t* compressed = rec.recorder->CompressedBuffer();
    const HANDLE frameReady = rec.recorder->FrameReadyEvent();
    const HANDLE worker = rec.recorder->WorkerThread();
    EXPECT_EQ(QV_ERR_RECORDING, rec.recorder->Start());
    EXPECT_EQ(compressed, rec.recorder->CompressedBuffer());
    EXPECT_EQ(frameReady, rec.recorder->FrameReadyEvent());
    EXPECT_EQ(worker, rec.recorder->WorkerThread());
    EXPECT_EQ(QV_ERR_RECORDING, rec.recorder->SetParameter(COxelAvi::PARAM_WIDTH, 640));
    EXPECT_EQ(QV_ERR_IMAGE_SIZE, rec.recorder->SetParameter(COxelAvi::PARAM_WIDTH, 20));
    EXPECT_EQ(QV_ERR_RECORDING, rec.recorder->SetParameter(COxelAvi::PARAM_HEIGHT, 15));
    EXPECT_EQ(0u, rec.recorder->SetParameter(COxelAvi::PARAM_QUALITY, 50));
    EXPECT_EQ(0u, rec.recorder->SetParameter(COxelAvi::PARAM_FRAME_TIME, 33333));
    ASSERT_EQ(0u, rec.recorder->Stop());
    EXPECT_EQ(QV_ERR_NOT_RECORDING, rec.recorder->Stop());
}

#if defined(_WIN32)
// Windows only: the priority is the system's to read back there, while the
// Linux stand-in raises the thread as far as it is granted and keeps no number.
TEST(FramePath, WorkerRunsTimeCritical) {
    DiskSeam disk;
    Recording rec;
    ASSERT_EQ(0u, rec.recorder->Start());
    EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, GetThreadPriority(rec.recorder->WorkerThread()));
    ASSERT_EQ(0u, rec.recorder->Stop());
}

// Windows only: Linux has no windows to be told. A message-only window of the
// test's thread is told of each frame that finds no compressed-frame buffer,
// with the recorder id and the lost count; a window that is gone is refused.
TEST(FramePath, FrameLostMessageReachesTheNotificationWindow) {
    HWND window = CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    DiskSeam disk;
    TempDir dir;
    COxelAvi recorder(7);
    recorder.Init(COxelAvi::kModeRecord);
    ASSERT_EQ(0u,
              recorder.SetParameter(COxelAvi::PARAM_WINDOW, reinterpret_cast<intptr_t>(window)));
    ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, 30000));
    ASSERT_EQ(QV_ERR_BUFFER, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, 30000));
    ASSERT_EQ(0u, recorder.Open(Utf16(dir.File("huge.avi")).c_str()));
    ASSERT_EQ(0u, recorder.Start());
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(0u, recorder.AddFrame("never read"));
        ASSERT_EQ(0u, WaitForTheWorker(recorder));
        MSG message{};
        ASSERT_TRUE(PeekMessageA(&message, window, COxelAvi::kFrameLostMessage,
                                 COxelAvi::kFrameLostMessage, PM_REMOVE));
        EXPECT_EQ(7u, message.wParam);
        EXPECT_EQ(static_cast<LPARAM>(frame), message.lParam);
    }
    ASSERT_EQ(0u, recorder.Stop());
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(COxelAvi::kNotAccepted,
              recorder.SetParameter(COxelAvi::PARAM_WINDOW, reinterpret_cast<intptr_t>(window)));
}
#endif

// A recording started before any geometry has no picture to compress: each
// frame is lost, and the encoder never sees a missing buffer.
TEST(FramePath, FramesWithoutGeometryAreLost) {
    DiskSeam disk;
    TempDir dir;
    COxelAvi recorder(1);
    recorder.Init(COxelAvi::kModeRecord);
    ASSERT_EQ(0u, recorder.SetColourMode(1));
    ASSERT_EQ(0u, recorder.Open(Utf16(dir.File("empty.avi")).c_str()));
    ASSERT_EQ(0u, recorder.Start());
    ASSERT_EQ(0u, recorder.AddFrame("no picture"));
    EXPECT_EQ(QV_ERR_COMPRESS, WaitForTheWorker(recorder));
    ASSERT_EQ(0u, recorder.Stop());
    EXPECT_EQ(1u, recorder.LostFrames());
    EXPECT_EQ(0u, recorder.CompressedFrames());
}

// A geometry too large for any buffer leaves no compressed-frame buffer: each
// frame is lost and still signalled.
TEST(FramePath, FramesWithoutACompressedFrameBufferAreLostAndSignalled) {
    DiskSeam disk;
    TempDir dir;
    COxelAvi recorder(1);
    recorder.Init(COxelAvi::kModeRecord);
    ASSERT_EQ(0u, recorder.SetParameter(COxelAvi::PARAM_WIDTH, 30000));
    ASSERT_EQ(QV_ERR_BUFFER, recorder.SetParameter(COxelAvi::PARAM_HEIGHT, 30000));
    ASSERT_EQ(0u, recorder.Open(Utf16(dir.File("huge.avi")).c_str()));
    CallerEvent event(recorder);
    ASSERT_EQ(0u, recorder.Start());
    EXPECT_EQ(nullptr, recorder.CompressedBuffer());
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(0u, recorder.AddFrame("never read"));
        EXPECT_TRUE(event.Signalled());
        EXPECT_EQ(0u, WaitForTheWorker(recorder));
        EXPECT_EQ(frame, recorder.LostFrames());
    }
    ASSERT_EQ(0u, recorder.Stop());
    EXPECT_EQ(0u, recorder.CompressedFrames());
}

// Frames would be answered 0 and written nowhere: no worker is started, and a
// frame given then is neither compressed nor counted.
TEST(FramePath, NoRecordingStartsAfterAClose) {
    DiskSeam disk;
    Recording rec;
    ASSERT_EQ(0u, rec.recorder->Close());
    EXPECT_EQ(QV_ERR_AVI_FILE, rec.recorder->Start());
    EXPECT_FALSE(rec.recorder->IsRecording());
    EXPECT_EQ(nullptr, rec.recorder->WorkerThread());
    ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
    EXPECT_EQ(0u, rec.recorder->CompressedFrames());
    EXPECT_EQ(0u, rec.recorder->LostFrames());
}

// Holds the worker after it has read the caller event and before it signals
// it, for the test's life or until released.
class SignalSeam {
  public:
    SignalSeam() {
        oxel::recorder::SetCallerEventSignalSeamForTesting([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
        });
    }
    ~SignalSeam() {
        Release();
        oxel::recorder::SetCallerEventSignalSeamForTesting(nullptr);
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kPatience),
                                  [this] { return m_entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = true;
    bool m_entered = false;
};

// Once the call that disables or clears the caller event has returned, the
// caller may close the handle, and the system may give its value to another
// event: the worker, though it had read the event before, signals it no more.
TEST(FramePath, CallerEventIsNotSignalledOnceDisabledOrCleared) {
    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "disabled");
        DiskSeam disk;
        SignalSeam seam;
        Recording rec;
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // a signal stays
        ASSERT_EQ(0u, rec.recorder->SetFrameEvent(event, COxelAvi::kCallerEventNumber));
        ASSERT_EQ(0u, rec.recorder->EnableFrameEvent(COxelAvi::kCallerEventNumber, true));
        ASSERT_EQ(0u, rec.recorder->Start());
        ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
        ASSERT_TRUE(seam.WaitEntered());
        std::thread caller([&] {
            EXPECT_EQ(
                0u, cleared ? rec.recorder->SetFrameEvent(nullptr, COxelAvi::kCallerEventNumber)
                            : rec.recorder->EnableFrameEvent(COxelAvi::kCallerEventNumber, false));
            // A signal from here on is one the caller no longer waits for.
            ResetEvent(event);
        });
        // Time for the call to return while the worker is held, should it not wait.
        std::this_thread::sleep_for(100ms);
        seam.Release();
        caller.join();
        rec.recorder->Close();  // the worker has ended
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
        EXPECT_EQ(1u, rec.recorder->CompressedFrames());
        CloseHandle(event);
    }
}

// With writing switched off, frames are compressed and counted as frames of
// the recording, and none reaches the open file.
TEST(FramePath, FramesWithWritingSwitchedOffAreCompressedAndNotWritten) {
    DiskSeam disk;
    Recording rec;
    ASSERT_EQ(0u, rec.recorder->SetParameter(COxelAvi::PARAM_WRITE_TO_FILE, 0));
    ASSERT_EQ(0u, rec.recorder->Start());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
        EXPECT_EQ(0u, rec.WaitIdle());
    }
    ASSERT_EQ(0u, rec.recorder->Stop());
    EXPECT_EQ(2u, rec.recorder->CompressedFrames());
    EXPECT_EQ(0u, rec.recorder->LostFrames());
    EXPECT_EQ(0.0f, rec.recorder->KilobytesWritten());
    ASSERT_EQ(0u, rec.recorder->Close());
    const recorder_test::AviContents file = recorder_test::ReadAvi(rec.path);
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(0u, file.frames.size());
}

// After a stop no worker takes frames: each is refused and counted, whether
// the worker was idle or still busy when the stop came.
TEST(FramePath, FramesAfterAStopAreRefusedAndCounted) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        DiskSeam disk;
        Recording rec;
        ASSERT_EQ(0u, rec.recorder->Start());
        std::thread release;
        if (busy) {
            disk.Hold();
            ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
            ASSERT_TRUE(disk.WaitEntered(1));
            release = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                disk.Release();
            });
        }
        ASSERT_EQ(0u, rec.recorder->Stop());
        if (release.joinable()) release.join();
        EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(rec.frame.data()));
        EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(rec.frame.data()));
        EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(nullptr));
        EXPECT_EQ(2u, rec.recorder->LostFrames());
        EXPECT_EQ(busy ? 1u : 0u, rec.recorder->CompressedFrames());
        rec.recorder->Close();
        EXPECT_EQ(busy ? 1u : 0u, rec.FramesInFile());
    }
}

// Every frame answered 0 during a recording is written or counted lost, also
// when the stop comes while it is being handed over.
TEST(FramePath, EveryAcceptedFrameIsWrittenOrCountedLost) {
    DiskSeam disk;
    Recording rec(16, 16);
    uint32_t answered = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(0u, rec.recorder->Start());
        for (int i = 0; i < cycle % 5; ++i) {
            const uint32_t r = rec.recorder->AddFrame(rec.frame.data());
            ASSERT_TRUE(r == 0 || r == QV_ERR_FRAME_REFUSED) << r;
            ++answered;
        }
        ASSERT_EQ(0u, rec.recorder->Stop());
    }
    rec.recorder->Close();
    const uint32_t compressed = rec.recorder->CompressedFrames();
    EXPECT_EQ(answered, compressed + rec.recorder->LostFrames());
    EXPECT_EQ(compressed, rec.FramesInFile());
}

// The stop waits up to a second for its worker: one that ends within it ends
// before the stop returns, its frame in the file. One still inside a slow
// free-space query when the stop gives up keeps the recorder's file and
// buffers until it has ended: the close, the release and the next start wait
// for it.
TEST(FramePath, WorkerIsWaitedForByItsStopOrByWhatComesAfter) {
    enum class Then { EndedInTheStop, Close, Release, Start };
    for (Then then : {Then::EndedInTheStop, Then::Close, Then::Release, Then::Start}) {
        SCOPED_TRACE(static_cast<int>(then));
        const bool outlives = then != Then::EndedInTheStop;
        DiskSeam disk;
        Recording rec;
        disk.Delay(outlives ? 1600ms : 500ms);
        ASSERT_EQ(0u, rec.recorder->Start());
        ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
        ASSERT_TRUE(disk.WaitEntered(1));
        ASSERT_EQ(0u, rec.recorder->Stop());
        EXPECT_FALSE(rec.recorder->IsRecording());
        EXPECT_EQ(outlives ? 0 : 1, disk.Returned());
        EXPECT_EQ(outlives, rec.recorder->WorkerThread() != nullptr);
        EXPECT_EQ(QV_ERR_FRAME_REFUSED, rec.recorder->AddFrame(rec.frame.data()));
        switch (then) {
            case Then::EndedInTheStop:
            case Then::Close:
                ASSERT_EQ(0u, rec.recorder->Close());
                EXPECT_EQ(1, disk.Returned());
                EXPECT_EQ(1u, rec.recorder->CompressedFrames());
                EXPECT_EQ(1u, rec.recorder->LostFrames());
                EXPECT_EQ(1u, rec.FramesInFile());
                break;
            case Then::Release:
                ASSERT_EQ(0u, rec.recorder->Exit());
                EXPECT_EQ(1, disk.Returned());
                rec.recorder.reset();
                EXPECT_EQ(1u, rec.FramesInFile());
                break;
            case Then::Start:
                disk.Delay(0ms);
                ASSERT_EQ(0u, rec.recorder->Start());
                EXPECT_EQ(1, disk.Returned());
                ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
                EXPECT_EQ(0u, rec.WaitIdle());
                ASSERT_EQ(0u, rec.recorder->Stop());
                rec.recorder->Close();
                EXPECT_EQ(2u, rec.FramesInFile());
                break;
        }
    }
}

// Keeps each encode busy for a while. The test thread learns of the entry by
// a relaxed load alone: nothing orders the worker's reads before it with the
// test's later calls, so a call that changes them without waiting for the
// worker shows as a race under ThreadSanitizer.
class SlowEncoder {
  public:
    explicit SlowEncoder(std::chrono::milliseconds delay) {
        oxel::platform::SetJpegEncodeHookForTesting(
            [this, delay](const oxel::platform::JpegProperties&) {
                m_entered.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::sleep_for(delay);
                m_returned.fetch_add(1, std::memory_order_relaxed);
            });
    }
    ~SlowEncoder() { oxel::platform::SetJpegEncodeHookForTesting(nullptr); }
    bool WaitEntered() const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
        while (m_entered.load(std::memory_order_relaxed) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    int Returned() const { return m_returned.load(std::memory_order_relaxed); }

  private:
    std::atomic<int> m_entered{0};
    std::atomic<int> m_returned{0};
};

// A worker still encoding when its stop gave up must have ended before any
// setting it reads changes. (A codec change needs the file closed, and the
// close waits for the worker itself.) A new size is refused by then: the
// worker's frame is in the file.
TEST(FramePath, SettingsTheWorkerReadsWaitForAWorkerThatOutlivedItsStop) {
    struct Case {
        const char* name;
        std::function<uint32_t(COxelAvi&)> change;
        uint32_t result;
    };
    const Case cases[] = {
        {"sub-sampling", [](COxelAvi& r) { return r.SetParameter(COxelAvi::PARAM_SUBSAMPLE, 0); },
         0},
        {"vertical sub-sampling",
         [](COxelAvi& r) { return r.SetParameter(COxelAvi::PARAM_SUBSAMPLE_VERTICAL, 0); }, 0},
        {"width", [](COxelAvi& r) { return r.SetParameter(COxelAvi::PARAM_WIDTH, 128); },
         QV_ERR_RECORDING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec;
        SlowEncoder encoder(1500ms);
        ASSERT_EQ(0u, rec.recorder->Start());
        ASSERT_EQ(0u, rec.recorder->AddFrame(rec.frame.data()));
        ASSERT_TRUE(encoder.WaitEntered());
        ASSERT_EQ(0u, rec.recorder->Stop());  // gives up after 1000 ms
        EXPECT_EQ(c.result, c.change(*rec.recorder));
        EXPECT_EQ(1, encoder.Returned()) << "changed while the worker was encoding";
    }
}

#if defined(_WIN32)
int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int threads = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
    }
    CloseHandle(snapshot);
    return threads;
}

// The system refuses a handle that was closed. It may hand the same number
// out again to a new object, which the caller then recognises as its own.
bool HandleClosed(HANDLE handle) {
    return WaitForSingleObject(handle, 0) == WAIT_FAILED && GetLastError() == ERROR_INVALID_HANDLE;
}
#else
int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// The stand-in objects' handles are never handed out twice.
bool HandleClosed(HANDLE handle) { return oxel::platform::LookupObject(handle) == nullptr; }
#endif

// Each start releases the previous recording's event and thread.
TEST(FramePath, StartStopCyclesReleaseTheirEventsAndThreads) {
    DiskSeam disk;
    Recording rec(16, 16);
    const int threadsBefore = ThreadsOfThisProcess();
    HANDLE previousEvent = nullptr;
    HANDLE previousThread = nullptr;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ASSERT_EQ(0u, rec.recorder->Start());
        const HANDLE event = rec.recorder->FrameReadyEvent();
        const HANDLE thread = rec.recorder->WorkerThread();
        for (HANDLE previous : {previousEvent, previousThread}) {
            if (previous == nullptr) continue;
            ASSERT_TRUE(HandleClosed(previous) || previous == event || previous == thread) << cycle;
        }
        previousEvent = event;
        previousThread = thread;
        if (cycle % 10 == 0) rec.recorder->AddFrame(rec.frame.data());
        ASSERT_EQ(0u, rec.recorder->Stop());
    }
    rec.recorder->Exit();
    rec.recorder.reset();
    EXPECT_TRUE(HandleClosed(previousEvent));
    EXPECT_TRUE(HandleClosed(previousThread));
    // A thread's handle is signalled as its last act; the system takes a
    // moment more to let the thread go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (ThreadsOfThisProcess() > threadsBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LE(ThreadsOfThisProcess(), threadsBefore);
}

}  // namespace
