// The handlers of the AVI header chunks ('avih', 'strh', 'strf', 'strn') and of
// the stream data chunks, with typed access to the records in a chunk's data.
#pragma once

#include <cstdint>

#include "avilib/avi_records.h"
#include "avilib/riff_handler.h"

// The shared Serialize of the header chunks: the data of the chunk's size.
class RIFFheaderDataHandler : public RIFFhandler {
  public:
    explicit RIFFheaderDataHandler(FORMhandler* owner) : RIFFhandler(owner) {}
    uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write) override;
};

class RIFFavihHandler : public RIFFheaderDataHandler {
  public:
    explicit RIFFavihHandler(FORMhandler* owner) : RIFFheaderDataHandler(owner) {}
    ~RIFFavihHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;

    uint8_t* HeaderData(RIFFchunk& chunk);
    bool GetHeader(RIFFchunk& chunk, avi::AVIMAINHEADER* out);
    bool SetHeader(RIFFchunk& chunk, const avi::AVIMAINHEADER* in);
    bool SetTotalFrames(RIFFchunk& chunk, uint32_t value);
    bool SetSuggestedBufferSize(RIFFchunk& chunk, uint32_t value);
    static void DefaultMainHeader(avi::AVIMAINHEADER* out);
};

class RIFFstrhHandler : public RIFFheaderDataHandler {
  public:
    explicit RIFFstrhHandler(FORMhandler* owner) : RIFFheaderDataHandler(owner) {}
    ~RIFFstrhHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;

    uint8_t* HeaderData(RIFFchunk& chunk);
    bool GetHeader(RIFFchunk& chunk, avi::AVISTREAMHEADER* out);
    bool SetHeader(RIFFchunk& chunk, const avi::AVISTREAMHEADER* in);
    bool GetType(RIFFchunk& chunk, uint32_t* out);
    bool GetLength(RIFFchunk& chunk, uint32_t* out);
    bool GetSuggestedBufferSize(RIFFchunk& chunk, uint32_t* out);
    // Counts one data chunk just written: length + 1, largest chunk size kept.
    bool CountChunk(RIFFchunk& chunk, const RIFFchunk& dataChunk);
    static void DefaultStreamHeader(avi::AVISTREAMHEADER* out);
};

class RIFFstrfHandler : public RIFFheaderDataHandler {
  public:
    explicit RIFFstrfHandler(FORMhandler* owner) : RIFFheaderDataHandler(owner) {}
    ~RIFFstrfHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;

    uint8_t* FormatData(RIFFchunk& chunk);
    bool GetFormat(RIFFchunk& chunk, avi::BITMAPINFOHEADER* out);
    bool SetFormat(RIFFchunk& chunk, const avi::BITMAPINFOHEADER* in);
    static void DefaultVideoFormat(avi::BITMAPINFOHEADER* out);
    uint8_t* AudioFormatData(RIFFchunk& chunk);
    bool SetAudioFormat(RIFFchunk& chunk, const avi::WAVEFORMATEX* in);
    static void DefaultAudioFormat(avi::WAVEFORMATEX* out);
};

class RIFFstrnHandler : public RIFFheaderDataHandler {
  public:
    explicit RIFFstrnHandler(FORMhandler* owner) : RIFFheaderDataHandler(owner) {}
    ~RIFFstrnHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;

    bool SetName(RIFFchunk& chunk, const char* text);
};

class RIFFstreamHandler : public RIFFhandler {
  public:
    explicit RIFFstreamHandler(FORMhandler* owner) : RIFFhandler(owner) {}
    ~RIFFstreamHandler() override = default;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;
    // Written from the chunk's data; skipped on reading, never held in memory.
    uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write) override;

    static int StreamNumber(avi::FOURCC ckid);
    static uint16_t TwoCC(avi::FOURCC ckid);
};

// The library's default stream name, written into every new 'strn' chunk.
constexpr const char kDefaultStreamName[] = "stream name";
