// The AVI file of one recording: one Motion-JPEG video stream, written through
// the AVI container library's handle functions.
#pragma once

#include <cstdint>
#include <mutex>

#include "avilib/zravi.h"

class CAvi {
  public:
    // Result of AddFrame besides 0 (written) and -1 (refused): the drive is
    // nearly full and nothing was written.
    static constexpr int32_t kFrameSkippedForSpace = 1;
    // A frame is skipped while this many kilobytes or fewer are free on the file's drive.
    static constexpr uint32_t kMinimumFreeKilobytes = 5024;
    // Longest path the file keeps, without its terminating zero.
    static constexpr size_t kMaxPathLength = 515;

    CAvi();
    virtual ~CAvi();
    CAvi(const CAvi&) = delete;
    CAvi& operator=(const CAvi&) = delete;

    // create 0 only marks the object opened; the recorder always creates.
    int32_t Open(const WCHAR* path, uint32_t frameTime, int32_t width, int32_t height,
                 int32_t create, uint32_t codecType);
    int32_t SetFormatIf(bool doIt, const uint32_t* fourCC, const avi::BITMAPINFOHEADER* format,
                        const uint32_t* formatSize);
    int32_t SetFormat(uint32_t fourCC, const avi::BITMAPINFOHEADER* format, uint32_t formatSize);
    int32_t SetFrameRate(uint32_t frameTime);
    // Rewrites every size in the headers; only before the first frame is in
    // the file, whose pictures all take one size. 0 or -1.
    int32_t SetImageSize(int32_t width, int32_t height);
    bool HoldsFrames();
    // 0 written, kFrameSkippedForSpace, or -1.
    int32_t AddFrame(const void* data, uint32_t size, uint32_t flags);
    static uint32_t GetFreeDiskSpaceKB(const WCHAR* path);
    void ClearHeaderFlag();
    int32_t Close();

    bool IsOpened() const { return m_opened != 0; }

  private:
    void FillStreamRecords();

    // SetFrameRate reads both headers, changes them and writes them back while
    // the worker's frame writes raise the same counts: the two never interleave.
    std::mutex m_writeLock;
    int32_t m_opened = 0;
    int32_t m_headersSet = 0;
    uint32_t m_frameNumber = 0;
    int32_t m_frameTime = 10000;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_fileHandle = 0;
    avi::AVISTREAMHEADER m_streamHeader{};
    avi::BITMAPINFOHEADER m_streamFormat{};
    avi::AVIMAINHEADER m_mainHeader{};
    WCHAR m_path[kMaxPathLength + 1] = {};
};
