// The codec state of a recording: sizes, quality, the stream's formats, and
// the step that turns one packed 24-bit BGR frame into one compressed frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "avilib/zravi.h"

enum CodecType : uint32_t { CODEC_RAW = 0, CODEC_MJPEG = 2 };

// Selects a codec; only codecType is read.
struct CodecInfo {
    uint32_t codecType;
    uint32_t reserved[7];
};

class CCodec {
  public:
    CCodec();
    virtual ~CCodec();
    CCodec(const CCodec&) = delete;
    CCodec& operator=(const CCodec&) = delete;

    // Takes codec type 0 or 2; any other type changes nothing. Always 0.
    virtual uint32_t SetCodec(const CodecInfo* info);

    uint32_t GetFourCC() const;
    // The picture size, in both formats.
    void SetImageSize(uint32_t width, uint32_t height);
    void SetBitmapInfoSize(uint32_t width, uint32_t height);
    // Before an encode the output capacity, after it the compressed length.
    void SetFrameSize(uint32_t size);
    uint32_t GetFrameSize() const;
    const avi::BITMAPINFOHEADER* GetFormat() const;
    // 40 for the header alone, 168 for the whole format block.
    uint32_t* GetFormatSize(bool headerOnly);
    void ResetByteCounter();
    // 0 or 307 (QV_ERR_COMPRESS); never throws.
    uint32_t Encode(const uint8_t* source, uint8_t* out);
    uint32_t CompressJpeg(const uint8_t* source, uint8_t* out);
    // For a source that is still being filled while it is encoded: the encode
    // calls wait(context, rows) before it reads rows [0, rows) of it.
    using RowWait = void (*)(void* context, uint32_t rows);
    void SetRowWait(RowWait wait, void* context);
    // Quality x 100; may be set from the caller's thread while the worker encodes.
    void SetQuality(uint64_t qualityTimes100);
    uint64_t GetQuality() const;
    uint32_t GetFlags() const;
    uint32_t GetCodecType() const;
    uint64_t GetByteCounter() const;

    static constexpr uint32_t kFormatBlockSize = 168;
    static constexpr uint32_t kFlagCompressed = 0x10;

  protected:
    // A stream format as the AVI file stores it: the header, then room that
    // stays zero.
    struct FormatBlock {
        avi::BITMAPINFOHEADER header;
        uint8_t rest[kFormatBlockSize - sizeof(avi::BITMAPINFOHEADER)];
    };
    // The bitmap information: header and 256 colour entries.
    struct BitmapInfo {
        avi::BITMAPINFOHEADER header;
        uint32_t colors[256];
    };

    std::atomic<uint64_t> m_quality;
    uint32_t m_flags;
    uint32_t m_codecType;
    uint64_t m_byteCounter;
    uint32_t m_fourcc;
    FormatBlock m_outputFormat;
    FormatBlock m_inputFormat;
    BitmapInfo* m_bitmapInfo;
    uint32_t m_formatSize;
    RowWait m_rowWait = nullptr;
    void* m_rowWaitContext = nullptr;
};
