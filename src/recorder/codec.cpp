/*
 * Copies a picture or runs it through the JPEG encoder, according to the codec type chosen with
 * SetCodec. SetImageSize must come first, as it fills in both format headers. The output header's
 * image size field carries a length both ways: the caller puts the buffer's capacity there before
 * each encode, and a JPEG encode replaces it with the bytes produced. Apart from the atomic
 * quality, the fields are plain and have no lock here.
 */
#include "recorder/codec.h"

#include <cstring>
#include <new>

#include "platform/jpeg_encoder.h"
#include "qverrors.h"

namespace {

constexpr avi::FOURCC kFourCCMjpeg = avi::MakeFourCC("MJPG");
constexpr avi::FOURCC kFourCCRaw = avi::MakeFourCC("RAW ");

// Rows of a device-independent bitmap are padded to whole 32-bit words.
uint32_t RowPadding(uint32_t width) { return (4 - (width * 3) % 4) % 4; }

}  // namespace

CCodec::CCodec()
    : m_quality(7500),
      m_flags(0),
      m_codecType(CODEC_MJPEG),
      m_byteCounter(0),
      m_fourcc(kFourCCMjpeg),
      m_outputFormat{},
      m_inputFormat{},
      m_bitmapInfo(new BitmapInfo{}),
      m_formatSize(0) {
    m_outputFormat.header.biSize = sizeof(avi::BITMAPINFOHEADER);
    m_outputFormat.header.biPlanes = 1;
    m_outputFormat.header.biBitCount = 24;
    // Copied before the codec's code is stored, so the input format keeps a biCompression of 0,
    // uncompressed, and only the output format names the codec.
    m_inputFormat = m_outputFormat;
    m_outputFormat.header.biCompression = m_fourcc;

    m_bitmapInfo->header.biSize = sizeof(avi::BITMAPINFOHEADER);
    m_bitmapInfo->header.biPlanes = 1;
    m_bitmapInfo->header.biBitCount = 24;
    m_bitmapInfo->colors[0] = 0xFF0000;
    m_bitmapInfo->colors[1] = 0xFF00;
    m_bitmapInfo->colors[2] = 0xFF;
}

CCodec::~CCodec() { delete m_bitmapInfo; }

uint32_t CCodec::SetCodec(const CodecInfo* info) {
    if (info == nullptr) return 0;
    if (info->codecType == CODEC_RAW || info->codecType == CODEC_MJPEG) {
        // Encode branches on the type while the header carries the code, so these fields change
        // together; otherwise the stream would be labelled with a codec it does not hold.
        m_codecType = info->codecType;
        m_fourcc = info->codecType == CODEC_RAW ? kFourCCRaw : kFourCCMjpeg;
        m_outputFormat.header.biCompression = m_fourcc;
    }
    return 0;
}

uint32_t CCodec::GetFourCC() const { return m_fourcc; }

void CCodec::SetImageSize(uint32_t width, uint32_t height) {
    // The output format's biSizeImage is left alone because it holds the frame size. The input's
    // is three bytes a pixel: 640 by 480 gives 921,600.
    m_outputFormat.header.biWidth = static_cast<int32_t>(width);
    m_outputFormat.header.biHeight = static_cast<int32_t>(height);
    m_inputFormat.header.biWidth = static_cast<int32_t>(width);
    m_inputFormat.header.biHeight = static_cast<int32_t>(height);
    m_inputFormat.header.biBitCount = 24;
    m_inputFormat.header.biSizeImage = width * height * 3;
}

void CCodec::SetBitmapInfoSize(uint32_t width, uint32_t height) {
    m_bitmapInfo->header.biWidth = static_cast<int32_t>(width);
    m_bitmapInfo->header.biHeight = static_cast<int32_t>(height);
    m_bitmapInfo->header.biBitCount = 24;
    m_bitmapInfo->header.biSizeImage = width * height * 3;
}

void CCodec::SetFrameSize(uint32_t size) { m_outputFormat.header.biSizeImage = size; }

uint32_t CCodec::GetFrameSize() const { return m_outputFormat.header.biSizeImage; }

const avi::BITMAPINFOHEADER* CCodec::GetFormat() const { return &m_outputFormat.header; }

uint32_t* CCodec::GetFormatSize(bool headerOnly) {
    m_formatSize = headerOnly ? m_outputFormat.header.biSize : kFormatBlockSize;
    return &m_formatSize;
}

void CCodec::ResetByteCounter() { m_byteCounter = 0; }

uint32_t CCodec::Encode(const uint8_t* source, uint8_t* out) {
    try {
        if (m_codecType == CODEC_RAW) {
            if (source == nullptr || out == nullptr) return QV_ERR_COMPRESS;
            // The copy reads the whole source at once, so every row must be ready first; the JPEG
            // branch passes the wait on to the encoder instead.
            if (m_rowWait != nullptr) {
                m_rowWait(m_rowWaitContext, static_cast<uint32_t>(m_inputFormat.header.biHeight));
            }
            std::memcpy(out, source, GetFrameSize());
            m_byteCounter += GetFrameSize();
            return 0;
        }
        uint32_t result = CompressJpeg(source, out);
        m_flags |= kFlagCompressed;
        // Only a picture that was written counts; a failed step produced nothing.
        if (result == 0) m_byteCounter += GetFrameSize();
        return result;
    } catch (...) {
        return QV_ERR_COMPRESS;
    }
}

uint32_t CCodec::CompressJpeg(const uint8_t* source, uint8_t* out) {
    using namespace oxel::platform;
    // Local to the call: no encoder state is shared between frames or recorders.
    JpegProperties properties;
    std::memset(&properties, 0, sizeof properties);
    if (JpegInitProperties(&properties) != JPEG_OK) return QV_ERR_COMPRESS;

    const avi::BITMAPINFOHEADER& input = m_inputFormat.header;
    const avi::BITMAPINFOHEADER& output = m_outputFormat.header;
    properties.source = source;
    properties.sourceWidth = static_cast<uint32_t>(input.biWidth);
    properties.sourceHeight = static_cast<uint32_t>(input.biHeight);
    properties.sourceRowPadding = RowPadding(properties.sourceWidth);
    properties.sourceChannels = 3;
    properties.sourceOrder = JPEG_SOURCE_BGR;
    properties.output = out;
    // The capacity comes from the field that a finished frame overwrites. After a frame of 50,000
    // bytes, an encode without a new SetFrameSize would have only 50,000 bytes of room.
    properties.outputCapacity = output.biSizeImage;
    properties.jpegWidth = static_cast<uint32_t>(output.biWidth);
    properties.jpegHeight = static_cast<uint32_t>(output.biHeight);
    properties.jpegComponents = 3;
    properties.jpegSampling = JPEG_SAMPLING_422;
    // The quality is read once per frame; another thread may change it meanwhile.
    properties.quality = static_cast<int32_t>(static_cast<uint32_t>(m_quality.load())) / 100;
    properties.awaitRows = m_rowWait;
    properties.awaitContext = m_rowWaitContext;

    uint32_t result = 0;
    if (JpegEncodeImage(&properties) == JPEG_OK) {
        SetFrameSize(static_cast<uint32_t>(properties.bytesWritten));
    } else {
        // Without this the capacity would still stand there and be read as the length of a
        // picture.
        SetFrameSize(0);
        result = QV_ERR_COMPRESS;
    }
    // Release runs after a failed encode too. If only the release fails, the frame size keeps the
    // encoded length, so callers must go by the result.
    if (JpegReleaseProperties(&properties) != JPEG_OK) result = QV_ERR_COMPRESS;
    return result;
}

void CCodec::SetRowWait(RowWait wait, void* context) {
    // Both are read during an encode without a lock, so they must not change while one runs.
    m_rowWait = wait;
    m_rowWaitContext = context;
}

// Takes effect with the next JPEG frame, where only whole hundreds count: 7500 and 7599 both give
// the encoder 75.
void CCodec::SetQuality(uint64_t qualityTimes100) { m_quality.store(qualityTimes100); }

uint64_t CCodec::GetQuality() const { return m_quality.load(); }

uint32_t CCodec::GetFlags() const { return m_flags; }

uint32_t CCodec::GetCodecType() const { return m_codecType; }

uint64_t CCodec::GetByteCounter() const { return m_byteCounter; }
