// Arbitrary bytes as an AVI file: opened read-only through the file manager and
// for appending through the handle functions; every header and format is read,
// and an append open takes two chunks and is closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "avilib/avi_file_manager.h"
#include "avilib/zravi.h"
#include "platform/wide.h"
#include "static_order.h"

namespace {

// Built before the log reads WINDIR: without one, the log goes to a folder of
// this run, never into the user's state directory. (On Windows, where the
// body also runs in the tests, the log keeps to the system's Windows directory.)
class FuzzFolder {
  public:
    FuzzFolder() {
        std::random_device seed;
        path_ = (std::filesystem::temp_directory_path() /
                 ("avi_file_fuzz." + std::to_string(std::mt19937_64(seed())() % 1000000000000ull)))
                    .generic_string();
        std::error_code ignored;
        std::filesystem::create_directories(path_, ignored);
#if !defined(_WIN32)
        if (std::getenv("WINDIR") == nullptr) setenv("WINDIR", path_.c_str(), 1);
#endif
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

FuzzFolder fuzzFolder OXEL_STATIC_ORDER(OXEL_ORDER_TEST_LOG_FOLDER);

void readRecords(uint32_t handle) {
    avi::AVIMAINHEADER main;
    ZRAVIGetMainHeader(handle, &main);
    for (uint32_t stream = 0; stream < 5; ++stream) {
        avi::AVISTREAMHEADER header;
        avi::BITMAPINFOHEADER format;
        ZRAVIGetStreamHeader(handle, stream, &header);
        ZRAVIGetStreamFormat(handle, stream, &format);
    }
}

void appendTwoChunks(uint32_t handle) {
    static const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    for (uint32_t size : {7u, 4u}) {
        const void* data[] = {bytes};
        uint32_t sizes[] = {size};
        uint32_t written[] = {0};
        uint32_t* writtenArray = written;
        ZRAVISetData(handle, 1, 0, data, sizes, &writtenArray);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzFolder.path() + "/input.avi";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    oxel::platform::WideString name;
    oxel::platform::Utf8ToUtf16(path.data(), path.size(), name);

    uint32_t handle = 0;
    if (g_AviFileManager.Open(&handle, name.c_str(), false, 0) == ZRAVI_OK) {
        readRecords(handle);
        ZRAVICloseFile(handle);
    }
    if (ZRAVICreateFileW(name.c_str(), 0, &handle) == ZRAVI_OK) {
        readRecords(handle);
        appendTwoChunks(handle);
        ZRAVICloseFile(handle);
    }
    return 0;
}
