#include "platform/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace oxel::platform;

struct Image {
    uint32_t width, height;
    std::vector<uint8_t> bgr;
    Image(uint32_t w, uint32_t h) : width(w), height(h), bgr(size_t{w} * h * 3) {
        uint32_t state = 99;
        for (uint8_t& b : bgr) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 20);
        }
    }
};

JpegProperties PropertiesFor(const Image& image, std::vector<uint8_t>& out) {
    JpegProperties p;
    EXPECT_EQ(JPEG_OK, JpegInitProperties(&p));
    p.source = image.bgr.data();
    p.sourceWidth = p.jpegWidth = image.width;
    p.sourceHeight = p.jpegHeight = image.height;
    p.output = out.data();
    p.outputCapacity = out.size();
    return p;
}

TEST(JpegEncoder, InitialisesTheRecordersSettings) {
    JpegProperties p;
    std::memset(&p, 0xCD, sizeof p);
    ASSERT_EQ(JPEG_OK, JpegInitProperties(&p));
    EXPECT_EQ(3u, p.sourceChannels);
    EXPECT_EQ(JPEG_SOURCE_BGR, p.sourceOrder);
    EXPECT_EQ(3u, p.jpegComponents);
    EXPECT_EQ(JPEG_SAMPLING_422, p.jpegSampling);
    EXPECT_EQ(nullptr, p.output);
    EXPECT_EQ(JPEG_OK, JpegReleaseProperties(&p));
    EXPECT_EQ(0, JpegSelectCodePaths());
    EXPECT_NE(JPEG_OK, JpegInitProperties(nullptr));
    EXPECT_NE(JPEG_OK, JpegReleaseProperties(nullptr));
}

TEST(JpegEncoder, RefusesPropertiesItCannotTake) {
    Image image(16, 16);
    std::vector<uint8_t> out(4096);
    struct Case {
        const char* name;
        void (*spoil)(JpegProperties&);
    };
    for (const Case& c : {
             Case{"no source", [](JpegProperties& p) { p.source = nullptr; }},
             {"no output", [](JpegProperties& p) { p.output = nullptr; }},
             {"no capacity", [](JpegProperties& p) { p.outputCapacity = 0; }},
             {"zero width", [](JpegProperties& p) { p.sourceWidth = p.jpegWidth = 0; }},
             {"scaling", [](JpegProperties& p) { p.jpegWidth = 8; }},
             {"too wide", [](JpegProperties& p) { p.sourceWidth = p.jpegWidth = 70000; }},
             {"four channels", [](JpegProperties& p) { p.sourceChannels = 4; }},
         }) {
        SCOPED_TRACE(c.name);
        JpegProperties p = PropertiesFor(image, out);
        c.spoil(p);
        EXPECT_EQ(JPEG_ERR_ARGUMENT, JpegEncodeImage(&p));
    }
    EXPECT_EQ(JPEG_ERR_ARGUMENT, JpegEncodeImage(nullptr));
}

TEST(JpegEncoder, PictureThatFitsExactlyIsKept) {
    Image image(32, 16);
    std::vector<uint8_t> roomy(64 * 1024);
    JpegProperties p = PropertiesFor(image, roomy);
    ASSERT_EQ(JPEG_OK, JpegEncodeImage(&p));
    const size_t length = p.bytesWritten;
    ASSERT_GT(length, 0u);
    roomy.resize(length);
    EXPECT_EQ(0xFF, roomy.front());
    EXPECT_EQ(0xD9, roomy.back());
    std::string picture(roomy.begin(), roomy.end());
    EXPECT_NE(std::string::npos, picture.find(kJpegEncoderIdentification));

    // The same picture into a buffer of exactly its length, and one byte less.
    for (size_t capacity : {length, length - 1}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> out(capacity + 64, 0x5A);
        JpegProperties q = PropertiesFor(image, out);
        q.outputCapacity = capacity;
        int status = JpegEncodeImage(&q);
        if (capacity == length) {
            ASSERT_EQ(JPEG_OK, status);
            EXPECT_EQ(length, q.bytesWritten);
            EXPECT_TRUE(std::equal(roomy.begin(), roomy.end(), out.begin()));
        } else {
            EXPECT_EQ(JPEG_ERR_NO_SPACE, status);
        }
        EXPECT_TRUE(
            std::all_of(out.begin() + capacity, out.end(), [](uint8_t b) { return b == 0x5A; }));
    }
}

TEST(JpegEncoder, RowPaddingIsSkipped) {
    // 10 pixels make 30 bytes a row; the padded source repeats each row's data.
    Image packed(10, 8);
    std::vector<uint8_t> padded;
    for (uint32_t y = 0; y < 8; ++y) {
        padded.insert(padded.end(), packed.bgr.begin() + y * 30, packed.bgr.begin() + (y + 1) * 30);
        padded.insert(padded.end(), {0xFF, 0x00});
    }
    std::vector<uint8_t> a(8192), b(8192);
    JpegProperties p = PropertiesFor(packed, a);
    ASSERT_EQ(JPEG_OK, JpegEncodeImage(&p));
    JpegProperties q = PropertiesFor(packed, b);
    q.source = padded.data();
    q.sourceRowPadding = 2;
    ASSERT_EQ(JPEG_OK, JpegEncodeImage(&q));
    ASSERT_EQ(p.bytesWritten, q.bytesWritten);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + p.bytesWritten, b.begin()));
}

}  // namespace
