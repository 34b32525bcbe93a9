// The AVI container library's handle functions: its whole interface. A handle
// is a slot number of the file manager plus one (1 to 256); 0 is none.
#pragma once

#include <cstdint>

#include "avilib/avi_records.h"
#include "platform/wide.h"

// Result codes of the handle functions, the file manager and the AVI file.
enum : int32_t {
    ZRAVI_OK = 0,
    ZRAVI_ERR_NOMEM = 1,
    ZRAVI_ERR_EXCEPTION = 3,
    ZRAVI_ERR_NOCHUNK = 100,
    ZRAVI_ERR_OPEN = 500,
    ZRAVI_ERR_ACCESS = 501,
    ZRAVI_ERR_TOOMANY = 502,
    ZRAVI_ERR_DISKFULL = 503,
    ZRAVI_ERR_NOTOPEN = 504,
    ZRAVI_ERR_HEADER = 505,
    ZRAVI_ERR_NOTFOUND = 507,
    ZRAVI_ERR_EXISTS = 508,
    ZRAVI_ERR_INVALID = 509,
    ZRAVI_ERR_STREAM = 1001,
    ZRAVI_ERR_HANDLE = 1002,
    ZRAVI_ERR_PARSE = 1202,
};

constexpr uint32_t AVI_MAX_FILES = 256;

// nStreams 1 to 4 creates a new file; 0 opens an existing one to append.
int32_t ZRAVICreateFileW(const WCHAR* fileName, uint32_t nStreams, uint32_t* pHandle);
// Releases one reference; the last writes the final header tree and index.
int32_t ZRAVICloseFile(uint32_t handle);
int32_t ZRAVISetMainHeader(uint32_t handle, const avi::AVIMAINHEADER* pHeader);
int32_t ZRAVIGetMainHeader(uint32_t handle, avi::AVIMAINHEADER* pHeader);
int32_t ZRAVISetStreamHeader(uint32_t handle, uint32_t stream, const avi::AVISTREAMHEADER* pHeader);
int32_t ZRAVIGetStreamHeader(uint32_t handle, uint32_t stream, avi::AVISTREAMHEADER* pHeader);
int32_t ZRAVISetStreamFormat(uint32_t handle, uint32_t stream,
                             const avi::BITMAPINFOHEADER* pFormat);
int32_t ZRAVIGetStreamFormat(uint32_t handle, uint32_t stream, avi::BITMAPINFOHEADER* pFormat);
// Writes count data chunks, one of each stream 0 to count - 1 (count 1: one
// chunk of stream 0; otherwise a 'rec ' record). *written receives the bytes
// written per chunk. frameNumber is only used in the failure line.
int32_t ZRAVISetData(uint32_t handle, uint32_t count, int32_t frameNumber, const void* const* data,
                     const uint32_t* sizes, uint32_t** written);
