// CFile64: one run-time file descriptor with 64-bit positions and the full path
// of the open file. No buffering: every operation is one call on the descriptor.
#pragma once

#include <cstdint>

#include "platform/crt_io.h"
#include "platform/open_files.h"
#include "platform/wide.h"

class CFile64 {
  public:
    CFile64();
    virtual ~CFile64();
    CFile64(const CFile64&) = delete;
    CFile64& operator=(const CFile64&) = delete;

    // Opens with the run-time's flags and read-write permission; the full path
    // is stored whether or not the open succeeded (empty when it does not fit).
    // An open that writes a file the library holds open fails with errno
    // oxel::platform::kHeldOpenError, and the file is left as it is.
    bool Open(const WCHAR* path, int32_t flags);
    void Close();

    void Seek(int64_t position);
    void SeekToBegin();
    int64_t Tell() const;
    int64_t GetLength() const;
    void Skip(int64_t count);
    bool IsEOF() const;
    bool IsOpen() const;
    // The full path of the open file; empty when closed.
    const WCHAR* GetName() const;

    // The run-time's last error number of a failed read or write; never 0, so
    // a failure can not pass for a success.
    uint32_t LastIoError() const;
    // One run-time read or write; 0 with the bytes transferred in *count (a
    // short transfer is no failure here), or the error with *count 0.
    uint32_t Read(void* buffer, uint32_t n, uint32_t* count);
    uint32_t Write(const void* buffer, uint32_t n, uint32_t* count);
    // A write that counts only when all n bytes reached the file: a short
    // transfer answers ENOSPC, as the device that cut it short would next.
    uint32_t WriteAll(const void* buffer, uint32_t n);
    // Cuts the file (or extends it with zeros) to length; 0 or the error number.
    uint32_t Truncate(int64_t length);

  private:
    WCHAR name_[_MAX_PATH];
    int32_t fd_;
    oxel::platform::HeldFile held_;
};
