// Helpers of the recorder suites: temporary folders, a reader of the AVI files
// a recording writes, test pictures and the command-line tools that check them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvdefs.h"
#include "temp_dir.h"

namespace recorder_test {

using oxel::test::TempDir;

// Wide text as the interface takes it: QVWCHAR is wchar_t on Windows and
// char16_t elsewhere, 16-bit UTF-16 units on both.
using WideText = std::basic_string<QVWCHAR>;

// UTF-16 of a UTF-8 text.
WideText Utf16(const std::string& text);

// A wide literal in QVWCHAR units, written as u"..." on every build; the
// zeros inside it are kept.
template <size_t N>
WideText Wide(const char16_t (&literal)[N]) {
    return WideText(literal, literal + N - 1);
}

bool FileExists(const std::string& path);
// A path of exactly length characters ending in ".avi" below folder, through
// folders (made here) of at most 200 characters, so each component is a legal name.
std::string LongPath(const std::string& folder, size_t length);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

uint16_t Le16(const uint8_t* bytes);
uint32_t Le32(const uint8_t* bytes);

// The chunks of a one-stream AVI file, found by walking its RIFF tree.
struct AviContents {
    bool parsed = false;
    std::vector<uint8_t> avih;  // bodies of the header chunks
    std::vector<uint8_t> strh;
    std::vector<uint8_t> strf;
    std::vector<std::vector<uint8_t>> frames;  // the '00dc' bodies in file order
    uint32_t indexEntries = 0;                 // 16-byte entries of 'idx1'
};
AviContents ReadAvi(const std::string& path);

// Packed B, G, R: smooth gradients that move with the frame number, so that a
// JPEG picture of them keeps close to the source.
std::vector<uint8_t> TestPattern(int width, int height, int frame);

// Peak signal-to-noise ratio in dB of two pictures of n bytes.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n);

// Whether a folder exists and holds nothing.
bool FolderIsEmpty(const std::string& path);

// Whether a program can be found on the search path. A Windows test program
// finds none: the host's tools check its files from a script of their own.
bool HaveProgram(const std::string& name);
// Runs a shell command and answers its standard output; status gets its exit status.
std::string RunCommand(const std::string& command, int* status);

}  // namespace recorder_test
