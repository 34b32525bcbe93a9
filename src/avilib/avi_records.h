// The records that cross the AVI container library's boundary: the bodies of
// the 'avih', 'strh' and 'strf' chunks. Callers pass them by pointer; in a
// file they are little-endian and packed, exactly these sizes.
#pragma once

#include <cstdint>

// A namespace of their own: <windows.h> declares records of the same names.
namespace avi {

using FOURCC = uint32_t;

// The FOURCC of four characters in file byte order: the first is the low byte.
constexpr FOURCC MakeFourCC(const char (&text)[5]) {
    return static_cast<FOURCC>(static_cast<uint8_t>(text[0])) |
           static_cast<FOURCC>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<FOURCC>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<FOURCC>(static_cast<uint8_t>(text[3])) << 24;
}

struct AVIMAINHEADER {
    uint32_t dwMicroSecPerFrame;
    uint32_t dwMaxBytesPerSec;
    uint32_t dwPaddingGranularity;
    uint32_t dwFlags;
    uint32_t dwTotalFrames;
    uint32_t dwInitialFrames;
    uint32_t dwStreams;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t dwReserved[4];
};

struct AVISTREAMHEADER {
    FOURCC fccType;
    FOURCC fccHandler;
    uint32_t dwFlags;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwInitialFrames;
    uint32_t dwScale;
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    struct {
        int16_t left;
        int16_t top;
        int16_t right;
        int16_t bottom;
    } rcFrame;
};

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// The audio format as this library writes it: the 18 published bytes and two of padding.
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    uint8_t padding[2];
};

static_assert(sizeof(AVIMAINHEADER) == 56, "'avih' body is 56 bytes");
static_assert(sizeof(AVISTREAMHEADER) == 56, "'strh' body is 56 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "video 'strf' body is 40 bytes");
static_assert(sizeof(WAVEFORMATEX) == 20, "audio 'strf' body is 20 bytes here");

}  // namespace avi

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_TRUSTCKTYPE = 0x800;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
