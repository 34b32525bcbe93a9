// The frame path: the hand-off on the caller's thread, the conversion to packed
// B, G, R, and the worker that compresses each frame and writes it.
//
// One frame is in flight at a time. While the frame-ready event is set the
// worker owns the compressed-frame buffer and the rows of the frame buffer
// that the caller's thread has announced as converted, and further frames are
// refused; once it resets the event the caller's thread owns the frame buffer
// again.
#include <cstdint>
#include <cstring>

#include "platform/test_seam.h"
#include "platform/threads.h"
#include "qverrors.h"
#include "recorder/pixel_conversion.h"
#include "recorder/recorder.h"

using oxel::platform::TestSeam;
using oxel::recorder::CallerEventSignalSeam;

void SetStripeHandOffHookForTesting(StripeHandOffHook hook) {
    TestSeam<StripeHandOffHook>::Instance().Set(std::move(hook));
}

void oxel::recorder::SetCallerEventSignalSeamForTesting(CallerEventSignalSeam seam) {
    TestSeam<CallerEventSignalSeam>::Instance().Set(std::move(seam));
}

uint32_t COxelAvi::Start() {
    if (IsRecording()) return QV_ERR_RECORDING;
    // The previous recording's worker may still hold the buffers it is about to lose.
    WaitForWorkerEnd();
    if (m_mode == kModeRecord) AllocCompressedBuffer();
    // Without an open file (none named, closed, or its open failed) the frames
    // would be answered 0 and written nowhere.
    if (m_fileName.empty() || m_avi == nullptr) return QV_ERR_AVI_FILE;

    // The previous recording's event goes only once the new one runs, so that a
    // failed start still refuses frames as a stopped recording does.
    HANDLE frameReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (frameReady == nullptr) return QV_ERR_NO_MEMORY;
    HANDLE previous = m_frameReady;
    m_frameReady = frameReady;
    m_run = 1;
    m_lastFrameOk = 1;
    m_framePending = false;
    const uintptr_t thread =
        _beginthreadex(nullptr, 0, &COxelAvi::ThreadEntry, this, 0, &m_workerThreadId);
    if (thread == 0) {
        m_run = 0;
        m_frameReady = previous;
        CloseHandle(frameReady);
        return QV_ERR_NO_MEMORY;
    }
    if (previous != nullptr) CloseHandle(previous);
    m_workerThread = reinterpret_cast<HANDLE>(thread);
    SetThreadPriority(m_workerThread, THREAD_PRIORITY_TIME_CRITICAL);
    m_recording = 1;
    return QV_SUCCESS;
}

uint32_t COxelAvi::Stop() {
    if (m_recording.load() != 1) return QV_ERR_NOT_RECORDING;
    m_recording = 0;
    m_run = 0;
    SetEvent(m_frameReady);
    // A worker still busy after this keeps its handle: whatever frees what it
    // uses waits for it first.
    if (WaitForSingleObject(m_workerThread, kStopWaitMilliseconds) == WAIT_OBJECT_0) {
        WaitForWorkerEnd();
    }
    return QV_SUCCESS;
}

uint32_t COxelAvi::AddFrame(const void* frame) {
    if (m_frameReady != nullptr) {
        // After a stop no worker takes frames; before the first start they are
        // converted and left, as there is no worker yet.
        const bool refused =
            !IsRecording() || WaitForSingleObject(m_frameReady, 0) == WAIT_OBJECT_0;
        if (refused) {
            if (frame != nullptr) ++m_lostFrames;
            return QV_ERR_FRAME_REFUSED;
        }
    }
    if (frame == nullptr) return m_lastFrameOk.load() == 0 ? QV_ERR_COMPRESS : QV_SUCCESS;
    try {
        m_framePointer = static_cast<const uint8_t*>(frame);
        if (m_frameReady != nullptr) {
            // The worker is handed the frame before it is converted and takes
            // each stripe of rows as it is done, so the conversion on this
            // thread and the compression overlap.
            m_rowsCopied.store(0, std::memory_order_relaxed);
            m_framePending = true;
            SetEvent(m_frameReady);
        }
        CopyFrame();
        m_rowsCopied.store(kAllRows, std::memory_order_release);
        m_framePointer = nullptr;
    } catch (...) {
        m_rowsCopied.store(kAllRows, std::memory_order_release);
        m_framePointer = nullptr;
        return QV_ERR_COMPRESS;
    }
    return QV_SUCCESS;
}

uint32_t COxelAvi::CopyFrame() {
    if (Subsampling()) {
        CopySubsampled();
        return QV_SUCCESS;
    }
    if (m_frameBuffer == nullptr || m_framePointer == nullptr) return QV_SUCCESS;
    if (m_colourMode != 0 && m_colourMode != 1 && m_colourMode != 6 && m_colourMode != 11) {
        return QV_SUCCESS;
    }
    // Offsets in the width of an address, so that large windows do not wrap.
    const size_t bytesPerPixel = oxel::recorder::SourceBytesPerPixel(m_colourMode);
    const size_t lineBytes =
        bytesPerPixel * (static_cast<size_t>(m_lineWidth) + static_cast<size_t>(m_linePadding));
    const uint8_t* source = m_framePointer + lineBytes * static_cast<size_t>(m_posY) +
                            bytesPerPixel * static_cast<size_t>(m_posX);
    const size_t rows = m_height > 0 ? static_cast<size_t>(m_height) : 0;
    const size_t width = static_cast<size_t>(m_width);
    // In stripes, each announced to the worker once it is converted.
    constexpr size_t kStripe = 16;
    // Looked up once a frame, not once a stripe.
    const auto hook = TestSeam<StripeHandOffHook>::Instance().Get();
    for (size_t row = 0; row < rows; row += kStripe) {
        const size_t count = rows - row < kStripe ? rows - row : kStripe;
        if (hook) (*hook)(HandOffStep::kBeforeStripe, static_cast<uint32_t>(row));
        oxel::recorder::ConvertPixels(m_colourMode, source + row * lineBytes, lineBytes, width,
                                      count, m_frameBuffer.get() + row * width * 3);
        m_rowsCopied.store(static_cast<uint32_t>(row + count), std::memory_order_release);
    }
    return QV_SUCCESS;
}

// Every fx-th pixel of every fy-th line of a packed source of the full width.
void COxelAvi::CopySubsampled() {
    if (m_subsampleBuffer == nullptr || m_framePointer == nullptr) return;
    const size_t fx = m_horizontalFactor != 0 ? static_cast<size_t>(m_horizontalFactor) : 1;
    const size_t fy = m_verticalFactor != 0 ? static_cast<size_t>(m_verticalFactor) : 1;
    const size_t sourceLine = static_cast<size_t>(m_width) * 3;
    uint8_t* out = m_subsampleBuffer.get();
    for (size_t y = 0; y < static_cast<size_t>(m_reducedHeight); ++y) {
        const uint8_t* line = m_framePointer + y * fy * sourceLine;
        for (size_t x = 0; x < static_cast<size_t>(m_reducedWidth); ++x, out += 3) {
            std::memcpy(out, line + x * fx * 3, 3);
        }
    }
}

unsigned COxelAvi::ThreadEntry(void* recorder) {
    static_cast<COxelAvi*>(recorder)->WorkerLoop();
    return 0;
}

void COxelAvi::AwaitRows(void* recorder, uint32_t rows) {
    const std::atomic<uint32_t>& copied = static_cast<COxelAvi*>(recorder)->m_rowsCopied;
    // The caller's thread converts a stripe far faster than it is compressed,
    // so the wait is short unless that thread has lost its processor.
    for (uint32_t round = 0; copied.load(std::memory_order_acquire) < rows; ++round) {
        if (round == 0) {
            if (auto hook = TestSeam<StripeHandOffHook>::Instance().Get())
                (*hook)(HandOffStep::kWorkerWaits, rows);
        }
        if (round >= 64) SwitchToThread();
    }
}

void COxelAvi::WorkerLoop() {
    do {
        WaitForSingleObject(m_frameReady, INFINITE);
        // A frame handed over before a stop is taken too, and counted.
        if (!m_framePending.exchange(false)) continue;
        uint32_t result = 0;
        ProcessFrame(&result);
        ResetEvent(m_frameReady);
        if (result == QV_SUCCESS) SignalCallerEvent();
    } while (m_run.load() == 1);
}

// The signal is announced before the event and its flag are read, and a
// change of either waits for an announced signal to be done (all sequentially
// consistent): so once the change has returned, the worker either read the new
// values or has signalled already. The caller may then close the old handle.
void COxelAvi::SignalCallerEvent() {
    m_callerEventSignalling = true;
    HANDLE callerEvent = m_callerEvent.load();
    if (callerEvent != nullptr && m_callerEventEnabled.load() != 0) {
        if (auto seam = TestSeam<CallerEventSignalSeam>::Instance().Get()) (*seam)();
        SetEvent(callerEvent);
    }
    m_callerEventSignalling = false;
}

void COxelAvi::AwaitCallerEventSignal() const {
    while (m_callerEventSignalling.load()) SwitchToThread();
}

void COxelAvi::ProcessFrame(uint32_t* result) {
    *result = QV_SUCCESS;
    if (m_recording.load() != 1) {
        // Handed over while a stop was under way: it will not be written.
        ++m_lostFrames;
        return;
    }
    if (m_compressedBuffer == nullptr) {
        const uint32_t lost = ++m_lostFrames;
        PostMessageA(m_window.load(), kFrameLostMessage,
                     static_cast<WPARAM>(static_cast<intptr_t>(static_cast<int32_t>(m_id))),
                     static_cast<LPARAM>(static_cast<int32_t>(lost)));
        return;
    }
    *result = CompressFrame(m_compressedBuffer.get(), static_cast<uint32_t>(m_compressedCapacity),
                            &m_lastCompressedSize);
    if (*result != QV_SUCCESS) {
        ++m_lostFrames;
        m_lastFrameOk = 0;
        return;
    }
    ++m_compressedFrames;
    if (m_writeToFile.load() == 0 || m_avi == nullptr) return;
    if (m_avi->AddFrame(m_compressedBuffer.get(), m_lastCompressedSize, GetFlags()) != 0) {
        // Refused, or skipped while the drive is nearly full: not in the file.
        ++m_lostFrames;
        return;
    }
    const float kilobytes = static_cast<float>(static_cast<double>(m_lastCompressedSize) / 1024.0);
    m_kilobytesWritten = m_kilobytesWritten.load() + kilobytes;
}

uint32_t COxelAvi::CompressFrame(uint8_t* out, uint32_t capacity, uint32_t* size) {
    SetFrameSize(capacity);
    const uint8_t* source = Subsampling() ? m_subsampleBuffer.get() : m_frameBuffer.get();
    // Without geometry there is no picture to compress.
    const uint32_t r = source != nullptr ? Encode(source, out) : QV_ERR_COMPRESS;
    if (source == nullptr) SetFrameSize(0);
    if (size != nullptr) *size = GetFrameSize();
    m_lastFrameOk = r == QV_SUCCESS ? 1 : 0;
    return r;
}
