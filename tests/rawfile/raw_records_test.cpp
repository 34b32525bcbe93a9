#include "rawfile/raw_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace oxelFile;

TEST(RawRecords, PreambleBytes) {
    RawFilePreamble preamble;
    preamble.size = 8;
    preamble.version = 1;
    uint8_t bytes[kPreambleSize];
    EncodePreamble(preamble, bytes);
    EXPECT_EQ((std::vector<uint8_t>{8, 0, 0, 0, 1, 0, 0, 0}),
              std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    const RawFilePreamble back = DecodePreamble(bytes);
    EXPECT_EQ(8u, back.size);
    EXPECT_EQ(1u, back.version);
}

TEST(RawRecords, ImageHeaderBytes) {
    RawImageHeader header;
    header.size = 24;
    header.version = 1;
    std::copy(kImageHeaderMagic, kImageHeaderMagic + 4, header.magic);
    header.width = 0x01020304;
    header.height = 480;
    header.bitsPerPixel = 0xA0B0C0D0;
    uint8_t bytes[kImageHeaderSize];
    EncodeImageHeader(header, bytes);
    const std::vector<uint8_t> expected = {24,   0,    0,    0,    1,    0,    0,    0,
                                           'R',  'A',  'W',  ' ',  0x04, 0x03, 0x02, 0x01,
                                           0xE0, 0x01, 0x00, 0x00, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    const RawImageHeader back = DecodeImageHeader(bytes);
    EXPECT_EQ(header.width, back.width);
    EXPECT_EQ(header.height, back.height);
    EXPECT_EQ(header.bitsPerPixel, back.bitsPerPixel);
    EXPECT_EQ(0, std::memcmp(back.magic, "RAW ", 4));
}

TEST(RawRecords, FrameHeaderBytes) {
    RawFrameHeader header;
    header.size = 48;
    header.version = 1;
    header.frameTag = 0x8877665544332211ull;
    header.reserved[0] = 0x0A;
    header.reserved[1] = 0x0B00000000000000ull;
    header.reserved[2] = 0x0C;
    header.dataSize = 307200;
    uint8_t bytes[kFrameHeaderSize];
    EncodeFrameHeader(header, bytes);
    const std::vector<uint8_t> expected = {
        48,   0,    0,    0,    1,    0,    0,    0,     // size, version
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // tag
        0x0A, 0,    0,    0,    0,    0,    0,    0,     // reserved
        0,    0,    0,    0,    0,    0,    0,    0x0B,  //
        0x0C, 0,    0,    0,    0,    0,    0,    0,     //
        0x00, 0xB0, 0x04, 0,    0,    0,    0,    0};    // data size
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    const RawFrameHeader back = DecodeFrameHeader(bytes);
    EXPECT_EQ(header.frameTag, back.frameTag);
    EXPECT_EQ(header.reserved[1], back.reserved[1]);
    EXPECT_EQ(header.dataSize, back.dataSize);
}

TEST(RawRecords, FrameSizeWrapsInThirtyTwoBits) {
    struct Case {
        uint32_t width, height, bits;
        uint64_t bytes;
    };
    for (const Case& c : {Case{640, 480, 8, 307200},
                          {1, 1, 12, 1},
                          {65536, 65536, 8, 0},
                          {1920, 1080, 8, 2073600},
                          {0, 480, 8, 0},
                          {3, 1, 1, 0},
                          {65536, 32768, 1, 268435456},
                          {0xFFFFFFFF, 1, 1, 0x1FFFFFFF}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        EXPECT_EQ(c.bytes, RawFrameSize(c.width, c.height, c.bits));
    }
}

}  // namespace
