/*
 * Records frames into an AVI file with a single video stream, handing their bytes unchanged to the
 * ZRAVI library calls. Open creates the file and sends the main header, SetFormat then describes
 * the stream, and AddFrame refuses frames until both have succeeded. Later changes of rate or size
 * read the library's headers back, alter a few fields and store them again. AddFrame,
 * SetFrameRate, SetImageSize and HoldsFrames share m_writeLock, so a header change cannot fall in
 * the middle of a frame.
 */
#include "recorder/avi_recording.h"

#include <algorithm>

#include "platform/disk.h"
#include "platform/wide.h"

namespace {

constexpr uint32_t kSuggestedBufferSize = 0x6525;
constexpr uint32_t kStreamScale = 1000;
constexpr uint32_t kStreamQuality = 3000;

// dwRate at dwScale 1000 for a frame time in microseconds.
uint32_t RateForFrameTime(int32_t frameTime) {
    // Frames per second are dwRate / dwScale: 40000 microseconds give 25000, which is 25 per
    // second, and 33333 give 30000 after truncation. Zero has no rate and must not reach the
    // division.
    if (frameTime == 0) return 0;
    return static_cast<uint32_t>(1000000000 / frameTime);
}

// Where each record states the picture's size.
void PutSize(avi::AVIMAINHEADER& header, int32_t width, int32_t height) {
    header.dwWidth = static_cast<uint32_t>(width);
    header.dwHeight = static_cast<uint32_t>(height);
}

void PutSize(avi::AVISTREAMHEADER& header, int32_t width, int32_t height) {
    header.rcFrame.right = static_cast<int16_t>(width);
    header.rcFrame.bottom = static_cast<int16_t>(height);
}

void PutSize(avi::BITMAPINFOHEADER& format, int32_t width, int32_t height) {
    format.biWidth = width;
    format.biHeight = height;
    // Three bytes per pixel, in step with the 24-bit biBitCount: 640 x 480 gives 921600.
    format.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3u;
}

}  // namespace

CAvi::CAvi() = default;

CAvi::~CAvi() {
    ClearHeaderFlag();
    Close();
}

int32_t CAvi::Open(const WCHAR* path, uint32_t frameTime, int32_t width, int32_t height,
                   int32_t create, uint32_t /*codecType*/) {
    // A null or empty path, like an object already open, returns 0 and leaves the state as it was.
    if (path == nullptr || path[0] == 0) return 0;
    if (m_opened != 0) return 0;
    // A longer name would be opened cut short, as another file.
    const size_t length = oxel::platform::WideLength(path);
    if (length > kMaxPathLength) return -1;

    // The extra element is the terminating zero, which GetFreeDiskSpaceKB relies on to find the
    // end.
    std::copy(path, path + length + 1, m_path);
    m_width = width;
    m_height = height;
    // A frame time of 0 keeps the one already stored.
    if (frameTime != 0) m_frameTime = static_cast<int32_t>(frameTime);
    m_frameNumber = 0;
    // With create 0 only the settings are stored and no file is created.
    if (create == 0) {
        m_opened = 1;
        return 0;
    }

    const int32_t created = ZRAVICreateFileW(m_path, 1, &m_fileHandle);
    m_mainHeader = avi::AVIMAINHEADER{};
    m_mainHeader.dwMicroSecPerFrame = static_cast<uint32_t>(m_frameTime);
    m_mainHeader.dwFlags = AVIF_HASINDEX;
    m_mainHeader.dwStreams = 1;
    m_mainHeader.dwSuggestedBufferSize = kSuggestedBufferSize;
    PutSize(m_mainHeader, m_width, m_height);
    // Sent whatever the creation gave: without a handle the library logs the refusal.
    ZRAVISetMainHeader(m_fileHandle, &m_mainHeader);
    if (created != ZRAVI_OK) {
        // m_opened is still 0 here, so another Open may be tried. An empty path makes
        // GetFreeDiskSpaceKB report 0xFFFFFFFF.
        m_path[0] = 0;
        return -1;
    }
    m_opened = 1;
    return 0;
}

int32_t CAvi::SetFormatIf(bool doIt, const uint32_t* fourCC, const avi::BITMAPINFOHEADER* format,
                          const uint32_t* formatSize) {
    if (!doIt) return 0;
    // Null pointers are passed on as 0, so the caller may leave out either value.
    return SetFormat(fourCC != nullptr ? *fourCC : 0, format,
                     formatSize != nullptr ? *formatSize : 0);
}

void CAvi::FillStreamRecords() {
    // Starting from an empty record keeps values of an earlier file, or ones read back from the
    // library, out of this one.
    m_streamHeader = avi::AVISTREAMHEADER{};
    m_streamHeader.fccType = avi::MakeFourCC("vids");
    m_streamHeader.fccHandler = avi::MakeFourCC("MJPG");
    m_streamHeader.dwScale = kStreamScale;
    m_streamHeader.dwRate = RateForFrameTime(m_frameTime);
    m_streamHeader.dwQuality = kStreamQuality;
    PutSize(m_streamHeader, m_width, m_height);

    m_streamFormat = avi::BITMAPINFOHEADER{};
    m_streamFormat.biSize = sizeof(avi::BITMAPINFOHEADER);
    PutSize(m_streamFormat, m_width, m_height);
    m_streamFormat.biPlanes = 1;
    m_streamFormat.biBitCount = 24;
    m_streamFormat.biCompression = avi::MakeFourCC("MJPG");
}

// The stream is always described as Motion-JPEG, whatever the codec says.
int32_t CAvi::SetFormat(uint32_t /*fourCC*/, const avi::BITMAPINFOHEADER* /*format*/,
                        uint32_t /*formatSize*/) {
    // A file is described once: after a success further calls are refused until ClearHeaderFlag
    // runs. Close does not reset m_headersSet, so reusing the object for another file needs that
    // call too.
    if (m_fileHandle == 0 || m_headersSet != 0) return -1;
    FillStreamRecords();
    ZRAVISetStreamFormat(m_fileHandle, 0, &m_streamFormat);
    if (ZRAVISetStreamHeader(m_fileHandle, 0, &m_streamHeader) != ZRAVI_OK) {
        m_headersSet = 0;
        return -1;
    }
    m_headersSet = 1;
    return 0;
}

int32_t CAvi::SetFrameRate(uint32_t frameTime) {
    std::lock_guard<std::mutex> lock(m_writeLock);
    m_frameTime = static_cast<int32_t>(frameTime);
    // The library's copy carries the length and buffer size that the frames raised.
    ZRAVIGetStreamHeader(m_fileHandle, 0, &m_streamHeader);
    // The rate is stated twice, here as a rate and in the main header as microseconds per frame;
    // both must change together.
    m_streamHeader.dwRate = RateForFrameTime(m_frameTime);
    ZRAVISetStreamHeader(m_fileHandle, 0, &m_streamHeader);
    const int32_t got = ZRAVIGetMainHeader(m_fileHandle, &m_mainHeader);
    m_mainHeader.dwMicroSecPerFrame = frameTime;
    const int32_t set = ZRAVISetMainHeader(m_fileHandle, &m_mainHeader);
    return (got != ZRAVI_OK || set != ZRAVI_OK) ? -1 : 0;
}

int32_t CAvi::SetImageSize(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lock(m_writeLock);
    // The size is fixed once a frame has been written, since the headers describe the whole
    // stream.
    if (m_frameNumber != 0) return -1;
    m_width = width;
    m_height = height;
    if (m_fileHandle == 0) return 0;
    // Each record is read back first, so that only its sizes change.
    bool ok = ZRAVIGetMainHeader(m_fileHandle, &m_mainHeader) == ZRAVI_OK;
    PutSize(m_mainHeader, width, height);
    // After the first failure the && chain skips the remaining library calls, while PutSize still
    // updates the local records.
    ok = ok && ZRAVISetMainHeader(m_fileHandle, &m_mainHeader) == ZRAVI_OK;
    ok = ok && ZRAVIGetStreamHeader(m_fileHandle, 0, &m_streamHeader) == ZRAVI_OK;
    PutSize(m_streamHeader, width, height);
    ok = ok && ZRAVISetStreamHeader(m_fileHandle, 0, &m_streamHeader) == ZRAVI_OK;
    ok = ok && ZRAVIGetStreamFormat(m_fileHandle, 0, &m_streamFormat) == ZRAVI_OK;
    PutSize(m_streamFormat, width, height);
    ok = ok && ZRAVISetStreamFormat(m_fileHandle, 0, &m_streamFormat) == ZRAVI_OK;
    return ok ? 0 : -1;
}

bool CAvi::HoldsFrames() {
    std::lock_guard<std::mutex> lock(m_writeLock);
    return m_frameNumber != 0;
}

int32_t CAvi::AddFrame(const void* data, uint32_t size, uint32_t /*flags*/) {
    std::lock_guard<std::mutex> lock(m_writeLock);
    // Checked before every frame, and ahead of the state checks. A shortage has its own result, so
    // callers can tell a skipped frame from a failed one.
    if (GetFreeDiskSpaceKB(m_path) <= kMinimumFreeKilobytes) return kFrameSkippedForSpace;
    if (m_opened == 0 || m_headersSet == 0 || data == nullptr) return -1;
    // One entry per stream, matching the dwStreams of 1 set in Open.
    const void* chunks[1] = {data};
    const uint32_t sizes[1] = {size};
    uint32_t writtenCounts[1] = {0};
    uint32_t* written = writtenCounts;
    const int32_t r =
        ZRAVISetData(m_fileHandle, 1, static_cast<int32_t>(m_frameNumber), chunks, sizes, &written);
    if (r != ZRAVI_OK) return -1;
    // Counted only on success, so the frame after a failed one takes the same number and the
    // numbering has no gap.
    ++m_frameNumber;
    return 0;
}

uint32_t CAvi::GetFreeDiskSpaceKB(const WCHAR* path) {
    // 0xFFFFFFFF stands for unknown as well as for very large: with no path or no answer from the
    // system, recording is not held back for space.
    if (path == nullptr || path[0] == 0) return 0xFFFFFFFFu;
#if defined(_WIN32)
    // The volume is named by the drive letter and its colon.
    WCHAR volume[kMaxPathLength + 1] = {};
    size_t i = 0;
    for (; path[i] != 0 && i < kMaxPathLength; ++i) {
        // "C:\video\a.avi" becomes "C:". A path without a colon is copied whole, up to
        // kMaxPathLength, leaving room for the zero.
        volume[i] = path[i];
        if (path[i] == OXEL_WIDE(':')) {
            ++i;
            break;
        }
    }
    volume[i] = 0;
    const WCHAR* query = volume;
#else
    // No drive letters here: the file's own path names its file system.
    const WCHAR* query = path;
#endif
    const oxel::platform::DiskFreeSpaceFunction getDiskFreeSpaceEx =
        oxel::platform::FindDiskFreeSpaceQuery();
    if (getDiskFreeSpaceEx == nullptr) return 0xFFFFFFFFu;
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    if (!getDiskFreeSpaceEx(query, &freeToCaller, &total, &totalFree)) return 0xFFFFFFFFu;
    const uint64_t kilobytes = totalFree.QuadPart / 1024;
    // Clamped because a plain cast would wrap: exactly 4 TiB is 4294967296 KB, which would become
    // 0 and look like a full disk.
    return kilobytes >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kilobytes);
}

void CAvi::ClearHeaderFlag() {
    if (m_headersSet != 0) {
        m_headersSet = 0;
        // Reset only along with a set flag; HoldsFrames then answers false and SetImageSize
        // accepts a new size.
        m_frameNumber = 0;
    }
}

int32_t CAvi::Close() {
    if (m_fileHandle == 0) return 0;
    m_opened = 0;
    const int32_t r = ZRAVICloseFile(m_fileHandle);
    // A zero handle makes a second Close, such as the destructor's, return 0 without calling the
    // library again. It is cleared even when closing failed, and that result still reaches the
    // caller.
    m_fileHandle = 0;
    m_path[0] = 0;
    return r;
}
