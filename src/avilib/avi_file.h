// CAviFile: one open AVI file, its chunk tree, its descriptor and its lock.
// Creates a file and appends data chunks, or parses an existing one to read
// its headers or to append to it.
#pragma once

#include <cstdint>

#include "avilib/avi_records.h"
#include "avilib/descriptor_file.h"
#include "avilib/form_avi_handler.h"
#include "platform/sync.h"
#include "platform/wide.h"

class CAviFile : public FORMaviHandler, public CFile64 {
  public:
    CAviFile();
    // Closes: a writable file gets its final tree and index.
    ~CAviFile() override;

    // mode 0 opens read-only; otherwise nStreams above 0 creates a new file and
    // 0 opens an existing one for appending. An open object is closed first.
    int32_t Open(const WCHAR* path, uint8_t mode, uint32_t nStreams);
    int32_t Create(const WCHAR* path, uint32_t nStreams);
    int32_t OpenRead(const WCHAR* path);
    int32_t OpenReadWrite(const WCHAR* path);
    // 0, 503 or 504; the file is closed afterwards whatever the result.
    int32_t Close();
    // Writes count chunks, chunk i of stream i: one chunk of stream 0, or a
    // 'rec ' record. (*written)[i] receives the bytes of chunk i that count;
    // flags may be null (every chunk a key frame).
    int32_t SetData(uint32_t count, const void* const* data, const uint32_t* sizes,
                    uint32_t** written, const uint32_t* flags);

    bool GetMainHeader(avi::AVIMAINHEADER* out);
    bool SetMainHeader(const avi::AVIMAINHEADER* in);
    bool GetStreamHeader(uint32_t stream, avi::AVISTREAMHEADER* out);
    bool SetStreamHeader(uint32_t stream, const avi::AVISTREAMHEADER* in);
    bool GetStreamFormat(uint32_t stream, avi::BITMAPINFOHEADER* out);
    bool SetStreamFormat(uint32_t stream, const avi::BITMAPINFOHEADER* in);

    bool IsWritable() const { return writable_; }

  private:
    // Whether setting a record of recordSize into chunk leaves the file's layout as it stands.
    bool KeepsLayout(const RIFFchunk* chunk, uint32_t recordSize) const;
    int32_t WriteRecord(uint32_t count, const void* const* data, const uint32_t* sizes,
                        uint32_t* written, const uint32_t* flags);
    // Whether the parsed tree is one that data can be appended to.
    bool CanAppend();
    // Cuts whatever a failed write left behind the end of the root chunk.
    uint32_t TruncateAfterRoot();

    CRITICAL_SECTION lock_;
    bool writable_ = false;
    bool headerWritten_ = false;
    // Opened for appending: the tree read from the file fixes every position.
    bool appending_ = false;
};
