// Layout of a raw image-sequence file: an 8-byte preamble, a 24-byte image
// header, then for each frame a 48-byte record followed by the frame's bytes.
// All fields are little-endian and the blocks follow each other unpadded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxelFile {

constexpr std::size_t kPreambleSize = 8;
constexpr uint32_t kPreambleVersion = 1;

constexpr std::size_t kImageHeaderSize = 24;
constexpr uint32_t kImageHeaderVersion = 1;
constexpr uint8_t kImageHeaderMagic[4] = {'R', 'A', 'W', ' '};

constexpr std::size_t kFrameHeaderSize = 48;
constexpr uint32_t kFrameHeaderVersion = 1;
constexpr std::size_t kFrameReservedCount = 3;

// Field offsets inside each block.
constexpr std::size_t kPreambleSizeOffset = 0;
constexpr std::size_t kPreambleVersionOffset = 4;

constexpr std::size_t kImageHeaderSizeOffset = 0;
constexpr std::size_t kImageHeaderVersionOffset = 4;
constexpr std::size_t kImageHeaderMagicOffset = 8;
constexpr std::size_t kImageHeaderWidthOffset = 12;
constexpr std::size_t kImageHeaderHeightOffset = 16;
constexpr std::size_t kImageHeaderBitsOffset = 20;

constexpr std::size_t kFrameHeaderSizeOffset = 0;
constexpr std::size_t kFrameHeaderVersionOffset = 4;
constexpr std::size_t kFrameHeaderTagOffset = 8;
constexpr std::size_t kFrameHeaderReservedOffset = 16;
constexpr std::size_t kFrameHeaderDataSizeOffset = 40;

// Frame 0's record starts right after the preamble and the image header.
constexpr uint64_t kFirstFrameOffset = kPreambleSize + kImageHeaderSize;

// The frame size is the product of width, height and bits per pixel in
// unsigned 32-bit arithmetic, in whole bytes.
constexpr unsigned kBitsPerByteShift = 3;

// A frame a writer takes has fewer bits than this, and a whole number of bytes.
constexpr uint64_t kFrameBitsLimit = uint64_t{1} << 32;

}  // namespace oxelFile
