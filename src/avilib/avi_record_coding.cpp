/*
 * Converts AVI headers, video and audio formats and index entries between structs and their fixed
 * little-endian file layout. Each Encode function puts fields at fixed byte offsets and its Decode
 * partner reads the same ones, so the two must change together. Neither checks a pointer or a
 * length: the caller supplies the record's full size, 56 bytes for either header, 40 for video, 20
 * for audio and 16 for an index entry. Values pass through unjudged.
 */
#include "avilib/avi_record_coding.h"

#include "platform/coding.h"

namespace avi {

using oxel::DecodeFixed16;
using oxel::DecodeFixed32;
using oxel::EncodeFixed16;
using oxel::EncodeFixed32;

// The array order is the file order, so the loop needs no offsets: fourteen values of 4 bytes fill
// all 56. A field moved in this list moves in the file and must move in DecodeMainHeader too.
void EncodeMainHeader(uint8_t* dst, const avi::AVIMAINHEADER& h) {
    const uint32_t fields[] = {h.dwMicroSecPerFrame,
                               h.dwMaxBytesPerSec,
                               h.dwPaddingGranularity,
                               h.dwFlags,
                               h.dwTotalFrames,
                               h.dwInitialFrames,
                               h.dwStreams,
                               h.dwSuggestedBufferSize,
                               h.dwWidth,
                               h.dwHeight,
                               h.dwReserved[0],
                               h.dwReserved[1],
                               h.dwReserved[2],
                               h.dwReserved[3]};
    for (uint32_t value : fields) {
        EncodeFixed32(dst, value);
        dst += 4;
    }
}

avi::AVIMAINHEADER DecodeMainHeader(const uint8_t* src) {
    avi::AVIMAINHEADER h;
    // Pointers in the encoder's order let one loop fill the record, which starts out
    // uninitialised; a field left out here would come back as garbage.
    uint32_t* fields[] = {&h.dwMicroSecPerFrame,
                          &h.dwMaxBytesPerSec,
                          &h.dwPaddingGranularity,
                          &h.dwFlags,
                          &h.dwTotalFrames,
                          &h.dwInitialFrames,
                          &h.dwStreams,
                          &h.dwSuggestedBufferSize,
                          &h.dwWidth,
                          &h.dwHeight,
                          &h.dwReserved[0],
                          &h.dwReserved[1],
                          &h.dwReserved[2],
                          &h.dwReserved[3]};
    for (uint32_t* field : fields) {
        *field = DecodeFixed32(src);
        src += 4;
    }
    return h;
}

// Offsets are written out because 16-bit and 32-bit fields mix: wPriority takes bytes 12 and 13,
// wLanguage 14 and 15, and the next 32-bit field starts at 16. The four rectangle sides end the
// record at byte 56.
void EncodeStreamHeader(uint8_t* dst, const avi::AVISTREAMHEADER& h) {
    EncodeFixed32(dst + 0, h.fccType);
    EncodeFixed32(dst + 4, h.fccHandler);
    EncodeFixed32(dst + 8, h.dwFlags);
    EncodeFixed16(dst + 12, h.wPriority);
    EncodeFixed16(dst + 14, h.wLanguage);
    EncodeFixed32(dst + 16, h.dwInitialFrames);
    EncodeFixed32(dst + 20, h.dwScale);
    EncodeFixed32(dst + 24, h.dwRate);
    EncodeFixed32(dst + 28, h.dwStart);
    EncodeFixed32(dst + 32, h.dwLength);
    EncodeFixed32(dst + 36, h.dwSuggestedBufferSize);
    EncodeFixed32(dst + 40, h.dwQuality);
    EncodeFixed32(dst + 44, h.dwSampleSize);
    // The sides are signed; the cast keeps their bit pattern, so -2 is stored as 0xFFFE, the bytes
    // FE FF.
    EncodeFixed16(dst + 48, static_cast<uint16_t>(h.rcFrame.left));
    EncodeFixed16(dst + 50, static_cast<uint16_t>(h.rcFrame.top));
    EncodeFixed16(dst + 52, static_cast<uint16_t>(h.rcFrame.right));
    EncodeFixed16(dst + 54, static_cast<uint16_t>(h.rcFrame.bottom));
}

avi::AVISTREAMHEADER DecodeStreamHeader(const uint8_t* src) {
    avi::AVISTREAMHEADER h;
    h.fccType = DecodeFixed32(src + 0);
    h.fccHandler = DecodeFixed32(src + 4);
    h.dwFlags = DecodeFixed32(src + 8);
    h.wPriority = DecodeFixed16(src + 12);
    h.wLanguage = DecodeFixed16(src + 14);
    h.dwInitialFrames = DecodeFixed32(src + 16);
    h.dwScale = DecodeFixed32(src + 20);
    h.dwRate = DecodeFixed32(src + 24);
    h.dwStart = DecodeFixed32(src + 28);
    h.dwLength = DecodeFixed32(src + 32);
    h.dwSuggestedBufferSize = DecodeFixed32(src + 36);
    h.dwQuality = DecodeFixed32(src + 40);
    h.dwSampleSize = DecodeFixed32(src + 44);
    // Read back through int16_t to regain the sign: 0xFFFE becomes -2 again, not 65534.
    h.rcFrame.left = static_cast<int16_t>(DecodeFixed16(src + 48));
    h.rcFrame.top = static_cast<int16_t>(DecodeFixed16(src + 50));
    h.rcFrame.right = static_cast<int16_t>(DecodeFixed16(src + 52));
    h.rcFrame.bottom = static_cast<int16_t>(DecodeFixed16(src + 54));
    return h;
}

// biSize is stored as the caller set it, not worked out from the 40 bytes written.
void EncodeVideoFormat(uint8_t* dst, const avi::BITMAPINFOHEADER& f) {
    EncodeFixed32(dst + 0, f.biSize);
    EncodeFixed32(dst + 4, static_cast<uint32_t>(f.biWidth));
    EncodeFixed32(dst + 8, static_cast<uint32_t>(f.biHeight));
    EncodeFixed16(dst + 12, f.biPlanes);
    EncodeFixed16(dst + 14, f.biBitCount);
    EncodeFixed32(dst + 16, f.biCompression);
    EncodeFixed32(dst + 20, f.biSizeImage);
    EncodeFixed32(dst + 24, static_cast<uint32_t>(f.biXPelsPerMeter));
    EncodeFixed32(dst + 28, static_cast<uint32_t>(f.biYPelsPerMeter));
    EncodeFixed32(dst + 32, f.biClrUsed);
    EncodeFixed32(dst + 36, f.biClrImportant);
}

avi::BITMAPINFOHEADER DecodeVideoFormat(const uint8_t* src) {
    avi::BITMAPINFOHEADER f;
    f.biSize = DecodeFixed32(src + 0);
    // Width, height and resolution are signed. A height of -480, which marks a top-down picture,
    // is stored as 0xFFFFFE20 and must come back negative.
    f.biWidth = static_cast<int32_t>(DecodeFixed32(src + 4));
    f.biHeight = static_cast<int32_t>(DecodeFixed32(src + 8));
    f.biPlanes = DecodeFixed16(src + 12);
    f.biBitCount = DecodeFixed16(src + 14);
    f.biCompression = DecodeFixed32(src + 16);
    f.biSizeImage = DecodeFixed32(src + 20);
    f.biXPelsPerMeter = static_cast<int32_t>(DecodeFixed32(src + 24));
    f.biYPelsPerMeter = static_cast<int32_t>(DecodeFixed32(src + 28));
    f.biClrUsed = DecodeFixed32(src + 32);
    f.biClrImportant = DecodeFixed32(src + 36);
    return f;
}

void EncodeAudioFormat(uint8_t* dst, const avi::WAVEFORMATEX& f) {
    EncodeFixed16(dst + 0, f.wFormatTag);
    EncodeFixed16(dst + 2, f.nChannels);
    EncodeFixed32(dst + 4, f.nSamplesPerSec);
    EncodeFixed32(dst + 8, f.nAvgBytesPerSec);
    EncodeFixed16(dst + 12, f.nBlockAlign);
    EncodeFixed16(dst + 14, f.wBitsPerSample);
    EncodeFixed16(dst + 16, f.cbSize);
    // Bytes 18 and 19 are copied too, so a format keeps all 20 bytes through a read and a write.
    dst[18] = f.padding[0];
    dst[19] = f.padding[1];
}

// Reads 20 bytes even when cbSize is 0, so a source holding only the 18 published bytes is too
// short for it.
avi::WAVEFORMATEX DecodeAudioFormat(const uint8_t* src) {
    avi::WAVEFORMATEX f;
    f.wFormatTag = DecodeFixed16(src + 0);
    f.nChannels = DecodeFixed16(src + 2);
    f.nSamplesPerSec = DecodeFixed32(src + 4);
    f.nAvgBytesPerSec = DecodeFixed32(src + 8);
    f.nBlockAlign = DecodeFixed16(src + 12);
    f.wBitsPerSample = DecodeFixed16(src + 14);
    f.cbSize = DecodeFixed16(src + 16);
    f.padding[0] = src[18];
    f.padding[1] = src[19];
    return f;
}

void EncodeIndexEntry(uint8_t* dst, const AVIINDEXENTRY& e) {
    EncodeFixed32(dst + 0, e.ckid);
    EncodeFixed32(dst + 4, e.dwFlags);
    EncodeFixed32(dst + 8, e.dwChunkOffset);
    EncodeFixed32(dst + 12, e.dwChunkLength);
}

AVIINDEXENTRY DecodeIndexEntry(const uint8_t* src) {
    // The braces fill the members by position: id, flags, offset, length. Reordering AVIINDEXENTRY
    // would silently swap values here, though not in the encoder, which names them.
    return AVIINDEXENTRY{DecodeFixed32(src + 0), DecodeFixed32(src + 4), DecodeFixed32(src + 8),
                         DecodeFixed32(src + 12)};
}

}  // namespace avi
