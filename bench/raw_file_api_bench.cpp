// Writes and reads 500 frames of 1920 x 1080 x 8 bits through the qvraw_*
// functions and, in the same run, the same bytes with a plain fwrite/fread
// loop of the same block sizes; prints the throughput ratios of the two.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvraw.h"
#include "ratio_line.h"
#include "temp_dir.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kBits = 8;
constexpr uint32_t kFrames = 500;
constexpr std::size_t kFrameBytes = kWidth * kHeight * kBits / 8;
constexpr std::size_t kRecordBytes = 48;
constexpr std::size_t kHeadBytes = 32;
constexpr double kFileBytes = kHeadBytes + double(kFrames) * (kRecordBytes + kFrameBytes);
constexpr int kRounds = 3;

std::string g_dir;
std::vector<uint8_t> g_frame;

// Best throughput (bytes per second) seen for one way of doing one job.
struct Best {
    double bytesPerSecond = 0;
};
Best g_apiWrite, g_plainWrite, g_apiRead, g_plainRead;

std::string ApiFile() { return g_dir + "/api.raw"; }
std::string PlainFile() { return g_dir + "/plain.raw"; }

template <typename Job>
void Measure(benchmark::State& state, Best& best, Job job) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!job()) {
            state.SkipWithError("the job failed");
            return;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        best.bytesPerSecond = std::max(best.bytesPerSecond, kFileBytes / elapsed.count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

bool ApiWrite() {
    uint32_t id = 0;
    bool ok = qvraw_InitFile(&id, QVRAW_FLAG_WRITE) == QV_SUCCESS &&
              qvraw_SetImageInfo(id, kWidth, kHeight, kBits) == QV_SUCCESS &&
              qvraw_OpenFile(id, ApiFile().c_str()) == QV_SUCCESS;
    for (uint32_t n = 0; ok && n < kFrames; ++n) {
        ok = qvraw_AddFrame(id, g_frame.data(), n) == QV_SUCCESS;
    }
    ok = qvraw_CloseFile(id) == QV_SUCCESS && ok;
    qvraw_ExitFile(id);
    return ok;
}

bool ApiRead() {
    uint32_t id = 0;
    bool ok =
        qvraw_InitFile(&id, 0) == QV_SUCCESS && qvraw_OpenFile(id, ApiFile().c_str()) == QV_SUCCESS;
    uint64_t tag = 0;
    for (uint32_t n = 0; ok && n < kFrames; ++n) {
        ok = qvraw_GetFrame(id, g_frame.data(), &tag) == QV_SUCCESS && tag == n;
    }
    qvraw_ExitFile(id);
    return ok;
}

// The baseline: the same blocks with the run-time's default buffering.
bool PlainWrite() {
    std::FILE* out = std::fopen(PlainFile().c_str(), "wb");
    if (!out) return false;
    uint8_t head[kHeadBytes] = {8, 0, 0, 0, 1, 0, 0,   0,   24,  0,
                                0, 0, 1, 0, 0, 0, 'R', 'A', 'W', ' '};
    uint8_t record[kRecordBytes] = {48, 0, 0, 0, 1, 0, 0, 0};
    bool ok = std::fwrite(head, 1, sizeof head, out) == sizeof head;
    for (uint32_t n = 0; ok && n < kFrames; ++n) {
        record[8] = static_cast<uint8_t>(n);
        ok = std::fwrite(record, 1, sizeof record, out) == sizeof record &&
             std::fwrite(g_frame.data(), 1, kFrameBytes, out) == kFrameBytes;
    }
    return std::fclose(out) == 0 && ok;
}

bool PlainRead() {
    std::FILE* in = std::fopen(ApiFile().c_str(), "rb");
    if (!in) return false;
    uint8_t head[kHeadBytes];
    uint8_t record[kRecordBytes];
    bool ok = std::fread(head, 1, sizeof head, in) == sizeof head;
    for (uint32_t n = 0; ok && n < kFrames; ++n) {
        ok = std::fread(record, 1, sizeof record, in) == sizeof record &&
             std::fread(g_frame.data(), 1, kFrameBytes, in) == kFrameBytes;
    }
    std::fclose(in);
    return ok;
}

void Register(const std::string& name, Best& best, bool (*job)()) {
    benchmark::RegisterBenchmark(
        name.c_str(), [&best, job](benchmark::State& state) { Measure(state, best, job); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    const oxel::test::TempDir dir;
    g_dir = dir.Path();
    g_frame.resize(kFrameBytes);
    for (std::size_t i = 0; i < kFrameBytes; ++i) g_frame[i] = static_cast<uint8_t>(i * 13);

    // Rounds alternate the two ways, so drift in the machine's load hits both.
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        Register("write/qvraw" + suffix, g_apiWrite, &ApiWrite);
        Register("write/fwrite" + suffix, g_plainWrite, &PlainWrite);
    }
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        Register("read/qvraw" + suffix, g_apiRead, &ApiRead);
        Register("read/fread" + suffix, g_plainRead, &PlainRead);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto ratio = [](const Best& api, const Best& plain) {
        return plain.bytesPerSecond > 0 ? api.bytesPerSecond / plain.bytesPerSecond : 0.0;
    };
    std::printf("throughput ratio qvraw / plain stdio (best of %d rounds; target >= 0.9):\n",
                kRounds);
    std::printf("  write: %.3f\n", ratio(g_apiWrite, g_plainWrite));
    std::printf("  read:  %.3f\n", ratio(g_apiRead, g_plainRead));
    oxel::bench::PrintRatio("raw file write (qvraw)", "plain stdio fwrite",
                            ratio(g_apiWrite, g_plainWrite), ">= 0.9");
    oxel::bench::PrintRatio("raw file read (qvraw)", "plain stdio fread",
                            ratio(g_apiRead, g_plainRead), ">= 0.9");
    return 0;
}
