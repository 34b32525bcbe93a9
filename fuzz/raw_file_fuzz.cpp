// Drives a raw file read object over arbitrary bytes: open, image information,
// size, frames until the end, and seeks. A hostile header may announce frames
// of up to 512 MiB; frames above a small cap are never read, so no input makes
// the target allocate much.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rawfile/raw_file.h"

namespace {

constexpr uint64_t kMaxFrameBytes = 1 << 20;
constexpr int kMaxFrames = 256;

std::string g_path;

void RemoveScratchFile() { unlink(g_path.c_str()); }

const std::string& ScratchPath() {
    if (g_path.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/raw_file_fuzz_XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        close(fd);
        g_path = pattern;
        std::atexit(RemoveScratchFile);
    }
    return g_path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(ScratchPath().c_str(), "wb");
    if (!out) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

// Reads frames until the first failure; every frame must fit the buffer.
void ReadFrames(oxelFile::IFile& file, std::vector<uint8_t>& frame) {
    uint64_t tag = 0;
    uint64_t reserved[3];
    for (int n = 0; n < kMaxFrames; ++n) {
        if (file.GetFrame(frame.data(), reserved, &tag) != oxelFile::RAWFILE_OK) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size)) return 0;
    oxelFile::COxelFile file(1, oxelFile::RAWFILE_MODE_READ);
    if (file.Open(ScratchPath()) != oxelFile::RAWFILE_OK) return 0;
    uint32_t info[3] = {};
    for (int32_t key = oxelFile::RAWINFO_WIDTH; key <= oxelFile::RAWINFO_BITS_PER_PIXEL; ++key) {
        file.GetImageInfo(key, &info[key - 1]);
    }
    float kilobytes = 0;
    file.GetSize(&kilobytes);
    const uint64_t frameSize = oxelFile::RawFrameSize(info[0], info[1], info[2]);
    const uint32_t seekTo = size > 0 ? data[size - 1] % 8 : 0;
    if (frameSize > kMaxFrameBytes) {
        // Too large to read: only the paths that touch no frame bytes.
        file.SeekFrame(seekTo);
        file.SeekFrame(0xFFFFFFFFu);
        file.GetFrame(nullptr, nullptr, nullptr);
        return 0;
    }
    std::vector<uint8_t> frame(frameSize);
    ReadFrames(file, frame);
    if (file.SeekFrame(seekTo) == oxelFile::RAWFILE_OK) ReadFrames(file, frame);
    if (file.SeekFrame(0xFFFFFFFFu) == oxelFile::RAWFILE_OK) ReadFrames(file, frame);
    file.Close();
    return 0;
}
