// The handle functions: resolve the handle, call the file, turn exceptions
// into ZRAVI_ERR_EXCEPTION and write every failure to the log.
#include "avilib/zravi.h"

#include "avilib/avi_file.h"
#include "avilib/avi_file_manager.h"
#include "avilib/log.h"
#include "platform/sync.h"

namespace {

using oxel::avilib::AddressForLog;

// Runs one handle function's work. A failure line is made by report with the
// result and the last error read right after the work; an exception instead
// gives the debugger text and the exception line, whatever LogErrorsEnabled says.
template <class Work, class Report>
int32_t Guarded(const char* printedName, const char* debugText, Work work, Report report) {
    // The try block covers report as well as work, so an exception thrown while the failure line
    // is being made also ends in ZRAVI_ERR_EXCEPTION, and the result that work had returned is
    // lost.
    try {
        int32_t result = work();
        if (LogErrorsEnabled != 0 && result != ZRAVI_OK) {
            // Read before report runs, because formatting and writing the line may make system
            // calls that replace the thread's last error.
            DWORD lastError = GetLastError();
            report(result, static_cast<int>(lastError));
        }
        return result;
    } catch (...) {
        // The debugger text is passed in complete rather than built from printedName, since the
        // two can differ: ZRAVICreateFileW gives the debugger its name without the W.
        OutputDebugStringA(debugText);
        g_Log.Printf("Error: Exception inside %s()", printedName);
        return ZRAVI_ERR_EXCEPTION;
    }
}

// The header and format functions share their course: look up, copy, answer
// 100 when the file refuses the record.
template <class Record, class Access>
int32_t RecordCall(uint32_t handle, Record* record, Access access) {
    // The handle is resolved before the record is looked at, so a call with a bad handle and a
    // null record answers ZRAVI_ERR_HANDLE (1002), not ZRAVI_ERR_INVALID (509).
    CAviFile* file = g_AviFileManager.FromHandle(handle);
    if (file == nullptr) return ZRAVI_ERR_HANDLE;
    if (record == nullptr) return ZRAVI_ERR_INVALID;
    // access answers only yes or no, so whatever made the file refuse, the caller sees the same
    // 100.
    return access(*file, record) ? ZRAVI_OK : ZRAVI_ERR_NOCHUNK;
}

// Record is deduced from the caller's pointer: const for the setters, plain for the getters. One
// template therefore serves both directions without a cast.
template <class Record, class Access>
int32_t MainHeaderFunction(const char* printedName, const char* debugText, uint32_t handle,
                           Record* header, Access access) {
    // The lambdas capture by reference, which holds because Guarded runs both before it returns
    // and keeps neither.
    return Guarded(
        printedName, debugText, [&] { return RecordCall(handle, header, access); },
        [&](int32_t result, int lastError) {
            // The handle is printed as a signed number, so 0xFFFFFFFF appears as -1. The header is
            // logged by address only; its fields are not read here, so a null header can be
            // reported too.
            g_Log.Printf("Error: %s(%d, 0x0%X) returned %d (LE: %d)", printedName,
                         static_cast<int>(handle), AddressForLog(header), result, lastError);
        });
}

template <class Record, class Access>
int32_t StreamRecordFunction(const char* printedName, const char* debugText, uint32_t handle,
                             uint32_t stream, Record* record, Access access) {
    return Guarded(
        printedName, debugText,
        [&] {
            // Binds the stream number into the two-argument form that RecordCall expects. The
            // number is not checked here but handed on to the file as it came, and a refusal of it
            // comes back as false.
            return RecordCall(handle, record,
                              [&](CAviFile& file, Record* r) { return access(file, stream, r); });
        },
        [&](int32_t result, int lastError) {
            g_Log.Printf("Error: %s(%d, %d, 0x0%X) returned %d (LE: %d)", printedName,
                         static_cast<int>(handle), static_cast<int>(stream), AddressForLog(record),
                         result, lastError);
        });
}

// A data call needs its three arrays, a result array behind written, and the
// bytes of every chunk that has a size.
bool DataArgumentsValid(uint32_t count, const void* const* data, const uint32_t* sizes,
                        uint32_t** written) {
    // These three pointers are required even when count is 0; the tests after this one dereference
    // them.
    if (data == nullptr || sizes == nullptr || written == nullptr) return false;
    // With no chunks there is nothing to read or report, so *written may be null here. The file
    // still gets the call and decides its result.
    if (count == 0) return true;
    if (*written == nullptr) return false;
    // Beyond four streams the file refuses the call before it reads anything.
    for (uint32_t i = 0; i < count && i < 4; ++i)
        if (data[i] == nullptr && sizes[i] != 0) return false;
    // A null pointer passes where its size is 0. With count 2, both data pointers null and sizes 0
    // and 10, entry 0 passes and entry 1 makes the call invalid.
    return true;
}

}  // namespace

int32_t ZRAVICreateFileW(const WCHAR* fileName, uint32_t nStreams, uint32_t* pHandle) {
    return Guarded(
        "ZRAVICreateFileW", "Exception in ZRAVICreateFile\n",
        [&] { return g_AviFileManager.Open(pHandle, fileName, true, nStreams); },
        [&](int32_t result, int lastError) {
            // This runs after Open, so the third value is what *pHandle holds once the call has
            // failed. A null pHandle is printed as 0.
            g_Log.Printf("Error: %s(%s, %d, %d) returned %d (LE: %d)", "ZRAVICreateFileW",
                         oxel::avilib::NameForLog(fileName).c_str(), static_cast<int>(nStreams),
                         pHandle != nullptr ? static_cast<int>(*pHandle) : 0, result, lastError);
        });
}

int32_t ZRAVICloseFile(uint32_t handle) {
    return Guarded(
        "ZRAVICloseFile", "Exception in ZRAVICloseFile\n",
        [&] { return g_AviFileManager.Close(handle); },
        [&](int32_t result, int lastError) {
            g_Log.Printf("Error: %s(%d) returned %d (LE: %d)", "ZRAVICloseFile",
                         static_cast<int>(handle), result, lastError);
        });
}

int32_t ZRAVISetMainHeader(uint32_t handle, const avi::AVIMAINHEADER* pHeader) {
    return MainHeaderFunction("ZRAVISetMainHeader", "Exception in ZRAVISetMainHeader\n", handle,
                              pHeader, [](CAviFile& file, const avi::AVIMAINHEADER* header) {
                                  return file.SetMainHeader(header);
                              });
}

int32_t ZRAVIGetMainHeader(uint32_t handle, avi::AVIMAINHEADER* pHeader) {
    return MainHeaderFunction(
        "ZRAVIGetMainHeader", "Exception in ZRAVIGetMainHeader\n", handle, pHeader,
        [](CAviFile& file, avi::AVIMAINHEADER* header) { return file.GetMainHeader(header); });
}

int32_t ZRAVISetStreamHeader(uint32_t handle, uint32_t stream,
                             const avi::AVISTREAMHEADER* pHeader) {
    return StreamRecordFunction("ZRAVISetStreamHeader", "Exception in ZRAVISetStreamHeader\n",
                                handle, stream, pHeader,
                                [](CAviFile& file, uint32_t s, const avi::AVISTREAMHEADER* header) {
                                    return file.SetStreamHeader(s, header);
                                });
}

int32_t ZRAVIGetStreamHeader(uint32_t handle, uint32_t stream, avi::AVISTREAMHEADER* pHeader) {
    return StreamRecordFunction("ZRAVIGetStreamHeader", "Exception in ZRAVIGetStreamHeader\n",
                                handle, stream, pHeader,
                                [](CAviFile& file, uint32_t s, avi::AVISTREAMHEADER* header) {
                                    return file.GetStreamHeader(s, header);
                                });
}

int32_t ZRAVISetStreamFormat(uint32_t handle, uint32_t stream,
                             const avi::BITMAPINFOHEADER* pFormat) {
    return StreamRecordFunction(
        "ZRAVISetStreamFormat", "Exception in ZRAVISetStreamFormat\n", handle, stream, pFormat,
        [](CAviFile& file, uint32_t s, const avi::BITMAPINFOHEADER* format) {
            return file.SetStreamFormat(s, format);
        });
}

int32_t ZRAVIGetStreamFormat(uint32_t handle, uint32_t stream, avi::BITMAPINFOHEADER* pFormat) {
    return StreamRecordFunction("ZRAVIGetStreamFormat", "Exception in ZRAVIGetStreamFormat\n",
                                handle, stream, pFormat,
                                [](CAviFile& file, uint32_t s, avi::BITMAPINFOHEADER* format) {
                                    return file.GetStreamFormat(s, format);
                                });
}

int32_t ZRAVISetData(uint32_t handle, uint32_t count, int32_t frameNumber, const void* const* data,
                     const uint32_t* sizes, uint32_t** written) {
    return Guarded(
        "ZRAVISetData", "Exception in ZRAVISetData\n",
        [&] {
            CAviFile* file = g_AviFileManager.FromHandle(handle);
            // The casts give each return of this lambda the type int32_t. Its return type is
            // deduced, and a bare enumerator beside the int32_t results would not compile.
            if (file == nullptr) return static_cast<int32_t>(ZRAVI_ERR_HANDLE);
            if (!DataArgumentsValid(count, data, sizes, written))
                return static_cast<int32_t>(ZRAVI_ERR_INVALID);
            // No index flags: every chunk is indexed as a key frame.
            return file->SetData(count, data, sizes, written, nullptr);
        },
        [&](int32_t result, int lastError) {
            // The first entry of each array, where there is one.
            const bool firsts = count > 0 && data != nullptr && sizes != nullptr &&
                                written != nullptr && *written != nullptr;
            // The line is also written when the arguments were refused, so the arrays are tested
            // again before their first entries are read. It is all or nothing: if just written is
            // null, the data address and size are printed as 0 too.
            g_Log.Printf("Error: %s(%d, %d, %d, 0x0%X, %d, %d) returned %d (LE: %d)",
                         "ZRAVISetData", static_cast<int>(handle), static_cast<int>(count),
                         frameNumber, firsts ? AddressForLog(data[0]) : 0u,
                         firsts ? static_cast<int>(sizes[0]) : 0,
                         firsts ? static_cast<int>((*written)[0]) : 0, result, lastError);
        });
}
