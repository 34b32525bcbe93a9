// Speed of the recording path, each figure a ratio against a baseline measured
// in the same run, so that a shared, noisy machine still gives comparable numbers:
//   - one recorder fed as fast as it takes frames, against the codec alone;
//   - eight recorders on eight threads against one, beside bare libjpeg-turbo
//     on eight threads against one;
//   - the frame conversion of each colour mode against memcpy of the same bytes;
// and the peak memory of one recorder at 1920 x 1080, with the allocations the
// frame path makes per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bare_jpeg.h"
#include "qverrors.h"
#include "recorder/recorder.h"
#include "temp_dir.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counts the allocations of the whole program, to find those made per frame.
// The replacements pair malloc with free themselves, which GCC cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::vector<uint8_t> Pattern(int width, int height, size_t bytesPerPixel) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const size_t pixel = i / bytesPerPixel;
        const size_t x = pixel % width, y = pixel / width;
        pixels[i] = static_cast<uint8_t>((x * (1 + i % bytesPerPixel) + y * 3) ^ (x * y / 64));
    }
    return pixels;
}

// A folder for the benchmark's files, removed at the end.
class TempFolder {
  public:
    oxel::platform::WideString File(int n) const {
        return m_dir.WideFile("bench-" + std::to_string(n) + ".avi");
    }

  private:
    oxel::test::TempDir m_dir;
};

// The worker is done with the last frame once a status query is answered.
void WaitIdle(COxelAvi& recorder) {
    while (recorder.AddFrame(nullptr) == QV_ERR_FRAME_REFUSED) std::this_thread::yield();
}

// Frames per second of the codec alone on this thread.
double CodecRate(const std::vector<uint8_t>& frame, int frames) {
    CCodec codec;
    codec.SetImageSize(kWidth, kHeight);
    std::vector<uint8_t> out(frame.size());
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        codec.SetFrameSize(static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(codec.Encode(frame.data(), out.data()));
    }
    return frames / Seconds(start, Clock::now());
}

// Feeds one recorder as fast as it takes frames; answers the frames it
// compressed per second and the allocations made per frame.
struct FeedResult {
    double rate = 0;
    double allocationsPerFrame = 0;
};

FeedResult FeedRecorder(uint32_t id, const oxel::platform::WideString& path,
                        const std::vector<uint8_t>& frame, int frames) {
    FeedResult result;
    COxelAvi recorder(id);
    recorder.Init(COxelAvi::kModeRecord);
    recorder.SetParameter(COxelAvi::PARAM_WIDTH, kWidth);
    recorder.SetParameter(COxelAvi::PARAM_HEIGHT, kHeight);
    recorder.SetColourMode(1);
    // Waiting on the caller event, as an application does, leaves the cores to the workers.
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    recorder.SetFrameEvent(done, COxelAvi::kCallerEventNumber);
    recorder.EnableFrameEvent(COxelAvi::kCallerEventNumber, true);
    if (recorder.Open(path.c_str()) == 0 && recorder.Start() == 0) {
        recorder.AddFrame(frame.data());  // the first frame writes the header tree
        WaitForSingleObject(done, INFINITE);
        const uint32_t before = recorder.CompressedFrames();
        const uint64_t allocationsBefore = g_allocations.load();
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            recorder.AddFrame(frame.data());
            WaitForSingleObject(done, INFINITE);
        }
        const auto end = Clock::now();
        result.allocationsPerFrame =
            static_cast<double>(g_allocations.load() - allocationsBefore) / frames;
        result.rate = (recorder.CompressedFrames() - before) / Seconds(start, end);
        recorder.Stop();
    }
    recorder.Close();
    recorder.SetFrameEvent(nullptr, COxelAvi::kCallerEventNumber);
    CloseHandle(done);
    return result;
}

void RecorderAgainstCodec(benchmark::State& state) {
    const std::vector<uint8_t> frame = Pattern(kWidth, kHeight, 3);
    TempFolder folder;
    for (auto _ : state) {
        double codec = 0, recorder = 0, allocations = 0;
        // Interleaved rounds, so that a slow phase of the machine hits both.
        for (int round = 0; round < 3; ++round) {
            codec += CodecRate(frame, 100);
            const FeedResult fed = FeedRecorder(1, folder.File(round), frame, 100);
            recorder += fed.rate;
            allocations += fed.allocationsPerFrame / 3;
        }
        state.counters["recorder_vs_codec"] = recorder / codec;
        state.counters["allocs_per_frame"] = allocations;
    }
}
BENCHMARK(RecorderAgainstCodec)->Iterations(1);

// Total frames per second of work(thread) run on n threads at once.
template <class Work>
double ParallelRate(int threads, int framesEach, Work work) {
    std::vector<std::thread> pool;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point start;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            work(t);
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    start = Clock::now();
    go = true;
    for (std::thread& thread : pool) thread.join();
    return threads * framesEach / Seconds(start, Clock::now());
}

void ScalingOfEightRecorders(benchmark::State& state) {
    const std::vector<uint8_t> frame = Pattern(kWidth, kHeight, 3);
    constexpr int kFrames = 60;
    TempFolder folder;
    auto recorders = [&](int t) {
        FeedRecorder(static_cast<uint32_t>(t + 1), folder.File(t), frame, kFrames);
    };
    auto bare = [&](int) {
        std::vector<uint8_t> out(frame.size());
        for (int i = 0; i < kFrames; ++i) EncodeBareJpeg(frame.data(), kWidth, kHeight, out);
    };
    for (auto _ : state) {
        double bare1 = 0, bare8 = 0, rec1 = 0, rec8 = 0;
        for (int round = 0; round < 2; ++round) {
            bare1 += ParallelRate(1, kFrames, bare);
            bare8 += ParallelRate(8, kFrames, bare);
            rec1 += ParallelRate(1, kFrames, recorders);
            rec8 += ParallelRate(8, kFrames, recorders);
        }
        const double bareScaling = bare8 / bare1;
        const double recorderScaling = rec8 / rec1;
        state.counters["bare_8_vs_1"] = bareScaling;
        state.counters["recorders_8_vs_1"] = recorderScaling;
        state.counters["recorders_vs_bare_scaling"] = recorderScaling / bareScaling;
    }
}
BENCHMARK(ScalingOfEightRecorders)->Iterations(1);

// The conversion of one frame into packed B, G, R against memcpy of the bytes
// it writes, the frame buffer's. Frames given before the first start are
// converted and left.
void CopyAgainstMemcpy(benchmark::State& state) {
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const size_t bytesPerPixel = mode == 0 ? 4 : mode == 1 ? 3 : 1;
    constexpr int kW = 1920, kH = 1080, kRepeats = 50;
    const std::vector<uint8_t> source = Pattern(kW, kH, bytesPerPixel);
    const std::vector<uint8_t> packed = Pattern(kW, kH, 3);
    std::vector<uint8_t> target(packed.size());
    COxelAvi recorder(1);
    recorder.SetParameter(COxelAvi::PARAM_WIDTH, kW);
    recorder.SetParameter(COxelAvi::PARAM_HEIGHT, kH);
    recorder.SetColourMode(mode);
    for (auto _ : state) {
        double copy = 0, plain = 0;
        for (int round = 0; round < 3; ++round) {
            auto start = Clock::now();
            for (int i = 0; i < kRepeats; ++i) recorder.AddFrame(source.data());
            copy += Seconds(start, Clock::now());
            start = Clock::now();
            for (int i = 0; i < kRepeats; ++i) {
                std::memcpy(target.data(), packed.data(), packed.size());
                benchmark::ClobberMemory();
            }
            plain += Seconds(start, Clock::now());
        }
        state.counters["memcpy_time_vs_copy_time"] = plain / copy;
    }
}
BENCHMARK(CopyAgainstMemcpy)->Arg(0)->Arg(1)->Arg(6)->Arg(11)->Iterations(1);

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// The rise of the peak resident size while one recorder records 1920 x 1080.
void PeakMemoryPerRecorder(benchmark::State& state) {
    constexpr int kW = 1920, kH = 1080;
    const std::vector<uint8_t> frame = Pattern(kW, kH, 3);
    TempFolder folder;
    for (auto _ : state) {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // lets the peak start again from the current size
        }
        const long before = StatusKilobytes("VmHWM:");
        {
            COxelAvi recorder(1);
            recorder.Init(COxelAvi::kModeRecord);
            recorder.SetParameter(COxelAvi::PARAM_WIDTH, kW);
            recorder.SetParameter(COxelAvi::PARAM_HEIGHT, kH);
            recorder.SetColourMode(1);
            recorder.Open(folder.File(99).c_str());
            recorder.Start();
            for (int i = 0; i < 30; ++i) {
                WaitIdle(recorder);
                recorder.AddFrame(frame.data());
            }
            WaitIdle(recorder);
            recorder.Stop();
            recorder.Close();
        }
        state.counters["peak_MiB_per_recorder"] = (StatusKilobytes("VmHWM:") - before) / 1024.0;
        // The compressed-frame buffer is allocated whole but only touched as far as
        // the pictures reach, so it adds little to the resident size.
        state.counters["allocated_MiB"] = 2 * kW * kH * 3 / 1048576.0;
    }
}
BENCHMARK(PeakMemoryPerRecorder)->Iterations(1);

// Prints each benchmark's ratios and nothing of its times.
class RatioReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::printf("%-30s", run.benchmark_name().c_str());
            for (const auto& counter : run.counters) {
                std::printf("  %s %.3f", counter.first.c_str(), counter.second.value);
            }
            std::printf("\n");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
