// Helpers of the file manager, handle function, log and unload suites: a
// temporary folder, a log of its own, and the log file taken apart by entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avilib/avi_records.h"
#include "platform/wide.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace oxel::test {

// Records of a small Motion-JPEG stream and of 16-bit stereo PCM streams, as
// the writer program and the handle function tests set them.
inline avi::AVIMAINHEADER TestMainHeader(uint32_t streams) {
    avi::AVIMAINHEADER h{};
    h.dwMicroSecPerFrame = 40000;
    h.dwMaxBytesPerSec = 25 * 1000;
    h.dwFlags = AVIF_HASINDEX | AVIF_TRUSTCKTYPE;
    h.dwStreams = streams;
    h.dwWidth = 16;
    h.dwHeight = 16;
    return h;
}

inline avi::AVISTREAMHEADER TestVideoHeader() {
    avi::AVISTREAMHEADER h{};
    h.fccType = avi::MakeFourCC("vids");
    h.fccHandler = avi::MakeFourCC("MJPG");
    h.dwScale = 1;
    h.dwRate = 25;
    h.dwQuality = 0xFFFFFFFF;
    h.rcFrame = {0, 0, 16, 16};
    return h;
}

inline avi::BITMAPINFOHEADER TestVideoFormat() {
    avi::BITMAPINFOHEADER f{};
    f.biSize = 40;
    f.biWidth = 16;
    f.biHeight = 16;
    f.biPlanes = 1;
    f.biBitCount = 24;
    f.biCompression = avi::MakeFourCC("MJPG");
    f.biSizeImage = 16 * 16 * 3;
    return f;
}

// 44.1 kHz, one sample frame of 4 bytes per block.
inline avi::AVISTREAMHEADER TestAudioHeader() {
    avi::AVISTREAMHEADER h{};
    h.fccType = avi::MakeFourCC("auds");
    h.dwScale = 4;
    h.dwRate = 44100 * 4;
    h.dwQuality = 0xFFFFFFFF;
    h.dwSampleSize = 4;
    return h;
}

// The 40-byte format record carries a WAVEFORMATEX in its first 18 bytes
// (cbSize 0: nothing follows that a reader must take); the fields are placed
// so that their little-endian bytes are the audio record's.
inline avi::BITMAPINFOHEADER TestAudioFormat() {
    avi::BITMAPINFOHEADER f{};
    f.biSize = 1u | (2u << 16);  // wFormatTag PCM, nChannels 2
    f.biWidth = 44100;           // nSamplesPerSec
    f.biHeight = 44100 * 4;      // nAvgBytesPerSec
    f.biPlanes = 4;              // nBlockAlign
    f.biBitCount = 16;           // wBitsPerSample
    f.biCompression = 0;         // cbSize
    return f;
}

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
uint32_t StoredNextEntryOffset(const std::string& log);

// A Windows directory whose log file does not exist yet, for the logs built
// in the scope and the programs it starts. On Linux it is a temporary folder
// that WINDIR names for the scope; on Windows, where GetWindowsDirectoryA
// answers the system's own folder whatever WINDIR says, it is that folder,
// and its log file is removed at both ends of the scope.
class ScopedLogDirectory {
  public:
    ScopedLogDirectory();
    ~ScopedLogDirectory();
    ScopedLogDirectory(const ScopedLogDirectory&) = delete;
    ScopedLogDirectory& operator=(const ScopedLogDirectory&) = delete;

    // Where a log built in the scope writes.
    const std::string& LogFile() const { return file_; }

  private:
#if !defined(_WIN32)
    TempDir dir_;
    std::unique_ptr<ScopedEnv> windir_;
#endif
    std::string file_;
};

#if defined(_WIN32)
// The log file in the system's Windows directory.
std::string SystemLogFile();
#endif

// The path of a program built beside the tests ($OXEL_OUT_DIR, else the
// folder of this test program).
std::string ProgramPath(const std::string& name);

// Runs a program with the environment of this process but for the given
// variables and waits for it; its exit status, or -1 when it did not exit.
int RunProgram(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment);

// Whether text holds shape at offset at; '#' in shape stands for any digit.
bool MatchesShape(const std::string& text, size_t at, const std::string& shape);
// The time stamp of an entry's header line, after its number.
constexpr char TIME_STAMP_SHAPE[] = "   ##/##/#### ##:##:##:###";

// One entry of the log file as written: its number (0 without a header line)
// and its text line without the leading blanks.
struct LogEntry {
    int number;
    std::string text;
};

// The entries from offset 4 to the stored next-entry offset. Fails the test
// when a piece is not in the entry format.
std::vector<LogEntry> ParseLog(const std::string& log);

// The entries of log written since mark, a stored offset read before (below
// 4: from the first entry). The log must not have wrapped.
std::vector<LogEntry> EntriesSince(const std::string& log, uint32_t mark);

// The texts of the entries of the process-wide log written since mark, the
// stored offset that LogMark() answered before (0 when the log had no file
// yet). The log must not have wrapped.
uint32_t LogMark();
std::vector<std::string> LogTextsSince(uint32_t mark);

}  // namespace oxel::test
