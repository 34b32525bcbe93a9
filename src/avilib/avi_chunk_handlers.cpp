/*
 * Decodes, edits and writes the header chunks of an AVI file, and writes or steps over its stream
 * data. Accepts tells by id and enclosing list whether a handler fits a chunk; getters then decode
 * the chunk's bytes into a struct and setters encode a struct back into them. The state they share
 * is the chunk's data and size, so an edit reaches the file only when the chunk is serialized
 * afterwards.
 */
#include "avilib/avi_chunk_handlers.h"

#include <cstdio>
#include <cstring>

#include "avilib/avi_record_coding.h"
#include "avilib/descriptor_file.h"
#include "avilib/riff_chunk.h"
#include "avilib/riff_format.h"

namespace {

// The id alone is not enough: the same four characters in another list or RIFF form are refused.
bool InAviList(const RIFFchunk& chunk, avi::FOURCC ckid, avi::FOURCC list) {
    return chunk.ckid == ckid && chunk.formType == riff::kFormAvi && chunk.listType == list;
}

// The data-present test: a buffer holding at least the record.
uint8_t* RecordData(RIFFchunk& chunk, uint32_t recordSize) {
    // A longer chunk passes and its extra bytes are ignored. A shorter one is refused, because the
    // decoders get only a pointer and could not notice the end.
    if (chunk.data == nullptr || chunk.cksize < recordSize) return nullptr;
    return chunk.data;
}

// Makes the data exactly the record's size; its bytes are the caller's to fill.
uint8_t* MakeRecord(RIFFchunk& chunk, uint32_t recordSize) {
    if (!chunk.ResizeData(recordSize)) return nullptr;
    return RecordData(chunk, recordSize);
}

}  // namespace

uint32_t RIFFheaderDataHandler::Serialize(RIFFchunk& chunk, CFile64& file, bool write) {
    return SerializeData(chunk, file, write, chunk.cksize);
}

// ---------------------------------------------------------------- 'avih'

void RIFFavihHandler::Dump(RIFFchunk& /*chunk*/) {}

bool RIFFavihHandler::Accepts(RIFFchunk& chunk) {
    return InAviList(chunk, riff::kAvih, riff::kHdrl);
}

uint8_t* RIFFavihHandler::HeaderData(RIFFchunk& chunk) {
    return RecordData(chunk, riff::kMainHeaderSize);
}

// On false, out is left as it was, so the result must be tested before the struct is used.
bool RIFFavihHandler::GetHeader(RIFFchunk& chunk, avi::AVIMAINHEADER* out) {
    const uint8_t* data = HeaderData(chunk);
    if (data == nullptr) return false;
    *out = avi::DecodeMainHeader(data);
    return true;
}

bool RIFFavihHandler::SetHeader(RIFFchunk& chunk, const avi::AVIMAINHEADER* in) {
    uint8_t* data = MakeRecord(chunk, riff::kMainHeaderSize);
    if (data == nullptr) return false;
    avi::EncodeMainHeader(data, *in);
    return true;
}

// Decodes the whole record, changes one field and encodes it over the same bytes. The chunk is not
// resized, so bytes behind the record stay, whereas SetHeader sizes the chunk to the record alone.
// Fails while no full record is present.
bool RIFFavihHandler::SetTotalFrames(RIFFchunk& chunk, uint32_t value) {
    avi::AVIMAINHEADER header;
    if (!GetHeader(chunk, &header)) return false;
    header.dwTotalFrames = value;
    avi::EncodeMainHeader(chunk.data, header);
    return true;
}

bool RIFFavihHandler::SetSuggestedBufferSize(RIFFchunk& chunk, uint32_t value) {
    avi::AVIMAINHEADER header;
    if (!GetHeader(chunk, &header)) return false;
    header.dwSuggestedBufferSize = value;
    avi::EncodeMainHeader(chunk.data, header);
    return true;
}

// The flags declare that the file carries an index, so a file with these defaults has to be given
// one. More than one stream needs a higher dwStreams.
void RIFFavihHandler::DefaultMainHeader(avi::AVIMAINHEADER* out) {
    *out = avi::AVIMAINHEADER{};
    out->dwFlags = AVIF_HASINDEX | AVIF_TRUSTCKTYPE;
    out->dwStreams = 1;
}

// ---------------------------------------------------------------- 'strh'

void RIFFstrhHandler::Dump(RIFFchunk& /*chunk*/) {}

bool RIFFstrhHandler::Accepts(RIFFchunk& chunk) {
    return InAviList(chunk, riff::kStrh, riff::kStrl);
}

uint8_t* RIFFstrhHandler::HeaderData(RIFFchunk& chunk) {
    return RecordData(chunk, riff::kStreamHeaderSize);
}

bool RIFFstrhHandler::GetHeader(RIFFchunk& chunk, avi::AVISTREAMHEADER* out) {
    const uint8_t* data = HeaderData(chunk);
    if (data == nullptr) return false;
    *out = avi::DecodeStreamHeader(data);
    return true;
}

bool RIFFstrhHandler::SetHeader(RIFFchunk& chunk, const avi::AVISTREAMHEADER* in) {
    uint8_t* data = MakeRecord(chunk, riff::kStreamHeaderSize);
    if (data == nullptr) return false;
    avi::EncodeStreamHeader(data, *in);
    return true;
}

bool RIFFstrhHandler::GetType(RIFFchunk& chunk, uint32_t* out) {
    avi::AVISTREAMHEADER header;
    if (!GetHeader(chunk, &header)) return false;
    *out = header.fccType;
    return true;
}

bool RIFFstrhHandler::GetLength(RIFFchunk& chunk, uint32_t* out) {
    avi::AVISTREAMHEADER header;
    if (!GetHeader(chunk, &header)) return false;
    *out = header.dwLength;
    return true;
}

bool RIFFstrhHandler::GetSuggestedBufferSize(RIFFchunk& chunk, uint32_t* out) {
    avi::AVISTREAMHEADER header;
    if (!GetHeader(chunk, &header)) return false;
    *out = header.dwSuggestedBufferSize;
    return true;
}

// The length grows by one for each call and the suggested buffer size keeps the largest chunk so
// far. From length 10 and buffer 5000, a chunk of 7000 bytes gives 11 and 7000; one of 3000 after
// it gives 12 and 7000.
bool RIFFstrhHandler::CountChunk(RIFFchunk& chunk, const RIFFchunk& dataChunk) {
    avi::AVISTREAMHEADER header;
    if (!GetHeader(chunk, &header)) return false;
    ++header.dwLength;
    if (dataChunk.cksize > header.dwSuggestedBufferSize)
        header.dwSuggestedBufferSize = dataChunk.cksize;
    avi::EncodeStreamHeader(chunk.data, header);
    return true;
}

void RIFFstrhHandler::DefaultStreamHeader(avi::AVISTREAMHEADER* out) {
    *out = avi::AVISTREAMHEADER{};
    out->fccType = riff::kVids;
    out->fccHandler = riff::kMjpg;
    // The frame rate is dwRate / dwScale, here 25 / 1. A fractional rate needs both fields, such
    // as 30000 / 1001 for about 29.97.
    out->dwScale = 1;
    out->dwRate = 25;
}

// ---------------------------------------------------------------- 'strf'

void RIFFstrfHandler::Dump(RIFFchunk& /*chunk*/) {}

bool RIFFstrfHandler::Accepts(RIFFchunk& chunk) {
    return InAviList(chunk, riff::kStrf, riff::kStrl);
}

uint8_t* RIFFstrfHandler::FormatData(RIFFchunk& chunk) {
    return RecordData(chunk, riff::kVideoFormatSize);
}

bool RIFFstrfHandler::GetFormat(RIFFchunk& chunk, avi::BITMAPINFOHEADER* out) {
    const uint8_t* data = FormatData(chunk);
    if (data == nullptr) return false;
    *out = avi::DecodeVideoFormat(data);
    return true;
}

bool RIFFstrfHandler::SetFormat(RIFFchunk& chunk, const avi::BITMAPINFOHEADER* in) {
    uint8_t* data = MakeRecord(chunk, riff::kVideoFormatSize);
    if (data == nullptr) return false;
    avi::EncodeVideoFormat(data, *in);
    return true;
}

void RIFFstrfHandler::DefaultVideoFormat(avi::BITMAPINFOHEADER* out) {
    *out = avi::BITMAPINFOHEADER{};
    out->biSize = riff::kVideoFormatSize;
    out->biPlanes = 1;
    out->biBitCount = 24;
}

// A 'strf' chunk holds either a video or an audio format and nothing here checks which; the type
// in the stream's 'strh' header has to decide.
uint8_t* RIFFstrfHandler::AudioFormatData(RIFFchunk& chunk) {
    return RecordData(chunk, riff::kAudioFormatSize);
}

bool RIFFstrfHandler::SetAudioFormat(RIFFchunk& chunk, const avi::WAVEFORMATEX* in) {
    uint8_t* data = MakeRecord(chunk, riff::kAudioFormatSize);
    if (data == nullptr) return false;
    avi::EncodeAudioFormat(data, *in);
    return true;
}

void RIFFstrfHandler::DefaultAudioFormat(avi::WAVEFORMATEX* out) {
    *out = avi::WAVEFORMATEX{};
    out->wFormatTag = 1;
    out->nChannels = 2;
    out->nSamplesPerSec = 44100;
    // Bytes of one sample across the channels: 2 * 16 / 8 = 4. It has to change along with either
    // value.
    out->nBlockAlign = 4;
    out->wBitsPerSample = 16;
}

// ---------------------------------------------------------------- 'strn'

void RIFFstrnHandler::Dump(RIFFchunk& chunk) {
    if (chunk.data == nullptr) {
        std::printf("\n");
        return;
    }
    // The name need not end in a zero in a file that was read.
    std::printf("\n\t\tSTRN=%.*s\n", static_cast<int>(chunk.cksize),
                reinterpret_cast<const char*>(chunk.data));
}

bool RIFFstrnHandler::Accepts(RIFFchunk& chunk) {
    return InAviList(chunk, riff::kStrn, riff::kStrl);
}

bool RIFFstrnHandler::SetName(RIFFchunk& chunk, const char* text) {
    const size_t length = std::strlen(text);
    // The length is tested before the cast to 32 bits. The closing zero counts in the chunk size,
    // so "cam" takes 4 bytes and an empty name 1.
    if (length >= riff::kMaxSize32 || !chunk.ResizeData(static_cast<uint32_t>(length + 1)))
        return false;
    std::memcpy(chunk.data, text, length);
    chunk.data[length] = 0;
    return true;
}

// ---------------------------------------------------------------- stream data

void RIFFstreamHandler::Dump(RIFFchunk& chunk) {
    const uint16_t code = TwoCC(chunk.ckid);
    const char text[3] = {static_cast<char>(code), static_cast<char>(code >> 8), 0};
    std::printf(" -> STREAM NB=%2i , TWOCC='%s'\n", StreamNumber(chunk.ckid), text);
}

bool RIFFstreamHandler::Accepts(RIFFchunk& chunk) {
    if (chunk.formType != riff::kFormAvi) return false;
    if (chunk.listType != riff::kMovi && chunk.listType != riff::kRec) return false;
    // Only the last two characters of the id decide; the first two are not checked for being
    // digits.
    switch (TwoCC(chunk.ckid)) {
        case riff::kTwoccUncompressed:
        case riff::kTwoccCompressed:
        case riff::kTwoccAudio:
        case riff::kTwoccPalette:
        case riff::kTwoccText:
            return true;
        default:
            return false;
    }
}

uint32_t RIFFstreamHandler::Serialize(RIFFchunk& chunk, CFile64& file, bool write) {
    if (write) return SerializeData(chunk, file, true, chunk.cksize);
    // On reading, the payload is stepped over and not loaded, so memory use does not grow with the
    // length of the recording.
    file.Skip(chunk.cksize);
    return 0;
}

// The first character is the lowest byte and gives the tens, the second the units. '0' to '9' are
// 0x30 to 0x39, so the low four bits are the digit: "12dc" gives 1 * 10 + 2 = 12. Other characters
// are not refused: 'A' (0x41) counts as 1.
int RIFFstreamHandler::StreamNumber(avi::FOURCC ckid) {
    return static_cast<int>(((ckid >> 8) & 15) + (ckid & 15) * 10);
}

uint16_t RIFFstreamHandler::TwoCC(avi::FOURCC ckid) { return static_cast<uint16_t>(ckid >> 16); }
