// The three on-disk blocks of a raw sequence file, each encoded and decoded
// through one helper pair, and the frame geometry that follows from them.
#pragma once

#include <cstdint>

#include "rawfile/raw_format.h"

namespace oxelFile {

struct RawFilePreamble {
    uint32_t size = 0;
    uint32_t version = 0;
};

struct RawImageHeader {
    uint32_t size = 0;
    uint32_t version = 0;
    uint8_t magic[4] = {0, 0, 0, 0};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};

struct RawFrameHeader {
    uint32_t size = 0;
    uint32_t version = 0;
    uint64_t frameTag = 0;
    uint64_t reserved[kFrameReservedCount] = {0, 0, 0};
    uint64_t dataSize = 0;
};

void EncodePreamble(const RawFilePreamble& preamble, uint8_t* dst);
RawFilePreamble DecodePreamble(const uint8_t* src);

void EncodeImageHeader(const RawImageHeader& header, uint8_t* dst);
RawImageHeader DecodeImageHeader(const uint8_t* src);

void EncodeFrameHeader(const RawFrameHeader& header, uint8_t* dst);
RawFrameHeader DecodeFrameHeader(const uint8_t* src);

// Bytes of one frame as readers of the format have always computed them: the
// product wraps modulo 2^32 and a part byte is dropped, so files stored with
// such a geometry read as before. qvraw_SetImageInfo takes only geometries for
// which it is exact (IsWritableGeometry).
uint64_t RawFrameSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// Whether a writer may take this geometry: its frames are whole bytes and
// below kFrameBitsLimit, so RawFrameSize counts every bit of them. Any zero
// value gives frames of 0 bytes, which qualify.
bool IsWritableGeometry(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

}  // namespace oxelFile
