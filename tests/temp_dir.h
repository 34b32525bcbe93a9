// A fresh folder for one test's files, removed with everything in it at the
// end. Suites that see the library's own headers also get the files' UTF-16
// names, as the wide functions take them.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#if __has_include("platform/wide.h")
#include "platform/wide.h"
#define OXEL_TEST_WIDE_NAMES 1
#endif

namespace oxel::test {

#ifdef OXEL_TEST_WIDE_NAMES
inline oxel::platform::WideString Widen(const std::string& text) {
    oxel::platform::WideString wide;
    if (!oxel::platform::Utf8ToUtf16(text.data(), text.size(), wide))
        throw std::runtime_error("not UTF-8: " + text);
    return wide;
}
#endif

class TempDir {
  public:
    // A name nobody else holds: creating the folder fails when it exists.
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("oxel-test-" + std::to_string(random() % 1000000000000ull));
            if (std::filesystem::create_directory(candidate)) path_ = candidate.generic_string();
        }
        if (path_.empty()) throw std::runtime_error("no temporary folder");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
#ifdef OXEL_TEST_WIDE_NAMES
    oxel::platform::WideString WideFile(const std::string& name) const { return Widen(File(name)); }
#endif

  private:
    std::string path_;
};

}  // namespace oxel::test
