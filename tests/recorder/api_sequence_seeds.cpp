// Runs every seed of the exported-call-sequence fuzz target through its body,
// in each build: the ThreadSanitizer build sees the races that the seeds reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ApiSequenceSeeds, EverySeedRunsThroughTheFuzzBody) {
    const char* source = std::getenv("OXEL_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "OXEL_SOURCE_DIR is not set";
    const std::filesystem::path corpus = std::filesystem::path(source) / "fuzz/corpus/api_sequence";
    ASSERT_EQ(0, LLVMFuzzerInitialize(nullptr, nullptr));
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size()));
        ++seeds;
    }
    EXPECT_GT(seeds, 0u) << "no seeds in " << corpus;
}

}  // namespace
