#include "avilib/avi_file_manager.h"

#include <cstring>
#include <new>
#include <string>

#include "avilib/avi_file.h"
#include "avilib/log.h"
#include "platform/crt_io.h"
#include "static_order.h"

CAviFileManager g_AviFileManager OXEL_STATIC_ORDER(OXEL_ORDER_AVI_FILE_MANAGER);

namespace {

const char OPEN_NAME[] = "CAviFileManager::Open";
const char CLOSE_NAME[] = "CAviFileManager::Close";

bool isSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

namespace oxel::avilib {

std::string NameForLog(const WCHAR* fileName) {
    if (fileName == nullptr) return "(null)";
    size_t length = oxel::platform::WideLength(fileName);
    std::string text;
    if (oxel::platform::Utf16ToUtf8(fileName, length, text)) return text;
    // Only a lone surrogate fails the conversion: replace those and convert again.
    oxel::platform::WideString repaired(fileName, length);
    for (size_t i = 0; i < repaired.size(); ++i) {
        uint32_t unit = static_cast<uint16_t>(repaired[i]);
        if (isHighSurrogate(unit) && i + 1 < repaired.size() &&
            isLowSurrogate(static_cast<uint16_t>(repaired[i + 1]))) {
            ++i;
        } else if (isSurrogate(unit)) {
            repaired[i] = static_cast<WCHAR>(0xFFFD);
        }
    }
    oxel::platform::Utf16ToUtf8(repaired.data(), repaired.size(), text);
    return text;
}

uint32_t AddressForLog(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

}  // namespace oxel::avilib

CAviFileManager::CAviFileManager() { InitializeCriticalSection(&lock); }

CAviFileManager::~CAviFileManager() {
    {
        oxel::platform::CriticalSectionLock hold(lock);
        // Deleting a file completes it: a written file gets its tree and index.
        for (AviFileSlot& slot : slots) {
            delete slot.file;
            slot.file = nullptr;
            slot.refCount = 0;
            slot.fullName.clear();
        }
    }
    DeleteCriticalSection(&lock);
}

int32_t CAviFileManager::Open(uint32_t* pHandle, const WCHAR* fileName, bool mode,
                              uint32_t nStreams) {
    int32_t result;
    bool threw = false;
    {
        oxel::platform::CriticalSectionLock hold(lock);
        try {
            result = OpenLocked(pHandle, fileName, mode, nStreams);
        } catch (...) {
            // OpenLocked has destroyed a half-made object; no slot was taken.
            if (pHandle != nullptr) *pHandle = 0;
            result = ZRAVI_ERR_EXCEPTION;
            threw = true;
        }
    }
    if (result != ZRAVI_OK && LogErrorsEnabled != 0) {
        g_Log.Printf("Error: FM::%s(%d, %s, %d, %d) returned %d ", OPEN_NAME, 0,
                     oxel::avilib::NameForLog(fileName).c_str(), mode ? 1 : 0,
                     static_cast<int>(nStreams), result);
        if (threw) g_Log.Printf("Error: Exception in FM::%s", OPEN_NAME);
    }
    return result;
}

int32_t CAviFileManager::OpenLocked(uint32_t* pHandle, const WCHAR* fileName, bool mode,
                                    uint32_t nStreams) {
    if (pHandle == nullptr) return ZRAVI_ERR_INVALID;
    *pHandle = 0;
    if (fileName == nullptr) return ZRAVI_ERR_INVALID;
    // Kept with the slot when the open succeeds (a name that cannot be
    // resolved also cannot be opened).
    oxel::platform::WideString fullName;
    // A look-up that fails lets its exception out: read as "not open", it
    // would let this create truncate a file that another handle writes.
    int32_t slot = SlotOfName(fileName, fullName);
    if (slot >= 0) {
        // A read open shares the open object, in whatever mode that was opened.
        if (mode) return ZRAVI_ERR_ACCESS;
        ++slots[slot].refCount;
        *pHandle = static_cast<uint32_t>(slot) + 1;
        return ZRAVI_OK;
    }
    slot = FindFreeHandle();
    if (slot < 0) return ZRAVI_ERR_TOOMANY;
    CAviFile* file = new (std::nothrow) CAviFile;
    if (file == nullptr) return ZRAVI_ERR_NOMEM;
    int32_t result;
    try {
        result = file->Open(fileName, mode ? 1 : 0, nStreams);
    } catch (...) {
        delete file;
        throw;
    }
    if (result != ZRAVI_OK) {
        delete file;
        return result;
    }
    slots[slot].refCount = 1;
    slots[slot].file = file;
    slots[slot].fullName = std::move(fullName);
    *pHandle = static_cast<uint32_t>(slot) + 1;
    return ZRAVI_OK;
}

int32_t CAviFileManager::Close(uint32_t handle) {
    const int32_t index = static_cast<int32_t>(handle - 1);
    int32_t result;
    const char* line = nullptr;
    {
        oxel::platform::CriticalSectionLock hold(lock);
        if (handle - 1 >= AVI_MAX_FILES) {
            result = ZRAVI_ERR_HANDLE;
            line = "Error: FM::%s1(%d) LE: %d";
        } else if (slots[index].file == nullptr) {
            result = ZRAVI_ERR_HANDLE;
            line = "Error: FM::%s2(%d) LE: %d";
        } else {
            result = CloseLocked(handle);
        }
    }
    if (LogErrorsEnabled != 0) {
        if (line != nullptr) {
            DWORD lastError = GetLastError();
            g_Log.Printf(line, CLOSE_NAME, index, static_cast<int>(lastError));
        } else if (result == ZRAVI_ERR_EXCEPTION) {
            g_Log.Printf("Error: Exception in FM::%s", CLOSE_NAME);
        }
    }
    return result;
}

int32_t CAviFileManager::CloseLocked(uint32_t handle) {
    AviFileSlot& slot = slots[handle - 1];
    if (--slot.refCount > 0) return ZRAVI_OK;
    try {
        int32_t result = slot.file->Close();
        delete slot.file;
        slot.file = nullptr;
        slot.refCount = 0;
        slot.fullName.clear();
        return result;
    } catch (...) {
        // The slot keeps its object: the next release tries the close again.
        return ZRAVI_ERR_EXCEPTION;
    }
}

CAviFile* CAviFileManager::FromHandle(uint32_t handle) {
    CAviFile* file = nullptr;
    {
        oxel::platform::CriticalSectionLock hold(lock);
        if (handle - 1 < AVI_MAX_FILES) file = slots[handle - 1].file;
    }
    if (file == nullptr && LogErrorsEnabled != 0)
        g_Log.Printf("Error: FM::%s(%d) returned NULL ", "CAviFileManager::FromHandle",
                     static_cast<int32_t>(handle - 1));
    return file;
}

int32_t CAviFileManager::FindFreeHandle() {
    int32_t found = -1;
    {
        oxel::platform::CriticalSectionLock hold(lock);
        for (uint32_t i = 0; i < AVI_MAX_FILES && found < 0; ++i)
            if (slots[i].file == nullptr) found = static_cast<int32_t>(i);
    }
    if (found < 0 && LogErrorsEnabled != 0)
        g_Log.Printf("Error: FM::%s returned %d ", "CAviFileManager::FindFreeHandle", found);
    return found;
}

int32_t CAviFileManager::HandleFromName(const WCHAR* fileName) {
    if (fileName == nullptr) return -1;
    try {
        oxel::platform::WideString fullPath;
        return SlotOfName(fileName, fullPath);
    } catch (...) {
        // The look-up lets nothing out, not even a failure to make its line.
        try {
            if (LogErrorsEnabled != 0)
                g_Log.Printf("Error: Exception in FM::%s(%s),  returning %d ",
                             "CAviFileManager::HandleFromName",
                             oxel::avilib::NameForLog(fileName).c_str(), -1);
        } catch (...) {
        }
        return -1;
    }
}

int32_t CAviFileManager::SlotOfName(const WCHAR* fileName, oxel::platform::WideString& fullPath) {
    oxel::platform::CriticalSectionLock hold(lock);
    // Compared in full, also beyond the 260 units of a file's stored name.
    if (!oxel::platform::FullPathOfAnyLength(fileName, fullPath)) return -1;
    for (uint32_t i = 0; i < AVI_MAX_FILES; ++i) {
        if (slots[i].file != nullptr && slots[i].fullName == fullPath)
            return static_cast<int32_t>(i);
    }
    return -1;
}
