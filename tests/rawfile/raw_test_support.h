// Small helpers shared by the raw file suites: whole-file reads and writes
// and the hand-made files they compare against. They use nothing of the library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace rawtest {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bytes of frame `index` in the test files: easy to tell apart per frame.
inline std::vector<uint8_t> FramePattern(uint32_t index, std::size_t size) {
    std::vector<uint8_t> frame(size);
    for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(index * 37 + i * 7 + 1);
    return frame;
}

// A whole file built by hand: preamble, header, then one record and its bytes
// per frame, laid out as the format fixes it.
struct HandFrame {
    uint64_t tag;
    std::vector<uint8_t> data;
    uint32_t size = 48;
    uint32_t version = 1;
    uint64_t reserved[3] = {0, 0, 0};
    // Written as the record's data size when set; else the data's length.
    int64_t dataSize = -1;
};

inline std::vector<uint8_t> HandFile(uint32_t width, uint32_t height, uint32_t bits,
                                     const std::vector<HandFrame>& frames) {
    std::vector<uint8_t> out;
    PutU32(out, 8);
    PutU32(out, 1);
    PutU32(out, 24);
    PutU32(out, 1);
    out.insert(out.end(), {'R', 'A', 'W', ' '});
    PutU32(out, width);
    PutU32(out, height);
    PutU32(out, bits);
    for (const HandFrame& frame : frames) {
        PutU32(out, frame.size);
        PutU32(out, frame.version);
        PutU64(out, frame.tag);
        for (uint64_t value : frame.reserved) PutU64(out, value);
        PutU64(out,
               frame.dataSize >= 0 ? static_cast<uint64_t>(frame.dataSize) : frame.data.size());
        out.insert(out.end(), frame.data.begin(), frame.data.end());
    }
    return out;
}

}  // namespace rawtest
