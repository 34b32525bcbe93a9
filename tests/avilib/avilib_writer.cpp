// Writes AVI files through the handle functions, for the tests that need a
// process of their own or files made by the library:
//   avilib_writer unload FILE   creates FILE, writes 5 chunks and exits without
//                               closing, so the unload has to complete it;
//   avilib_writer corpus DIR    writes one file of each shape the library makes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avilib/avi_manager_support.h"
#include "avilib/zravi.h"
#include "platform/wide.h"

namespace {

oxel::platform::WideString widen(const std::string& text) {
    oxel::platform::WideString wide;
    oxel::platform::Utf8ToUtf16(text.data(), text.size(), wide);
    return wide;
}

constexpr uint32_t kVideoChunk = 64;
constexpr uint32_t kAudioChunk = 176;  // 44 stereo 16-bit samples

bool check(int32_t result, const char* what) {
    if (result != ZRAVI_OK) std::fprintf(stderr, "%s answered %d\n", what, result);
    return result == ZRAVI_OK;
}

bool setHeaders(uint32_t handle, uint32_t streams) {
    avi::AVIMAINHEADER main = oxel::test::TestMainHeader(streams);
    if (!check(ZRAVISetMainHeader(handle, &main), "ZRAVISetMainHeader")) return false;
    for (uint32_t s = 0; s < streams; ++s) {
        avi::AVISTREAMHEADER header =
            s == 0 ? oxel::test::TestVideoHeader() : oxel::test::TestAudioHeader();
        avi::BITMAPINFOHEADER format =
            s == 0 ? oxel::test::TestVideoFormat() : oxel::test::TestAudioFormat();
        if (!check(ZRAVISetStreamFormat(handle, s, &format), "ZRAVISetStreamFormat") ||
            !check(ZRAVISetStreamHeader(handle, s, &header), "ZRAVISetStreamHeader"))
            return false;
    }
    return true;
}

// count records (or single chunks with one stream) of recognisable bytes.
bool writeData(uint32_t handle, uint32_t streams, uint32_t count) {
    std::vector<std::vector<uint8_t>> chunks(streams);
    for (uint32_t s = 0; s < streams; ++s)
        chunks[s].assign(s == 0 ? kVideoChunk : kAudioChunk, static_cast<uint8_t>('a' + s));
    for (uint32_t i = 0; i < count; ++i) {
        const void* data[4];
        uint32_t sizes[4];
        uint32_t written[4] = {};
        uint32_t* writtenArray = written;
        for (uint32_t s = 0; s < streams; ++s) {
            chunks[s][0] = static_cast<uint8_t>(i);
            data[s] = chunks[s].data();
            sizes[s] = static_cast<uint32_t>(chunks[s].size());
        }
        if (!check(
                ZRAVISetData(handle, streams, static_cast<int32_t>(i), data, sizes, &writtenArray),
                "ZRAVISetData"))
            return false;
    }
    return true;
}

bool writeFile(const std::string& path, uint32_t streams, uint32_t count) {
    uint32_t handle = 0;
    if (!check(ZRAVICreateFileW(widen(path).c_str(), streams, &handle), "ZRAVICreateFileW"))
        return false;
    bool ok = setHeaders(handle, streams) && writeData(handle, streams, count);
    return check(ZRAVICloseFile(handle), "ZRAVICloseFile") && ok;
}

bool appendTo(const std::string& path, uint32_t count) {
    uint32_t handle = 0;
    if (!check(ZRAVICreateFileW(widen(path).c_str(), 0, &handle), "ZRAVICreateFileW append"))
        return false;
    bool ok = writeData(handle, 1, count);
    return check(ZRAVICloseFile(handle), "ZRAVICloseFile") && ok;
}

int unload(const std::string& path) {
    uint32_t handle = 0;
    if (!check(ZRAVICreateFileW(widen(path).c_str(), 1, &handle), "ZRAVICreateFileW") ||
        !setHeaders(handle, 1) || !writeData(handle, 1, 5))
        return 1;
    return 0;  // the handle stays open: the library's unload completes the file
}

int corpus(const std::string& dir) {
    bool ok = writeFile(dir + "/one_stream.avi", 1, 3) && writeFile(dir + "/empty.avi", 1, 0) &&
              writeFile(dir + "/two_streams_rec.avi", 2, 3) &&
              writeFile(dir + "/three_streams_rec.avi", 3, 2) &&
              writeFile(dir + "/four_streams_rec.avi", 4, 2) &&
              writeFile(dir + "/appended.avi", 1, 2) && appendTo(dir + "/appended.avi", 2);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "unload") == 0) return unload(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "corpus") == 0) return corpus(argv[2]);
    std::fprintf(stderr, "usage: avilib_writer unload FILE | corpus DIR\n");
    return 2;
}
