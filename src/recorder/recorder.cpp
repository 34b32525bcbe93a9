#include "recorder/recorder.h"

#include <cstring>
#include <limits>
#include <new>

#include "qverrors.h"

namespace {

constexpr int32_t kMinimumSide = 16;
constexpr int32_t kWidthMultiple = 8;
constexpr int64_t kLargestBuffer = std::numeric_limits<int32_t>::max();

// Uninitialised on purpose: the frame path fills every byte it later reads.
std::unique_ptr<uint8_t[]> AllocateBytes(int64_t bytes) {
    if (bytes < 0) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

}  // namespace

// Sides up to the largest 32-bit number would overflow even 64 bits in the
// product, so the limit is tested by division before anything is multiplied.
int64_t PackedFrameBytes(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return -1;
    if (width == 0 || height == 0) return 0;
    if (height > kLargestBuffer / 3 / width) return -1;
    return static_cast<int64_t>(width) * height * 3;
}

COxelAvi::COxelAvi(uint32_t id) : m_id(id) { SetRowWait(&COxelAvi::AwaitRows, this); }

COxelAvi::~COxelAvi() {
    Cleanup();
    m_subsampleBuffer.reset();
    m_frameBuffer.reset();
    if (m_frameReady != nullptr) CloseHandle(m_frameReady);
}

uint32_t COxelAvi::Init(uint32_t mode) {
    m_mode = mode;
    m_writeToFile = 1;
    return QV_SUCCESS;
}

// Whatever a worker that outlived its stop still reads (the buffers, the
// sub-sampling, the codec's formats) changes only once it has ended.
uint32_t COxelAvi::SetParameter(int32_t number, int64_t value) {
    const int32_t low = static_cast<int32_t>(value);
    switch (number) {
        case PARAM_QUALITY:
            if (static_cast<uint64_t>(value) - 1 > 99) return QV_ERR_INVALID_VALUE;
            SetQuality(static_cast<uint64_t>(value) * 100);
            return QV_SUCCESS;
        case PARAM_WIDTH:
            if (value < kMinimumSide || value % kWidthMultiple != 0) return QV_ERR_IMAGE_SIZE;
            if (IsRecording() || FileHoldsFrames()) return QV_ERR_RECORDING;
            m_width = m_lineWidth = low;
            return GeometryFollowUp();
        case PARAM_HEIGHT:
            if (IsRecording() || FileHoldsFrames()) return QV_ERR_RECORDING;
            if (value < kMinimumSide) return QV_ERR_IMAGE_SIZE;
            m_height = low;
            return GeometryFollowUp();
        case PARAM_FRAME_TIME:
            m_frameTime = value;
            if (m_avi == nullptr) return kNotAccepted;
            return static_cast<uint32_t>(m_avi->SetFrameRate(static_cast<uint32_t>(value)));
        case PARAM_WINDOW: {
            HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(value));
            if (window != nullptr && !IsWindow(window)) return kNotAccepted;
            m_window = window;
            return QV_SUCCESS;
        }
        case PARAM_WRITE_TO_FILE:
            m_writeToFile = low != 0 ? 1 : 0;
            return QV_SUCCESS;
        case PARAM_SUBSAMPLE:
            if (value < 0 || value > 4) return QV_ERR_INVALID_PARAMETER;
            WaitForWorkerEnd();
            m_horizontalFactor = m_verticalFactor = low;
            if (low == 0) {
                m_reducedWidth = m_width;
                m_reducedHeight = m_height;
                SetImageSize(m_width, m_height);
            } else {
                ApplySubsampling();
            }
            SetBitmapInfoSize(m_width, m_height);
            return QV_SUCCESS;
        case PARAM_SUBSAMPLE_VERTICAL:
            if (value < 0 || value > 4) return QV_ERR_INVALID_PARAMETER;
            WaitForWorkerEnd();
            m_verticalFactor = low;
            if (low == 0) {
                m_reducedHeight = m_height;
                SetImageSize(m_width, m_height);
            } else {
                if (m_horizontalFactor == 0) m_horizontalFactor = 1;
                ApplySubsampling();
            }
            SetBitmapInfoSize(m_width, m_height);
            return QV_SUCCESS;
        case PARAM_LINE_PADDING:
            // A negative padding would make the copy read before the caller's frame.
            if (low < 0) return QV_ERR_POSITION;
            m_linePadding = low;
            if (m_width != 0 && m_height != 0) return AllocFrameBuffer();
            return QV_SUCCESS;
        case PARAM_POS_X:
            if (value < 0) return QV_ERR_POSITION;
            m_posX = low;
            return QV_SUCCESS;
        case PARAM_POS_Y:
            if (value < 0) return QV_ERR_POSITION;
            m_posY = low;
            return QV_SUCCESS;
        default:
            return kNotAccepted;
    }
}

// The reduced picture: its width a multiple of 16 and its height of 8, as the
// JPEG step's blocks want them.
void COxelAvi::ApplySubsampling() {
    const int32_t fx = m_horizontalFactor != 0 ? m_horizontalFactor : 1;
    const int32_t fy = m_verticalFactor != 0 ? m_verticalFactor : 1;
    m_reducedWidth = (m_width / fx) & ~15;
    m_reducedHeight = (m_height / fy) & ~7;
    AllocSubsampleBuffer();
    SetImageSize(m_reducedWidth, m_reducedHeight);
}

// A worker that outlived its stop may still write a frame: it is waited for
// before the file is asked.
bool COxelAvi::FileHoldsFrames() {
    if (m_avi == nullptr) return false;
    WaitForWorkerEnd();
    return m_avi->HoldsFrames();
}

uint32_t COxelAvi::GeometryFollowUp() {
    const bool bothSet = m_width != 0 && m_height != 0;
    if (bothSet) AllocCompressedBuffer();
    if (Subsampling()) {
        ApplySubsampling();
    } else {
        SetImageSize(m_width, m_height);
    }
    SetBitmapInfoSize(m_width, m_height);
    // The change was refused once a frame was in the file; until then the
    // file's headers take the new size, as the pictures do.
    const bool headersFollow = m_avi == nullptr || m_avi->SetImageSize(m_width, m_height) == 0;
    const uint32_t r = bothSet ? AllocFrameBuffer() : QV_SUCCESS;
    if (r != QV_SUCCESS) return r;
    return headersFollow ? QV_SUCCESS : QV_ERR_AVI_FILE;
}

uint32_t COxelAvi::SetColourMode(int32_t mode) {
    switch (mode) {
        case 0:
        case 1:
        case 6:
        case 11:
            m_colourMode = mode;
            return QV_SUCCESS;
        default:
            return QV_ERR_COLOUR_MODE;
    }
}

uint32_t COxelAvi::AllocCompressedBuffer() {
    WaitForWorkerEnd();
    m_compressedBuffer.reset();
    const int64_t bytes = PackedFrameBytes(m_width, m_height);
    m_compressedCapacity = static_cast<int32_t>(bytes < 0 ? 0 : bytes);
    m_lastCompressedSize = 0;
    m_compressedBuffer = AllocateBytes(bytes);
    if (m_compressedBuffer == nullptr) {
        m_compressedCapacity = 0;
        return QV_ERR_BUFFER;
    }
    return QV_SUCCESS;
}

uint32_t COxelAvi::AllocFrameBuffer() {
    WaitForWorkerEnd();
    m_frameBuffer.reset();
    const int64_t bytes = PackedFrameBytes(m_width, m_height);
    m_frameBuffer = AllocateBytes(bytes);
    // Without a colour mode nothing is copied in, and the picture compressed
    // would otherwise be whatever the memory held before.
    if (m_frameBuffer != nullptr) std::memset(m_frameBuffer.get(), 0, static_cast<size_t>(bytes));
    return m_frameBuffer == nullptr ? QV_ERR_BUFFER : QV_SUCCESS;
}

void COxelAvi::AllocSubsampleBuffer() {
    WaitForWorkerEnd();
    m_subsampleBuffer.reset();
    m_subsampleBuffer = AllocateBytes(PackedFrameBytes(m_reducedWidth, m_reducedHeight));
}

uint32_t COxelAvi::SetFrameEvent(HANDLE event, int32_t number) {
    if (number != kCallerEventNumber) return QV_ERR_INVALID_PARAMETER;
    if (event != nullptr) {
        m_callerEvent = event;
    } else {
        m_callerEventEnabled = 0;
        m_callerEvent = nullptr;
    }
    AwaitCallerEventSignal();
    return QV_SUCCESS;
}

uint32_t COxelAvi::EnableFrameEvent(int32_t number, bool on) {
    if (number != kCallerEventNumber || m_callerEvent.load() == nullptr) {
        return QV_ERR_INVALID_PARAMETER;
    }
    m_callerEventEnabled = on ? 1 : 0;
    AwaitCallerEventSignal();
    return QV_SUCCESS;
}

void COxelAvi::ResetFrameCounters() {
    m_lostFrames = 0;
    m_compressedFrames = 0;
}

uint32_t COxelAvi::Exit() {
    Cleanup();
    return QV_SUCCESS;
}

void COxelAvi::Cleanup() {
    if (IsRecording()) Stop();
    WaitForWorkerEnd();
    CloseAviFile();
    m_compressedBuffer.reset();
    m_compressedCapacity = 0;
    ResetFrameCounters();
    m_framePointer = nullptr;
    m_fileName.clear();
}

void COxelAvi::WaitForWorkerEnd() {
    // A running worker is ended by the stop alone.
    if (m_workerThread == nullptr || IsRecording()) return;
    WaitForSingleObject(m_workerThread, INFINITE);
    CloseHandle(m_workerThread);
    m_workerThread = nullptr;
    m_workerThreadId = 0;
}
