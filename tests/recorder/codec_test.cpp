/*
 * Checks CCodec by taking the JPEG pictures it makes apart with code that shares nothing with the
 * encoder. Gradient and Noise make B, G, R sources, and Picture runs one through a codec and keeps
 * the output cut to its size. Segments splits that output by marker for MarkerOrder and QuantTable
 * to read, while Decode takes it back to pixels through libjpeg. The frame size carries data both
 * ways: it is the output capacity before an encode and the number of bytes produced after it, so
 * it is set again before each encode.
 */
#include "recorder/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>  // jpeglib.h needs FILE first
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "qverrors.h"

namespace {

// Tables K.1 (luminance) and K.2 (chrominance) of ITU-T T.81, in row order.
constexpr uint8_t kLuminanceBase[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceBase[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps a place in the stored order to a place in row order: kZigZag[2] is 8, so the third stored
// entry is the first of the second row.
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The scaling a picture's tables must show, written out independently of the encoder.
int ScaledEntry(int base, int q) {
    // Takes q from 1 to 100; 0 would divide by zero. For a base of 16, q 25 gives scale 200 and
    // (3200 + 50) / 100 = 32, and q 75 gives scale 50 and 850 / 100 = 8. The ends need the clamp:
    // q 1 gives 800, cut to 255, and q 100 gives 0, raised to 1.
    int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    int entry = (base * scale + 50) / 100;
    return entry < 1 ? 1 : entry > 255 ? 255 : entry;
}

// Blue grows with x, green with y and red along both, so the channels differ and a mix-up of
// channels or axes shows. The smooth slopes also compress well, which keeps the pictures far below
// their raw size.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bgr(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(size_t{y} * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((x + y) * 127 / (width + height));
        }
    }
    return bgr;
}

// The fixed seed gives the same bytes in every run. Bits 16 to 23 are taken because the low bits
// of such a generator repeat after a short period.
std::vector<uint8_t> Noise(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bgr(size_t{width} * height * 3);
    uint32_t state = 12345;
    for (uint8_t& byte : bgr) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bgr;
}

// A codec set up as the recorder sets it: picture size, then the capacity.
struct Picture {
    CCodec codec;
    std::vector<uint8_t> out;
    uint32_t Encode(const std::vector<uint8_t>& source, uint32_t width, uint32_t height,
                    uint32_t capacity) {
        codec.SetImageSize(width, height);
        out.assign(capacity, 0);
        codec.SetFrameSize(capacity);
        uint32_t result = codec.Encode(source.data(), out.data());
        // The codec has by now replaced the capacity with the picture's size, so this drops the
        // unused tail; after a failed encode nothing is left.
        out.resize(codec.GetFrameSize());
        return result;
    }
};

struct Segment {
    uint8_t marker;
    std::vector<uint8_t> body;
};

// Splits a picture into its marker segments; the entropy-coded data after SOS
// becomes the body of a pseudo-segment 0x00, in which any RST marker shows.
std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg) {
    std::vector<Segment> segments;
    size_t at = 0;
    while (at + 1 < jpeg.size()) {
        // Malformed input gives an empty list instead of a partial one, so a caller comparing or
        // looking up segments fails rather than passing on half a picture.
        if (jpeg[at] != 0xFF) return {};
        uint8_t marker = jpeg[at + 1];
        at += 2;
        // The start and end markers stand alone, with no length field to read.
        if (marker == 0xD8 || marker == 0xD9) {
            segments.push_back({marker, {}});
            continue;
        }
        if (at + 2 > jpeg.size()) return {};
        // The length is big-endian and counts its own two bytes: a table segment with length 67
        // has a body of 65. Hence a length below 2 is malformed, and the body starts two bytes on.
        size_t length = size_t{jpeg[at]} << 8 | jpeg[at + 1];
        if (length < 2 || at + length > jpeg.size()) return {};
        segments.push_back({marker, {jpeg.begin() + at + 2, jpeg.begin() + at + length}});
        at += length;
        if (marker == 0xDA) {
            // Entropy-coded data has no length, so it runs up to the end marker. A data byte 0xFF
            // is followed by a stuffed 0x00 and cannot be taken for that marker. The outer loop
            // then reads the marker itself; if it is missing, the list ends without 0xD9.
            size_t end = at;
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] == 0xD9)) ++end;
            segments.push_back({0x00, {jpeg.begin() + at, jpeg.begin() + end}});
            at = end;
        }
    }
    return segments;
}

std::vector<uint8_t> MarkerOrder(const std::vector<Segment>& segments) {
    std::vector<uint8_t> order;
    for (const Segment& s : segments) order.push_back(s.marker);
    return order;
}

// The luminance or chrominance table of a picture's DQT segments, in row order.
std::vector<int> QuantTable(const std::vector<Segment>& segments, int slot) {
    for (const Segment& s : segments) {
        // The body is one byte for precision and slot, then 64 entries. With 8-bit entries the
        // precision half is 0, so the byte equals the slot. A segment holding two tables would not
        // have 65 bytes and is passed over.
        if (s.marker != 0xDB || s.body.size() != 65 || s.body[0] != slot) continue;
        std::vector<int> table(64);
        for (int i = 0; i < 64; ++i) table[kZigZag[i]] = s.body[1 + i];
        return table;
    }
    // Callers check for 64 entries before they index the result, since a table that was not found
    // comes back empty.
    return {};
}

TEST(Codec, StartsAsMotionJpegWithItsFormats) {
    CCodec codec;
    EXPECT_EQ(avi::MakeFourCC("MJPG"), codec.GetFourCC());
    EXPECT_EQ(uint32_t{CODEC_MJPEG}, codec.GetCodecType());
    EXPECT_EQ(7500u, codec.GetQuality());
    EXPECT_EQ(0u, codec.GetFlags());
    // The pointer is taken once and read again after the setters below, so the test also requires
    // that the format is updated in place.
    const avi::BITMAPINFOHEADER* format = codec.GetFormat();
    EXPECT_EQ(40u, format->biSize);
    EXPECT_EQ(1, format->biPlanes);
    EXPECT_EQ(24, format->biBitCount);
    EXPECT_EQ(avi::MakeFourCC("MJPG"), format->biCompression);
    EXPECT_EQ(40u, *codec.GetFormatSize(true));
    EXPECT_EQ(168u, *codec.GetFormatSize(false));

    codec.SetImageSize(640, 480);
    codec.SetFrameSize(1234);
    EXPECT_EQ(640, format->biWidth);
    EXPECT_EQ(480, format->biHeight);
    EXPECT_EQ(1234u, codec.GetFrameSize());
    EXPECT_EQ(1234u, format->biSizeImage);
}

TEST(Codec, SetCodecTakesOnlyRawAndMotionJpeg) {
    struct Case {
        uint32_t type;
        uint32_t codecType;
        const char* fourcc;
    };
    // Only type 0 ends as raw. The unsupported types still answer 0, and the codec is then Motion
    // JPEG, as it is when new.
    for (const Case& c : {Case{1, CODEC_MJPEG, "MJPG"},
                          {3, CODEC_MJPEG, "MJPG"},
                          {0, CODEC_RAW, "RAW "},
                          {2, CODEC_MJPEG, "MJPG"}}) {
        SCOPED_TRACE(c.type);
        CCodec codec;
        CodecInfo info{c.type, {}};
        EXPECT_EQ(0u, codec.SetCodec(&info));
        EXPECT_EQ(c.codecType, codec.GetCodecType());
        // A FourCC is built from four characters and a terminator, which is why the raw code is
        // padded with a blank.
        avi::FOURCC fourcc =
            avi::MakeFourCC({c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3], 0});
        EXPECT_EQ(fourcc, codec.GetFourCC());
        EXPECT_EQ(fourcc, codec.GetFormat()->biCompression);
    }
}

TEST(Codec, RawCopyCopiesExactlyTheFrameSize) {
    Picture p;
    CodecInfo raw{CODEC_RAW, {}};
    p.codec.SetCodec(&raw);
    std::vector<uint8_t> source = Noise(16, 16);
    // The filler differs from zero, so a copy running on past 100 bytes would most likely change
    // out[100].
    std::vector<uint8_t> out(source.size(), 0xEE);
    p.codec.SetFrameSize(100);
    ASSERT_EQ(0u, p.codec.Encode(source.data(), out.data()));
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 100, out.begin()));
    EXPECT_EQ(0xEE, out[100]);
    EXPECT_EQ(100u, p.codec.GetFrameSize());
    EXPECT_EQ(100u, p.codec.GetByteCounter());
    EXPECT_EQ(0u, p.codec.GetFlags() & CCodec::kFlagCompressed);
}

TEST(Codec, PictureThatDoesNotFitFailsWithoutWritingPastTheBuffer) {
    CCodec codec;
    codec.SetQuality(10000);
    codec.SetImageSize(16, 16);
    std::vector<uint8_t> source = Noise(16, 16);
    // This is exactly the raw size, 16 x 16 x 3. Noise at the highest quality hardly shrinks, and
    // the headers and tables come on top, so the picture cannot fit.
    constexpr size_t kCapacity = 768;
    constexpr size_t kGuard = 256;
    std::vector<uint8_t> out(kCapacity + kGuard, 0xA5);
    codec.SetFrameSize(kCapacity);
    EXPECT_EQ(QV_ERR_COMPRESS, codec.Encode(source.data(), out.data()));
    EXPECT_EQ(0u, codec.GetFrameSize());
    // The failed encode still leaves the compressed flag set, while the frame size and byte
    // counter stay at 0.
    EXPECT_EQ(CCodec::kFlagCompressed, codec.GetFlags() & CCodec::kFlagCompressed);
    EXPECT_EQ(0u, codec.GetByteCounter());
    for (size_t i = kCapacity; i < out.size(); ++i) ASSERT_EQ(0xA5, out[i]) << "byte " << i;
}

TEST(Codec, QualityScalesTheExampleTables) {
    // Stored quality is quality x 100, truncated; only its low 32 bits count.
    struct Case {
        uint64_t stored;
        int q;
        int entryOf16;
    };
    // The stored values 7599 and 2^32 + 7500 both have to act as 75: the first loses its fraction
    // in the division by 100, the second its high half.
    for (const Case& c : {Case{100, 1, 255},
                          {2500, 25, 32},
                          {5000, 50, 16},
                          {7500, 75, 8},
                          {7599, 75, 8},
                          {10000, 100, 1},
                          {(uint64_t{1} << 32) + 7500, 75, 8}}) {
        SCOPED_TRACE(c.stored);
        Picture p;
        p.codec.SetQuality(c.stored);
        // Headers and tables take the same room however small the picture is, so 4096 bytes are
        // added to the raw size.
        ASSERT_EQ(0u, p.Encode(Gradient(32, 16), 32, 16, 32 * 16 * 3 + 4096));
        std::vector<Segment> segments = Segments(p.out);
        std::vector<int> luminance = QuantTable(segments, 0);
        std::vector<int> chrominance = QuantTable(segments, 1);
        ASSERT_EQ(64u, luminance.size());
        ASSERT_EQ(64u, chrominance.size());
        EXPECT_EQ(c.entryOf16, luminance[0]);  // K.1 starts with 16
        for (int i = 0; i < 64; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ScaledEntry(kLuminanceBase[i], c.q), luminance[i]);
            EXPECT_EQ(ScaledEntry(kChrominanceBase[i], c.q), chrominance[i]);
        }
    }
}

TEST(Codec, PictureIsBaselineJfifWithItsSegmentsInOrder) {
    Picture p;
    ASSERT_EQ(0u, p.Encode(Gradient(64, 32), 64, 32, 64 * 32 * 3));
    EXPECT_EQ(p.out.size(), p.codec.GetByteCounter());
    std::vector<Segment> segments = Segments(p.out);
    const std::vector<uint8_t> expected = {0xD8, 0xE0, 0xFE, 0xDB, 0xDB,
                                           0xC4, 0xC0, 0xDA, 0x00, 0xD9};
    // This has to stop the test on a mismatch, because the checks below pick segments by their
    // position.
    ASSERT_EQ(expected, MarkerOrder(segments));

    const std::vector<uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(jfif, segments[1].body);  // version 1.01, units 0, density 1 x 1, no thumbnail
    EXPECT_FALSE(segments[2].body.empty());

    // All four example tables in one DHT: DC 0, AC 0, DC 1, AC 1.
    const std::vector<uint8_t>& dht = segments[5].body;
    std::vector<uint8_t> classes;
    // Each table is a class and slot byte, 16 counts of codes by length, then as many symbols as
    // the counts add up to. A DC table with 12 symbols therefore takes 29 bytes. The high half of
    // the first byte is 0 for DC and 1 for AC.
    for (size_t at = 0; at + 17 <= dht.size();) {
        classes.push_back(dht[at]);
        size_t symbols = 0;
        for (int i = 1; i <= 16; ++i) symbols += dht[at + i];
        at += 17 + symbols;
    }
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x10, 0x01, 0x11}), classes);

    // SOF0: 8 bits, height, width, Y 2 x 1 with table 0, Cb and Cr 1 x 1 with table 1.
    const std::vector<uint8_t> sof = {8, 0, 32, 0, 64, 3, 0, 0x21, 0, 1, 0x11, 1, 2, 0x11, 1};
    EXPECT_EQ(sof, segments[6].body);
    // Each component names its DC table in the high half and its AC table in the low half. The
    // closing 0, 63, 0 means one scan with all coefficients at full precision, as baseline
    // requires.
    const std::vector<uint8_t> sos = {3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0};
    EXPECT_EQ(sos, segments[7].body);

    const std::vector<uint8_t>& data = segments[8].body;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        // Inside the scan 0xFF may only be a stuffed data byte, so a restart marker would fail
        // here.
        if (data[i] == 0xFF) {
            ASSERT_EQ(0x00, data[i + 1]) << "marker inside the scan at " << i;
        }
    }
}

// Decodes with libjpeg into B, G, R rows.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, uint32_t& width, uint32_t& height) {
    jpeg_decompress_struct decompress{};
    jpeg_error_mgr errors{};
    // The standard handler ends the process on a fatal error, so callers decode only after the
    // encode has answered 0.
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&decompress, TRUE);
    // Reading the header sets a default colour space, so the choice comes after it and before
    // decompression starts. This order matches the source's bytes.
    decompress.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&decompress);
    width = decompress.output_width;
    height = decompress.output_height;
    std::vector<uint8_t> pixels(size_t{width} * height * 3);
    while (decompress.output_scanline < height) {
        // Reading advances output_scanline, so the row address is worked out anew for each line.
        JSAMPROW row = &pixels[size_t{decompress.output_scanline} * width * 3];
        jpeg_read_scanlines(&decompress, &row, 1);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    return pixels;
}

TEST(Codec, PictureDecodesCloseToItsSource) {
    Picture p;
    p.codec.SetQuality(9000);
    std::vector<uint8_t> source = Gradient(128, 64);
    ASSERT_EQ(0u, p.Encode(source, 128, 64, 128 * 64 * 3));
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> decoded = Decode(p.out, width, height);
    ASSERT_EQ(128u, width);
    ASSERT_EQ(64u, height);
    // Channel order matters: a swap of blue and red would be far off here.
    long total = 0;
    // The average catches a general drift and the worst value a single bad spot. With blue and red
    // swapped, the pixel at x 127, y 0 would compare 253 with 84, a difference of 169.
    int worst = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        int difference = std::abs(int{source[i]} - int{decoded[i]});
        total += difference;
        worst = std::max(worst, difference);
    }
    EXPECT_LT(static_cast<double>(total) / source.size(), 2.0);
    EXPECT_LT(worst, 24);
}

TEST(Codec, RecordersEncodeOnTheirOwnThreadsWhileTheQualityChanges) {
    std::vector<uint8_t> source = Gradient(64, 64);
    std::vector<std::thread> workers;
    CCodec codecs[3];
    std::atomic<bool> failed{false};
    for (CCodec& codec : codecs) {
        workers.emplace_back([&codec, &source, &failed] {
            std::vector<uint8_t> out(source.size());
            codec.SetImageSize(64, 64);
            for (int frame = 0; frame < 40; ++frame) {
                // The previous encode left its picture size here; without the reset the next frame
                // would have only that much room.
                codec.SetFrameSize(static_cast<uint32_t>(out.size()));
                if (codec.Encode(source.data(), out.data()) != 0) failed = true;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // The quality is changed from this thread while the workers encode with the same codecs,
        // which must not make an encode fail. The values run from 100 to 9950, then start again at
        // 100.
        for (CCodec& codec : codecs) codec.SetQuality(100 + (i * 50) % 9900);
    }
    for (std::thread& t : workers) t.join();
    EXPECT_FALSE(failed.load());
}

}  // namespace
