// The recorder: one per recorder id. It holds the geometry and pixel layout of
// the caller's frames, the frame time, the buffers sized from the geometry, the
// frame counters, the events, the worker thread and, while a file is open, the
// recording's AVI file. Its CCodec base holds the quality and the formats.
//
// Each recorder is driven by one caller thread at a time; its worker shares the
// counters, the flags and the caller event with it, all atomic. The buffers and
// the AVI file change only while no worker runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "oxel_events.h"
#include "platform/messages.h"
#include "platform/wide.h"
#include "recorder/avi_recording.h"
#include "recorder/codec.h"
#include "recorder/high_res_timer.h"

namespace oxel::recorder {

// Runs on the worker after it has read the caller event and its flag, just
// before it signals the event: a test holds the worker there.
using CallerEventSignalSeam = std::function<void()>;
void SetCallerEventSignalSeamForTesting(CallerEventSignalSeam seam);

}  // namespace oxel::recorder

// Bytes of a packed 24-bit picture of width x height, or -1 when that exceeds
// what one buffer may hold (2,147,483,647 bytes) or a side is negative.
int64_t PackedFrameBytes(int32_t width, int32_t height);

// Lets a test watch the hand-off of a frame stripe by stripe; the thread that
// runs the function is held until it returns. It runs on the caller's thread
// before each stripe is converted, with the rows converted so far, and on the
// worker's thread when the rows it needs next are not there yet, with their
// number. An empty function removes it.
enum class HandOffStep { kBeforeStripe, kWorkerWaits };
using StripeHandOffHook = std::function<void(HandOffStep step, uint32_t rows)>;
void SetStripeHandOffHookForTesting(StripeHandOffHook hook);

class COxelAvi : public CCodec {
  public:
    static constexpr uint32_t kModeRecord = 1;
    static constexpr int32_t kNoColourMode = -1;
    static constexpr uint32_t kNotAccepted = 0xFFFFFFFFu;  // -1: unknown parameter and the like
    static constexpr int32_t kCallerEventNumber = 1;
    static constexpr UINT kFrameLostMessage = 0x470B;
    static constexpr DWORD kStopWaitMilliseconds = 1000;

    // Numbers of the parameter switch.
    enum Parameter : int32_t {
        PARAM_QUALITY = 2,
        PARAM_WIDTH = 3,
        PARAM_HEIGHT = 4,
        PARAM_FRAME_TIME = 5,
        PARAM_WINDOW = 9,
        PARAM_WRITE_TO_FILE = 19,
        PARAM_SUBSAMPLE = 37,
        PARAM_SUBSAMPLE_VERTICAL = 39,
        PARAM_LINE_PADDING = 50,
        PARAM_POS_X = 51,
        PARAM_POS_Y = 52,
    };

    explicit COxelAvi(uint32_t id);
    ~COxelAvi() override;
    // Refuses a codec change while recording or while a file is open (309).
    uint32_t SetCodec(const CodecInfo* info) override;

    // Settings, buffers and lifetime.
    uint32_t Init(uint32_t mode);
    uint32_t SetParameter(int32_t number, int64_t value);
    uint32_t SetColourMode(int32_t mode);
    uint32_t AllocCompressedBuffer();
    uint32_t AllocFrameBuffer();
    void AllocSubsampleBuffer();
    uint32_t SetFrameEvent(HANDLE event, int32_t number);
    uint32_t EnableFrameEvent(int32_t number, bool on);
    uint32_t Exit();
    void Cleanup();

    // Opening and closing a recording.
    uint32_t ChooseFileName(const WCHAR* name, oxel::platform::WideString& field, bool filterOn);
    uint32_t Open(const WCHAR* name);
    // Recording, or a file attached: an open answers 309 and changes nothing.
    bool FileInUse() const { return IsRecording() || m_avi != nullptr; }
    uint32_t Close();

    // Frame path.
    uint32_t Start();
    uint32_t Stop();
    uint32_t AddFrame(const void* frame);
    uint32_t CopyFrame();
    static unsigned ThreadEntry(void* recorder);
    // The codec's wait for rows of the frame buffer still being converted.
    static void AwaitRows(void* recorder, uint32_t rows);
    void WorkerLoop();
    void ProcessFrame(uint32_t* result);
    uint32_t CompressFrame(uint8_t* out, uint32_t capacity, uint32_t* size);

    // What the exports read.
    uint32_t Id() const { return m_id; }
    uint32_t CompressedFrames() const { return m_compressedFrames.load(); }
    uint32_t LostFrames() const { return m_lostFrames.load(); }
    void ResetFrameCounters();
    float KilobytesWritten() const { return m_kilobytesWritten.load(); }
    // Empty when the recorder has no name.
    const oxel::platform::WideString& FileName() const { return m_fileName; }
    bool IsRecording() const { return m_recording.load() != 0; }

    // What the tests look at.
    int64_t FrameTime() const { return m_frameTime; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t ColourMode() const { return m_colourMode; }
    bool WritesToFile() const { return m_writeToFile.load() != 0; }
    const uint8_t* FrameBuffer() const { return m_frameBuffer.get(); }
    const uint8_t* SubsampleBuffer() const { return m_subsampleBuffer.get(); }
    const uint8_t* CompressedBuffer() const { return m_compressedBuffer.get(); }
    int32_t CompressedCapacity() const { return m_compressedCapacity; }
    uint32_t LastCompressedSize() const { return m_lastCompressedSize; }
    HANDLE CallerEvent() const { return m_callerEvent.load(); }
    bool CallerEventEnabled() const { return m_callerEventEnabled.load() != 0; }
    bool HasAviFile() const { return m_avi != nullptr; }
    int32_t ReducedWidth() const { return m_reducedWidth; }
    int32_t ReducedHeight() const { return m_reducedHeight; }
    HANDLE FrameReadyEvent() const { return m_frameReady; }
    HANDLE WorkerThread() const { return m_workerThread; }

  private:
    // Once a frame is in the file its headers state its size for good.
    bool FileHoldsFrames();
    uint32_t GeometryFollowUp();
    void ApplySubsampling();
    bool Subsampling() const { return m_horizontalFactor != 0 || m_verticalFactor != 0; }
    void CopySubsampled();
    void SignalCallerEvent();
    // Once a change of the caller event or its flag has returned, the worker
    // no longer signals the event it replaced.
    void AwaitCallerEventSignal() const;
    // A worker that outlived its stop still uses the buffers and the file:
    // whatever frees or replaces them waits here until it has ended.
    void WaitForWorkerEnd();
    void CloseAviFile();

    std::atomic<HWND> m_window{nullptr};
    oxel::platform::WideString m_fileName;
    std::unique_ptr<CAvi> m_avi;
    int64_t m_frameTime = 40000;
    CHighResTimer m_timer;
    uint32_t m_id;
    std::atomic<uint32_t> m_compressedFrames{0};
    const uint8_t* m_framePointer = nullptr;
    std::unique_ptr<uint8_t[]> m_subsampleBuffer;
    int32_t m_horizontalFactor = 0;
    int32_t m_verticalFactor = 0;
    int32_t m_reducedWidth = 0;
    int32_t m_reducedHeight = 0;
    std::unique_ptr<uint8_t[]> m_frameBuffer;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_lineWidth = 0;
    int32_t m_colourMode = kNoColourMode;
    int32_t m_linePadding = 0;
    int32_t m_posX = 0;
    int32_t m_posY = 0;
    std::atomic<int32_t> m_recording{0};
    std::atomic<int32_t> m_lastFrameOk{1};
    uint32_t m_mode = kModeRecord;
    std::atomic<int32_t> m_writeToFile{0};
    std::atomic<uint32_t> m_lostFrames{0};
    std::unique_ptr<uint8_t[]> m_compressedBuffer;
    int32_t m_compressedCapacity = 0;
    uint32_t m_lastCompressedSize = 0;
    HANDLE m_workerThread = nullptr;
    unsigned m_workerThreadId = 0;
    std::atomic<int32_t> m_run{0};
    HANDLE m_frameReady = nullptr;
    std::atomic<HANDLE> m_callerEvent{nullptr};
    std::atomic<int32_t> m_callerEventEnabled{0};
    // Set while the worker reads the caller event and signals it.
    std::atomic<bool> m_callerEventSignalling{false};
    std::atomic<float> m_kilobytesWritten{0.0f};
    // Set with each hand-off and taken by the worker, so a frame handed over
    // just before a stop is still accounted for.
    std::atomic<bool> m_framePending{false};
    // Rows of the frame buffer converted so far in the frame being handed
    // over, kAllRows while none is: the worker compresses the first rows while
    // the caller's thread still converts the later ones.
    static constexpr uint32_t kAllRows = 0xFFFFFFFFu;
    std::atomic<uint32_t> m_rowsCopied{kAllRows};
};
