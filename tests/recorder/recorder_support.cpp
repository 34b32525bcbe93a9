/*
 * Supplies the recorder tests with paths, pictures and a small AVI parser that shares no code with
 * the recorder's writer. ReadAvi loads a whole file, checks the RIFF header and lets WalkChunks
 * sort the chunk bodies into an AviContents. The program helpers start a shell on other systems
 * and answer with a fixed failure on Windows.
 */
#include "recorder/recorder_support.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace recorder_test {

// The lead byte gives the sequence length and its first bits, and each following byte adds six: E2
// 82 AC becomes 2, then 0x82, then 0x20AC. The text is taken to be valid UTF-8, as nothing is
// rejected.
WideText Utf16(const std::string& text) {
    WideText out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        size_t length = 1;
        if (byte >= 0xF0) {
            code = byte & 0x07;
            length = 4;
        } else if (byte >= 0xE0) {
            code = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            length = 2;
        }
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {
            // Codes above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and whose lower ten bits give 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<QVWCHAR>(0xD800 + (code >> 10)));
            out.push_back(static_cast<QVWCHAR>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<QVWCHAR>(code));
        }
    }
    return out;
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // With an error code the call does not throw; a path that cannot be examined counts as absent.
    return std::filesystem::exists(path, error);
}

std::string LongPath(const std::string& folder, size_t length) {
    std::string path = folder + "/";
    // For a folder of 20 characters and a length of 300, path grows from 21 to 222 and the loop
    // ends; 74 letters and the extension then make exactly 300. The file itself is not created.
    while (path.size() + 201 < length) {
        path += std::string(200, 'd') + "/";
        std::error_code ignored;
        std::filesystem::create_directory(path, ignored);
    }
    path += std::string(length - path.size() - 4, 'n') + ".avi";
    return path;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    // Binary mode keeps Windows from translating line ends. A file that cannot be opened gives an
    // empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t Le32(const uint8_t* bytes) {
    // The bytes are widened to unsigned first, because a plain byte promotes to int and a shift by
    // 24 could reach its sign bit.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

namespace {

bool IsTag(const uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// Walks the chunks in [begin, end), descending into every list.
bool WalkChunks(const std::vector<uint8_t>& file, size_t begin, size_t end, AviContents& avi) {
    size_t at = begin;
    while (at + 8 <= end) {
        const uint8_t* header = file.data() + at;
        const size_t size = Le32(header + 4);
        const size_t body = at + 8;
        // Checked before the body is touched, so a chunk that claims more than its parent holds
        // ends the walk.
        if (body + size > end) return false;
        if (IsTag(header, "LIST")) {
            // A list body starts with a four-byte type, and its children follow that.
            if (size < 4 || !WalkChunks(file, body + 4, body + size, avi)) return false;
        } else {
            std::vector<uint8_t> data(file.begin() + static_cast<long>(body),
                                      file.begin() + static_cast<long>(body + size));
            // The tags exclude each other, so data is moved from at most once. A repeated header
            // chunk replaces the earlier one, while frames add up.
            if (IsTag(header, "avih")) avi.avih = std::move(data);
            if (IsTag(header, "strh")) avi.strh = std::move(data);
            if (IsTag(header, "strf")) avi.strf = std::move(data);
            if (IsTag(header, "00dc")) avi.frames.push_back(std::move(data));
            if (IsTag(header, "idx1")) avi.indexEntries = static_cast<uint32_t>(size / 16);
        }
        // RIFF pads odd bodies to an even length: a size of 5 takes up 6 bytes.
        at = body + size + (size & 1);
    }
    // Leftover bytes too few for a chunk header make the result false, but avi keeps what was
    // found until then.
    return at == end;
}

}  // namespace

AviContents ReadAvi(const std::string& path) {
    AviContents avi;
    const std::vector<uint8_t> file = ReadFileBytes(path);
    if (file.size() < 12 || !IsTag(file.data(), "RIFF") || !IsTag(file.data() + 8, "AVI ")) {
        return avi;
    }
    // The RIFF size does not count its own eight leading bytes, hence the 8. The file's real
    // length caps it, and bytes behind the RIFF chunk are not looked at.
    const size_t end = std::min(file.size(), static_cast<size_t>(Le32(file.data() + 4)) + 8);
    avi.parsed = WalkChunks(file, 12, end, avi);
    return avi;
}

std::vector<uint8_t> TestPattern(int width, int height, int frame) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Up to frame 60 the first two channels stay within 255; later ones would wrap and
            // break the smooth gradient. The third swings between 28 and 228.
            p[0] = static_cast<uint8_t>((x + 2 * frame) * 255 / (width + 120));
            p[1] = static_cast<uint8_t>((y + frame) * 255 / (height + 60));
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y + 4 * frame) / 40.0));
        }
    }
    return pixels;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal pictures would divide by zero, so 99 stands for them. If each byte is off by 1, the
    // mean square is 1 and the result about 48.1 dB.
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

bool FolderIsEmpty(const std::string& path) {
    std::error_code error;
    // A missing folder sets the error and so does not count as empty.
    return std::filesystem::is_empty(path, error) && !error;
}

#if defined(_WIN32)
bool HaveProgram(const std::string&) { return false; }

std::string RunCommand(const std::string&, int* status) {
    if (status != nullptr) *status = -1;
    return std::string();
}
#else
bool HaveProgram(const std::string& name) {
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose waits for the command and answers a wait status, which holds an exit code only if the
    // command ended by itself; after a signal the status is -1, as when no pipe could be opened.
    const int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}
#endif

}  // namespace recorder_test
