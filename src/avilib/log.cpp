/*
 * Writes text entries to a log file whose first 4 bytes hold the offset where the next entry
 * starts. Each write opens the file, seeks to that offset, writes the entry, stores the new end
 * offset and closes the file. Once an entry ends past the limit, the next one starts again at byte
 * 4, over the oldest text. The constructor settles the path; while it is null, entries are dropped
 * silently.
 */
#include "avilib/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/coding.h"
#include "platform/kernel_files.h"
#include "platform/system_info.h"
#include "static_order.h"

CLog g_Log OXEL_STATIC_ORDER(OXEL_ORDER_AVI_LOG);

namespace {

// The separator between the Windows directory and the file name. A backslash
// here would be part of the file's name, not a directory step.
constexpr char PATH_SEPARATOR = '/';

// Closes the entry's file however the entry ends.
class FileCloser {
  public:
    explicit FileCloser(HANDLE file) : file_(file) {}
    ~FileCloser() { CloseHandle(file_); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

  private:
    HANDLE file_;
};

void writeBytes(HANDLE file, const char* bytes, size_t length) {
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
}

void writeText(HANDLE file, const char* text) { writeBytes(file, text, std::strlen(text)); }

void writeOffset(HANDLE file, uint32_t offset) {
    uint8_t bytes[4];
    oxel::EncodeFixed32(bytes, offset);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    writeBytes(file, reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

CLog::CLog() {
    char probe[2];
    // The 2-byte buffer is too small for a directory path, so the call returns the size needed,
    // terminator included.
    uint32_t needed = GetWindowsDirectoryA(probe, sizeof probe);
    if (needed == 0) return;
    // The 16 extra bytes make room for the separator and the 13-character file name. For
    // C:\Windows, needed is 11 and size 27; the finished path takes 10 + 1 + 13 characters and a
    // terminator, 25 bytes.
    const size_t size = needed + 16;
    path = new (std::nothrow) char[size];
    if (path == nullptr) return;
    uint32_t length = GetWindowsDirectoryA(path, static_cast<uint32_t>(size - 1));
    if (length == 0 || length >= size - 1) {  // the directory changed between the two asks
        delete[] path;
        path = nullptr;
        return;
    }
    std::snprintf(path + length, size - length, "%c%s", PATH_SEPARATOR, LOG_FILE_NAME);
    if (KeepOldLog == 0) DeleteFileA(path);
    Write(LOG_NO_CODE, "+++ -------------------------------- +++");
    Write(LOG_NO_CODE, "+++ Logging for zrAVI.dll started... +++");
}

CLog::~CLog() {
    Write(LOG_NO_CODE, "---- Logging for GOLVIK ended... ----");
    delete[] path;
    path = nullptr;
}

void CLog::Write(uint32_t code, const char* text) noexcept {
    if (path == nullptr || text == nullptr) return;
    try {
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        FileCloser closer(file);
        WriteEntry(file, code, text);
    } catch (...) {
        // The entry ends where it stands; the log never troubles its caller.
    }
}

void CLog::WriteEntry(HANDLE file, uint32_t code, const char* text) {
    DWORD size = GetFileSize(file, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    uint8_t stored[4];
    DWORD read = 0;
    // A new file gives a read count of 0, which fails the test below whatever stored holds, so its
    // first entry starts at byte 4.
    ReadFile(file, stored, sizeof stored, &read, nullptr);
    uint32_t offset = oxel::DecodeFixed32(stored);
    // An offset inside the 4 offset bytes themselves would let the entry
    // overwrite them and then be overwritten by the new offset: start afresh.
    if (read == sizeof stored && offset <= size && offset <= LOG_RING_LIMIT &&
        offset >= LOG_FIRST_ENTRY) {
        // An offset equal to the size appends at the end; a smaller one, after a wrap, writes over
        // older text.
        SetFilePointer(file, static_cast<int32_t>(offset), nullptr, FILE_BEGIN);
    } else {
        writeOffset(file, 0);  // leaves the position at the first entry
    }

    char line[64];
    if ((code & LOG_NO_HEADER) == 0) {
        // fetch_add returns the count before the add, so the first numbered entry of a load is
        // 000001.
        uint32_t number = entryCount.fetch_add(1, std::memory_order_relaxed) + 1;
        std::snprintf(line, sizeof line, "\r\n\r\n[%06d]", static_cast<int>(number));
        writeText(file, line);
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::snprintf(line, sizeof line, "   %02d/%02d/%04d %02d:%02d:%02d:%03d", now.wDay,
                      now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond,
                      now.wMilliseconds);
        writeText(file, line);
    }
    std::snprintf(line, sizeof line, "%c%c           ", '\r', '\n');
    writeText(file, line);
    writeText(file, text);
    if ((code & LOG_NO_CODE) == 0) {
        std::snprintf(line, sizeof line, "%c%c           Code: %d", '\r', '\n',
                      static_cast<int32_t>(code));
        writeText(file, line);
    }
    // The new offset is stored last. An entry cut off before this point leaves the earlier offset
    // in place, and the next entry writes over the partial text; after a fresh start that offset
    // is 0, which is refused as below 4, so writing begins at the front again.
    DWORD end = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    writeOffset(file, end);
}

void CLog::Printf(const char* format, ...) noexcept {
    if (format == nullptr) return;
    char text[LOG_TEXT_SIZE];
    va_list values;
    va_start(values, format);
    int length = std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    // vsnprintf returns the length it wanted, so a text of 300 characters is still logged, cut to
    // 127; a negative value means a formatting error.
    if (length < 0) return;
    Write(LOG_NO_CODE, text);
}
