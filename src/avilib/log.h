// The AVI container library's failure log: a ring file in the Windows
// directory, opened afresh for each entry so it is whole on disk between them.
#pragma once

#include <atomic>
#include <cstdint>

#include "oxel_events.h"

// Flags in the code of CLog::Write.
constexpr uint32_t LOG_NO_CODE = 0x10000000;    // no code line
constexpr uint32_t LOG_NO_HEADER = 0x20000000;  // no header line, and no number taken

// The largest next-entry offset still used; beyond it the next entry goes to the front.
constexpr uint32_t LOG_RING_LIMIT = 10485760;
// CLog::Printf's text buffer: 127 characters and the terminator.
constexpr uint32_t LOG_TEXT_SIZE = 128;
// Where the first entry starts: after the stored next-entry offset.
constexpr uint32_t LOG_FIRST_ENTRY = 4;

constexpr char LOG_FILE_NAME[] = "zrAVI_log.txt";

// While not 0, the log of earlier loads is continued; else it is deleted at load.
constexpr uint32_t KeepOldLog = 1;

class CLog {
  public:
    // Finds the log's path and writes the two opening entries.
    CLog();
    // Writes the closing entry.
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Appends one entry; a file held by another writer drops it. Reports nothing.
    void Write(uint32_t code, const char* text) noexcept;
    // Formats at most LOG_TEXT_SIZE - 1 characters into one entry without a code line.
    void Printf(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

    // The log file's path, or null when there is no Windows directory.
    const char* Path() const { return path; }

  private:
    void WriteEntry(HANDLE file, uint32_t code, const char* text);

    char* path = nullptr;
    // Numbers this load's entries; an entry changes it only while it holds the
    // file, which excludes every other writer.
    std::atomic<uint32_t> entryCount{0};
};

// The library's one log, built before the AVI file manager and destroyed after it.
extern CLog g_Log;
