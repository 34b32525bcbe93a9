// The baseline of the JPEG benchmarks: one picture straight on libjpeg-turbo
// with the codec's settings (B, G, R source, YCbCr 4:2:2, the example tables;
// quality 75 unless given) into memory.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE first
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

inline void EncodeBareJpeg(const uint8_t* frame, unsigned width, unsigned height,
                           std::vector<uint8_t>& out, int quality = 75) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = width;
    compress.image_height = height;
    compress.input_components = 3;
    compress.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, quality, TRUE);
    compress.comp_info[0].h_samp_factor = 2;
    compress.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(&frame[size_t{compress.next_scanline} * width * 3]);
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    if (buffer != out.data()) std::free(buffer);  // grown beyond the buffer
    jpeg_destroy_compress(&compress);
}
