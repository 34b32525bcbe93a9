// The form handler of RIFF 'AVI ' files: owns one file's chunk tree and one
// handler of each kind, chooses the handler of every chunk, builds the header
// tree of a new file and writes data chunks into 'movi' with their index entries.
#pragma once

#include <cstdint>

#include "avilib/avi_chunk_handlers.h"
#include "avilib/avi_records.h"
#include "avilib/idx1_handler.h"
#include "avilib/riff_chunk.h"
#include "avilib/riff_format.h"
#include "avilib/riff_handler.h"

class CFile64;

class FORMaviHandler : public FORMhandler {
  public:
    FORMaviHandler();
    ~FORMaviHandler() override;
    FORMaviHandler(const FORMaviHandler&) = delete;
    FORMaviHandler& operator=(const FORMaviHandler&) = delete;

    RIFFhandler* GetHandler(RIFFchunk& chunk) override;
    bool ShouldDescend(RIFFchunk& list) override;
    void Dump() override;
    // Writes or reads the whole tree from the start of the file: 0, a run-time
    // error number, or 1 for a chunk header refused on reading.
    virtual uint32_t Serialize(CFile64& file, bool write);

    // 0, or ZRAVI_ERR_STREAM for more than four streams.
    uint32_t BuildHeaderTree(uint32_t streams);
    void ResetChunkPointers();
    void ResetTree();
    avi::FOURCC StreamChunkId(uint32_t stream);

    bool GetMainHeader(avi::AVIMAINHEADER* out);
    bool SetMainHeader(const avi::AVIMAINHEADER* in);
    bool GetStreamHeader(uint32_t stream, avi::AVISTREAMHEADER* out);
    bool SetStreamHeader(uint32_t stream, const avi::AVISTREAMHEADER* in);
    bool GetStreamFormat(uint32_t stream, avi::BITMAPINFOHEADER* out);
    bool SetStreamFormat(uint32_t stream, const avi::BITMAPINFOHEADER* in);

    // Appends one data chunk at the end of 'movi' and indexes it; a chunk that
    // did not reach the file whole is neither counted nor indexed (503).
    int32_t WriteStreamChunk(CFile64& file, uint32_t stream, const void* data, uint32_t size,
                             uint32_t* written, uint32_t flags);
    // Appends a LIST 'rec ' header and indexes it; false when it did not reach the file.
    bool WriteRecListHeader(CFile64& file, uint32_t listSize, uint32_t flags);
    // Rewrites the main header's 56 data bytes in place with stream 0's totals.
    uint32_t RefreshMainHeader(CFile64& file);

    // Whether appending moviGrowth bytes with newEntries index entries keeps the
    // 'RIFF' size (with the index the close adds), the 'movi' size and every
    // index offset within 32 bits.
    bool FitsAviLimits(uint64_t moviGrowth, uint32_t newEntries) const;

    // What a data call changes in memory, so a 'rec ' record that failed
    // partway can be taken back whole.
    struct WriteMark {
        uint32_t moviSize = 0;
        uint32_t idx1Size = 0;
        uint32_t runningOffset = 0;
        int32_t chunksSinceRefresh = 0;
        size_t entries[riff::kMaxStreams + 1] = {};
        avi::AVISTREAMHEADER streamHeaders[riff::kMaxStreams] = {};
        bool hasStreamHeader[riff::kMaxStreams] = {};
    };
    WriteMark Mark();
    void RollBack(const WriteMark& mark);

    bool reading = false;
    int32_t chunksSinceRefresh = 0;
    RIFFchunk root;
    RIFFjunkHandler junkHandler;
    RIFFlistHandler listHandler;
    RIFFriffHandler riffHandler;
    RIFFavihHandler avihHandler;
    RIFFstrhHandler strhHandler;
    RIFFstrfHandler strfHandler;
    RIFFstrnHandler strnHandler;
    RIFFchunk* avihChunk = nullptr;
    RIFFchunk* strhChunk[riff::kMaxStreams] = {};
    RIFFchunk* strfChunk[riff::kMaxStreams] = {};
    RIFFchunk* strnChunk[riff::kMaxStreams] = {};
    RIFFchunk* idx1Chunk = nullptr;
    RIFFchunk* moviChunk = nullptr;
    RIFFstreamHandler streamHandler;
    // The entry of the data chunk being written; its offset is where the next
    // chunk goes, counted from the 'movi' list type.
    AVIINDEXENTRY currentEntry = {};
    RIFFidx1Handler idx1Handler;
    // Chunks taken in by the current parse, bounded by riff::kMaxChunksRead.
    uint32_t chunksRead = 0;
    RIFFrefusedHandler refusedHandler;

  private:
    void BuildTree(uint32_t streams);
    RIFFhandler* HandlerForWriting(RIFFchunk& chunk);
    RIFFhandler* HandlerForReading(RIFFchunk& chunk);
    // Copies stream 0's length and largest chunk into the main header.
    void UpdateMainHeaderTotals();
    // Seeks to the end of the 'movi' content, where the next chunk goes.
    void SeekToMoviEnd(CFile64& file);
};
