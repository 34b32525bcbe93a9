// The handle functions' data path against plain write loops of the same bytes,
// measured side by side in each iteration so only ratios are reported: large
// frames (the chunk write must cost no more than its two writes), small chunks
// (the per-chunk overhead), and the close that writes a large index.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "avilib/zravi.h"
#include "platform/wide.h"
#include "ratio_line.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// One folder for the whole run, removed when the program ends.
const std::string& tempFolder() {
    static const oxel::test::TempDir folder;
    return folder.Path();
}

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A one-stream file ready for data; 0 when it could not be made.
uint32_t createAvi(const std::string& path) {
    uint32_t handle = 0;
    if (ZRAVICreateFileW(oxel::test::Widen(path).c_str(), 1, &handle) != ZRAVI_OK) return 0;
    return handle;
}

// count chunks of one buffer through ZRAVISetData; the seconds they took.
double libraryRun(const std::string& path, const std::vector<uint8_t>& chunk, uint32_t count,
                  benchmark::State& state) {
    uint32_t handle = createAvi(path);
    if (handle == 0) {
        state.SkipWithError("create failed");
        return 1;
    }
    const void* data[] = {chunk.data()};
    uint32_t sizes[] = {static_cast<uint32_t>(chunk.size())};
    uint32_t written[] = {0};
    uint32_t* writtenArray = written;
    auto start = Clock::now();
    for (uint32_t i = 0; i < count; ++i)
        if (ZRAVISetData(handle, 1, static_cast<int32_t>(i), data, sizes, &writtenArray) !=
            ZRAVI_OK) {
            state.SkipWithError("ZRAVISetData failed");
            break;
        }
    double elapsed = seconds(start);
    ZRAVICloseFile(handle);
    unlink(path.c_str());
    return elapsed;
}

// The same chunks as a plain loop: the 8-byte header, then the data.
double plainRun(const std::string& path, const std::vector<uint8_t>& chunk, uint32_t count,
                benchmark::State& state) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd == -1) {
        state.SkipWithError("open failed");
        return 1;
    }
    uint8_t header[8] = {'0', '0', 'd', 'c'};
    const uint32_t size = static_cast<uint32_t>(chunk.size());
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    auto start = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        if (::write(fd, header, sizeof header) != sizeof header ||
            ::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            state.SkipWithError("write failed");
            break;
        }
    }
    double elapsed = seconds(start);
    ::close(fd);
    unlink(path.c_str());
    return elapsed;
}

// Both runs in every iteration, their order alternating so that neither
// always meets the other's write-back.
void compareChunks(benchmark::State& state, const char* subject, const char* target,
                   size_t chunkBytes, uint32_t count) {
    const std::vector<uint8_t> chunk(chunkBytes, 0x5A);
    const std::string avi = tempFolder() + "/library.avi";
    const std::string plain = tempFolder() + "/plain.bin";
    double library = 0, baseline = 0;
    bool libraryFirst = true;
    for (auto _ : state) {
        if (libraryFirst) {
            library += libraryRun(avi, chunk, count, state);
            baseline += plainRun(plain, chunk, count, state);
        } else {
            baseline += plainRun(plain, chunk, count, state);
            library += libraryRun(avi, chunk, count, state);
        }
        libraryFirst = !libraryFirst;
    }
    state.counters["library_vs_plain_throughput"] = baseline / library;
    oxel::bench::PrintRatio(subject, "plain write", baseline / library, target);
    // The library's own rate, beside the ratio that is the measure to compare.
    state.counters["library_chunks_per_second"] =
        library > 0 ? static_cast<double>(count) * static_cast<double>(state.iterations()) / library
                    : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count *
                            static_cast<int64_t>(chunkBytes + 8));
}

// 2,000 frames of 150 KB; the target is a throughput ratio of at least 0.9.
void BM_LargeChunks(benchmark::State& state) {
    compareChunks(state, "chunk writes, 150 KB (ZRAVISetData)", ">= 0.9", 150 * 1024, 2000);
}

// 64-byte chunks: the fixed cost of a chunk (look-up, lock, index entry).
void BM_SmallChunks(benchmark::State& state) {
    compareChunks(state, "chunk writes, 64 B (ZRAVISetData)", "", 64, 100000);
}

// The close of a file with 100,000 index entries against one plain write of
// the same index bytes (the tree itself is a few hundred bytes).
void BM_CloseWithIndex(benchmark::State& state) {
    constexpr uint32_t kEntries = 100000;
    const std::vector<uint8_t> chunk(4, 1);
    const std::vector<uint8_t> index(8 + size_t{kEntries} * 16, 2);
    const std::string avi = tempFolder() + "/index.avi";
    const std::string plain = tempFolder() + "/index.bin";
    double close = 0, baseline = 0;
    for (auto _ : state) {
        uint32_t handle = createAvi(avi);
        const void* data[] = {chunk.data()};
        uint32_t sizes[] = {4};
        uint32_t written[] = {0};
        uint32_t* writtenArray = written;
        for (uint32_t i = 0; i < kEntries && handle != 0; ++i)
            ZRAVISetData(handle, 1, 0, data, sizes, &writtenArray);
        auto start = Clock::now();
        if (ZRAVICloseFile(handle) != ZRAVI_OK) state.SkipWithError("close failed");
        close += seconds(start);
        unlink(avi.c_str());

        int fd = ::open(plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        start = Clock::now();
        if (::write(fd, index.data(), index.size()) != static_cast<ssize_t>(index.size()))
            state.SkipWithError("plain write failed");
        baseline += seconds(start);
        ::close(fd);
        unlink(plain.c_str());
    }
    state.counters["close_vs_plain_index_write_time"] = close / baseline;
    oxel::bench::PrintRatio("close with 100,000 index entries", "plain write of the index",
                            baseline / close);
}

BENCHMARK(BM_LargeChunks)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallChunks)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseWithIndex)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
