/*
 * Converts the three on-disk blocks between structs and bytes and works out how many bytes a frame
 * takes. Each encoder shares its offset constants with the matching decoder, so both directions
 * agree on the layout. The decoders check nothing: COxelFile compares the size and version of
 * image and frame headers after decoding them.
 */
#include "rawfile/raw_records.h"

#include <cstring>

#include "platform/coding.h"

namespace oxelFile {

using oxel::DecodeFixed32;
using oxel::DecodeFixed64;
using oxel::EncodeFixed32;
using oxel::EncodeFixed64;

// dst needs room for kPreambleSize bytes. Going field by field keeps struct padding out of the
// file.
void EncodePreamble(const RawFilePreamble& preamble, uint8_t* dst) {
    EncodeFixed32(dst + kPreambleSizeOffset, preamble.size);
    EncodeFixed32(dst + kPreambleVersionOffset, preamble.version);
}

RawFilePreamble DecodePreamble(const uint8_t* src) {
    RawFilePreamble preamble;
    preamble.size = DecodeFixed32(src + kPreambleSizeOffset);
    preamble.version = DecodeFixed32(src + kPreambleVersionOffset);
    return preamble;
}

void EncodeImageHeader(const RawImageHeader& header, uint8_t* dst) {
    EncodeFixed32(dst + kImageHeaderSizeOffset, header.size);
    EncodeFixed32(dst + kImageHeaderVersionOffset, header.version);
    std::memcpy(dst + kImageHeaderMagicOffset, header.magic, sizeof header.magic);
    EncodeFixed32(dst + kImageHeaderWidthOffset, header.width);
    EncodeFixed32(dst + kImageHeaderHeightOffset, header.height);
    EncodeFixed32(dst + kImageHeaderBitsOffset, header.bitsPerPixel);
}

RawImageHeader DecodeImageHeader(const uint8_t* src) {
    RawImageHeader header;
    header.size = DecodeFixed32(src + kImageHeaderSizeOffset);
    header.version = DecodeFixed32(src + kImageHeaderVersionOffset);
    std::memcpy(header.magic, src + kImageHeaderMagicOffset, sizeof header.magic);
    header.width = DecodeFixed32(src + kImageHeaderWidthOffset);
    header.height = DecodeFixed32(src + kImageHeaderHeightOffset);
    header.bitsPerPixel = DecodeFixed32(src + kImageHeaderBitsOffset);
    return header;
}

void EncodeFrameHeader(const RawFrameHeader& header, uint8_t* dst) {
    EncodeFixed32(dst + kFrameHeaderSizeOffset, header.size);
    EncodeFixed32(dst + kFrameHeaderVersionOffset, header.version);
    EncodeFixed64(dst + kFrameHeaderTagOffset, header.frameTag);
    for (std::size_t i = 0; i < kFrameReservedCount; ++i) {
        // The values land at 16, 24 and 32, ending where dataSize begins at 40.
        EncodeFixed64(dst + kFrameHeaderReservedOffset + 8 * i, header.reserved[i]);
    }
    EncodeFixed64(dst + kFrameHeaderDataSizeOffset, header.dataSize);
}

RawFrameHeader DecodeFrameHeader(const uint8_t* src) {
    RawFrameHeader header;
    header.size = DecodeFixed32(src + kFrameHeaderSizeOffset);
    header.version = DecodeFixed32(src + kFrameHeaderVersionOffset);
    header.frameTag = DecodeFixed64(src + kFrameHeaderTagOffset);
    for (std::size_t i = 0; i < kFrameReservedCount; ++i) {
        header.reserved[i] = DecodeFixed64(src + kFrameHeaderReservedOffset + 8 * i);
    }
    header.dataSize = DecodeFixed64(src + kFrameHeaderDataSizeOffset);
    return header;
}

uint64_t RawFrameSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    // 640 x 480 at 24 bits is 7372800 bits, so 921600 bytes; 65536 x 65536 at 1 bit wraps to 0.
    const uint32_t bits = width * height * bitsPerPixel;
    return bits >> kBitsPerByteShift;
}

bool IsWritableGeometry(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    const uint64_t pixels = uint64_t{width} * height;  // exact: two 32-bit factors
    if (pixels == 0 || bitsPerPixel == 0) return true;
    // Dividing the limit avoids overflowing the product. 16384 x 8192 is 134217728 pixels; at 32
    // bits only 134217727 fit, so it is refused.
    if (pixels > (kFrameBitsLimit - 1) / bitsPerPixel) return false;
    // 5 pixels of 12 bits make 60 bits and fail; 10 make 120 bits, 15 whole bytes, and pass.
    return (pixels * bitsPerPixel) % 8 == 0;
}

}  // namespace oxelFile
