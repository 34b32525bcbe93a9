// CAviFileManager: the table of open AVI files behind the handle functions.
// A handle is a slot number plus one; read opens of an open name share its
// slot, counted, and the last release closes the file.
#pragma once

#include <cstdint>

#include "avilib/zravi.h"
#include "platform/sync.h"
#include "platform/wide.h"

class CAviFile;

// While not 0, the handle functions and the manager log their failures.
constexpr int32_t LogErrorsEnabled = 1;

struct AviFileSlot {
    int32_t refCount = 0;
    CAviFile* file = nullptr;  // owned; null when the slot is free
    // The file's full path, kept beside the 260 units CFile64 holds: a longer
    // name must still be found open, or a second create would truncate it.
    oxel::platform::WideString fullName;
};

class CAviFileManager {
  public:
    CAviFileManager();
    // Closes and deletes every file still open, completing it on disk.
    virtual ~CAviFileManager();
    CAviFileManager(const CAviFileManager&) = delete;
    CAviFileManager& operator=(const CAviFileManager&) = delete;

    // mode false opens an existing file for reading, sharing the slot of an
    // open one; true creates a file of nStreams streams, or appends to an
    // existing one with nStreams 0. *pHandle is 0 on every failure.
    int32_t Open(uint32_t* pHandle, const WCHAR* fileName, bool mode, uint32_t nStreams);
    // Releases one reference; the last closes the file and frees its slot.
    int32_t Close(uint32_t handle);
    // The file of a handle, or null. No reference is taken: the caller must not
    // release the handle while this file is in use on another thread.
    CAviFile* FromHandle(uint32_t handle);
    // The first free slot number (not a handle), or -1.
    int32_t FindFreeHandle();
    // The slot number of the open file with fileName's full path, or -1.
    int32_t HandleFromName(const WCHAR* fileName);

  private:
    // HandleFromName that lets its exceptions out, and gives the full path
    // too, so an open resolves the name once.
    int32_t SlotOfName(const WCHAR* fileName, oxel::platform::WideString& fullPath);
    int32_t OpenLocked(uint32_t* pHandle, const WCHAR* fileName, bool mode, uint32_t nStreams);
    int32_t CloseLocked(uint32_t handle);

    CRITICAL_SECTION lock;
    AviFileSlot slots[AVI_MAX_FILES];
};

// The library's one file manager, built after the log and destroyed before it.
extern CAviFileManager g_AviFileManager;

namespace oxel::avilib {

// A file name as 8-bit text for a log line; "(null)" for none. Units that are
// no valid UTF-16 come out as U+FFFD, so a line never fails over a name.
std::string NameForLog(const WCHAR* fileName);

// The low 32 bits of an address, as the failure lines print it.
uint32_t AddressForLog(const void* address);

}  // namespace oxel::avilib
