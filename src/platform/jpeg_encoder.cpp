#include "platform/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>
#include <utility>

#include <jpeglib.h>

#include "platform/test_seam.h"

namespace oxel::platform {

const char kJpegEncoderIdentification[] = "oxel_tools JPEG encoder (libjpeg-turbo)";

namespace {

constexpr uint32_t kMaxDimension = JPEG_MAX_DIMENSION;
constexpr int kMarkerDqt = 0xDB;
constexpr int kMarkerDht = 0xC4;

// Where libjpeg writes: the caller's buffer, then a few spare bytes. libjpeg
// asks for more room as soon as the last free byte is used, even when nothing
// follows, so a picture that fills the buffer exactly lands its last request
// in the spare bytes without writing there; a byte written there means the
// picture did not fit.
struct Destination {
    jpeg_destination_mgr manager;
    uint8_t* buffer;
    size_t capacity;
    uint8_t spare[16];
    bool usingSpare;
    bool overflowed;
};

// Everything one encode needs, in one block of memory: longjmp leaves no
// value behind in a register that is read afterwards.
struct Encode {
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    std::jmp_buf failed;
    Destination destination;
};

Encode* EncodeOf(j_common_ptr common) {
    // The error manager's client data leads back to the encode it belongs to.
    return static_cast<Encode*>(common->client_data);
}

void FailEncode(j_common_ptr common) { std::longjmp(EncodeOf(common)->failed, 1); }

void IgnoreMessage(j_common_ptr) {}

void StartDestination(j_compress_ptr compress) {
    Destination& d = EncodeOf(reinterpret_cast<j_common_ptr>(compress))->destination;
    d.manager.next_output_byte = d.buffer;
    d.manager.free_in_buffer = d.capacity;
}

boolean GrowDestination(j_compress_ptr compress) {
    Destination& d = EncodeOf(reinterpret_cast<j_common_ptr>(compress))->destination;
    if (d.usingSpare) {
        d.overflowed = true;
        compress->err->error_exit(reinterpret_cast<j_common_ptr>(compress));
    }
    d.usingSpare = true;
    d.manager.next_output_byte = d.spare;
    d.manager.free_in_buffer = sizeof d.spare;
    return TRUE;
}

void EndDestination(j_compress_ptr compress) {
    Destination& d = EncodeOf(reinterpret_cast<j_common_ptr>(compress))->destination;
    if (d.usingSpare && d.manager.free_in_buffer != sizeof d.spare) d.overflowed = true;
}

size_t BytesWritten(const Destination& d) {
    return d.usingSpare ? d.capacity : d.capacity - d.manager.free_in_buffer;
}

// The order in which a block's 64 coefficients are stored in a DQT segment.
constexpr uint8_t kZigZag[DCTSIZE2] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Writes each quantisation table as a segment of its own, then all four
// Huffman tables in one segment, ahead of the frame header, and marks them
// sent so that libjpeg does not repeat them.
void WriteTables(jpeg_compress_struct* compress) {
    for (int slot = 0; slot < 2; ++slot) {
        JQUANT_TBL* table = compress->quant_tbl_ptrs[slot];
        JOCTET segment[1 + DCTSIZE2];
        segment[0] = static_cast<JOCTET>(slot);  // 8-bit entries
        for (int i = 0; i < DCTSIZE2; ++i) {
            segment[1 + i] = static_cast<JOCTET>(table->quantval[kZigZag[i]]);
        }
        jpeg_write_marker(compress, kMarkerDqt, segment, sizeof segment);
        table->sent_table = TRUE;
    }
    JOCTET segment[4 * (1 + 16 + 256)];
    unsigned length = 0;
    auto append = [&](JHUFF_TBL* table, int tableClass, int slot) {
        segment[length++] = static_cast<JOCTET>(tableClass << 4 | slot);
        unsigned symbols = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            segment[length++] = table->bits[bits];
            symbols += table->bits[bits];
        }
        std::memcpy(segment + length, table->huffval, symbols);
        length += symbols;
        table->sent_table = TRUE;
    };
    for (int slot = 0; slot < 2; ++slot) {
        append(compress->dc_huff_tbl_ptrs[slot], 0, slot);
        append(compress->ac_huff_tbl_ptrs[slot], 1, slot);
    }
    jpeg_write_marker(compress, kMarkerDht, segment, length);
}

void SetPictureParameters(jpeg_compress_struct* compress, const JpegProperties& p) {
    compress->image_width = p.jpegWidth;
    compress->image_height = p.jpegHeight;
    compress->input_components = 3;
    compress->in_color_space = p.sourceOrder == JPEG_SOURCE_RGB ? JCS_EXT_RGB : JCS_EXT_BGR;
    jpeg_set_defaults(compress);
    jpeg_set_colorspace(compress, JCS_YCbCr);
    int quality = p.quality < 1 ? 1 : p.quality > 100 ? 100 : p.quality;
    jpeg_set_quality(compress, quality, TRUE);
    compress->optimize_coding = FALSE;  // the example Huffman tables
    compress->restart_interval = 0;
    compress->restart_in_rows = 0;
    compress->write_JFIF_header = TRUE;
    compress->JFIF_major_version = 1;
    compress->JFIF_minor_version = 1;
    compress->density_unit = 0;
    compress->X_density = 1;
    compress->Y_density = 1;
    for (int c = 0; c < 3; ++c) {
        jpeg_component_info& component = compress->comp_info[c];
        component.component_id = c;
        bool luminance = c == 0;
        component.h_samp_factor = luminance && p.jpegSampling == JPEG_SAMPLING_422 ? 2 : 1;
        component.v_samp_factor = 1;
        component.quant_tbl_no = luminance ? 0 : 1;
        component.dc_tbl_no = luminance ? 0 : 1;
        component.ac_tbl_no = luminance ? 0 : 1;
    }
}

void WriteRows(jpeg_compress_struct* compress, const JpegProperties& p) {
    const size_t stride = static_cast<size_t>(p.sourceWidth) * 3 + p.sourceRowPadding;
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW rows[kBatch];
    while (compress->next_scanline < compress->image_height) {
        JDIMENSION count = compress->image_height - compress->next_scanline;
        if (count > kBatch) count = kBatch;
        if (p.awaitRows != nullptr) p.awaitRows(p.awaitContext, compress->next_scanline + count);
        for (JDIMENSION i = 0; i < count; ++i) {
            // libjpeg only reads the rows, though its row type is not const.
            rows[i] = const_cast<JSAMPROW>(p.source + (compress->next_scanline + i) * stride);
        }
        jpeg_write_scanlines(compress, rows, count);
    }
}

// The one place that enters libjpeg. No C++ object lives in this frame, so the
// longjmp of an error skips no destructor; libjpeg's memory is released by
// jpeg_destroy_compress on every path.
int EncodeWithLibjpeg(const JpegProperties& p, size_t* written) {
    Encode encode;
    std::memset(&encode, 0, sizeof encode);
    encode.compress.err = jpeg_std_error(&encode.errors);
    encode.errors.error_exit = FailEncode;
    encode.errors.output_message = IgnoreMessage;
    encode.compress.client_data = &encode;
    encode.destination.buffer = p.output;
    encode.destination.capacity = p.outputCapacity;
    encode.destination.manager.init_destination = StartDestination;
    encode.destination.manager.empty_output_buffer = GrowDestination;
    encode.destination.manager.term_destination = EndDestination;

    if (setjmp(encode.failed) != 0) {
        jpeg_destroy_compress(&encode.compress);
        return encode.destination.overflowed ? JPEG_ERR_NO_SPACE : JPEG_ERR_ENCODER;
    }
    jpeg_create_compress(&encode.compress);
    encode.compress.dest = &encode.destination.manager;
    SetPictureParameters(&encode.compress, p);
    jpeg_start_compress(&encode.compress, TRUE);
    jpeg_write_marker(&encode.compress, JPEG_COM,
                      reinterpret_cast<const JOCTET*>(kJpegEncoderIdentification),
                      sizeof kJpegEncoderIdentification - 1);
    WriteTables(&encode.compress);
    WriteRows(&encode.compress, p);
    jpeg_finish_compress(&encode.compress);
    jpeg_destroy_compress(&encode.compress);
    if (encode.destination.overflowed) return JPEG_ERR_NO_SPACE;
    *written = BytesWritten(encode.destination);
    return JPEG_OK;
}

bool Acceptable(const JpegProperties& p) {
    return p.source != nullptr && p.output != nullptr && p.outputCapacity > 0 &&
           p.sourceChannels == 3 && p.jpegComponents == 3 && p.sourceWidth == p.jpegWidth &&
           p.sourceHeight == p.jpegHeight && p.jpegWidth > 0 && p.jpegHeight > 0 &&
           p.jpegWidth <= kMaxDimension && p.jpegHeight <= kMaxDimension &&
           (p.sourceOrder == JPEG_SOURCE_BGR || p.sourceOrder == JPEG_SOURCE_RGB) &&
           (p.jpegSampling == JPEG_SAMPLING_422 || p.jpegSampling == JPEG_SAMPLING_444);
}

}  // namespace

int JpegInitProperties(JpegProperties* properties) {
    if (properties == nullptr) return JPEG_ERR_ARGUMENT;
    *properties = JpegProperties{};
    properties->sourceChannels = 3;
    properties->sourceOrder = JPEG_SOURCE_BGR;
    properties->jpegComponents = 3;
    properties->jpegSampling = JPEG_SAMPLING_422;
    properties->quality = 75;
    return JPEG_OK;
}

void SetJpegEncodeHookForTesting(JpegEncodeHook hook) {
    TestSeam<JpegEncodeHook>::Instance().Set(std::move(hook));
}

int JpegEncodeImage(JpegProperties* properties) {
    if (properties == nullptr) return JPEG_ERR_ARGUMENT;
    if (auto hook = TestSeam<JpegEncodeHook>::Instance().Get()) (*hook)(*properties);
    if (!Acceptable(*properties)) return JPEG_ERR_ARGUMENT;
    size_t written = 0;
    int status = EncodeWithLibjpeg(*properties, &written);
    if (status == JPEG_OK) properties->bytesWritten = written;
    return status;
}

int JpegReleaseProperties(JpegProperties* properties) {
    // The record owns nothing; the buffers are the caller's.
    return properties == nullptr ? JPEG_ERR_ARGUMENT : JPEG_OK;
}

int JpegSelectCodePaths() { return 0; }

}  // namespace oxel::platform
