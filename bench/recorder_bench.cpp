// Speed of the recording path, each figure a ratio against a baseline measured
// in the same run, in rounds that alternate the two so that a shared, noisy
// machine slows both alike:
//   - one recorder per colour mode at 1920 x 1080 and 640 x 480, the caller
//     sending a frame and waiting for the caller event, against bare
//     libjpeg-turbo compressing the same B, G, R frames on one thread, and
//     for BGR24 the same without the file writes, which bare libjpeg-turbo
//     does not make;
//   - eight recorders on eight threads against bare libjpeg-turbo on eight;
//   - the frame conversion of each colour mode against memcpy of its output;
// and the peak memory of one recorder at 1920 x 1080, with the allocations the
// frame path makes per frame. Frames vary from one to the next, at quality 90.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bare_jpeg.h"
#include "platform/threads.h"
#include "qverrors.h"
#include "ratio_line.h"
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

constexpr int kQuality = 90;
constexpr int kRounds = 3;
constexpr int kSlices = 8;  // of each side in a round
constexpr int kDistinctFrames = 8;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Size {
    int width, height;
    int slice;  // frames of one side's slice, some 40 ms
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const Size kSizes[] = {{1920, 1080, 4}, {640, 480, 24}};

struct Mode {
    int32_t number;
    const char* name;
    size_t bytesPerPixel;
};

const Mode kModes[] = {{1, "BGR24", 3}, {0, "BGRA32", 4}, {6, "MONO8", 1}, {11, "RAW8", 1}};

// Frames of one size that change from one to the next as a camera's do: a
// moving, shaded scene with sharp edges and sensor grain. source[mode] holds
// what the caller gives in each source layout, bgr what the conversion of it
// gives, which is what the bare compression receives.
struct Content {
    std::vector<std::vector<uint8_t>> bgr[2];  // [0] colour, [1] grey
    std::vector<std::vector<uint8_t>> bgra;
    std::vector<std::vector<uint8_t>> grey;

    const std::vector<std::vector<uint8_t>>& Source(const Mode& mode) const {
        return mode.bytesPerPixel == 4 ? bgra : mode.bytesPerPixel == 1 ? grey : bgr[0];
    }
    const std::vector<std::vector<uint8_t>>& Bgr(const Mode& mode) const {
        return bgr[mode.bytesPerPixel == 1 ? 1 : 0];
    }
};

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v))); }

Content MakeContent(const Size& size) {
    Content c;
    const size_t pixels = static_cast<size_t>(size.width) * size.height;
    uint32_t grain = 60;
    for (int f = 0; f < kDistinctFrames; ++f) {
        std::vector<uint8_t> bgr(pixels * 3), bgra(pixels * 4), grey(pixels), greyBgr(pixels * 3);
        const double cx = size.width * (0.3 + 0.05 * f), cy = size.height * 0.5;
        const double radius = size.height * 0.2;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                grain = grain * 1664525u + 1013904223u;
                const double noise = static_cast<double>(grain >> 28);
                const double shade =
                    60 * std::sin((x + 7 * f) / 37.0) * std::cos((y - 3 * f) / 23.0);
                const double disc =
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius ? 50 : 0;
                const double checks =
                    x > size.width * 2 / 3 && ((x / 16 + y / 16 + f) & 1) != 0 ? 40 : 0;
                const size_t i = static_cast<size_t>(y) * size.width + x;
                const uint8_t b = Clamp(128 + shade + disc + noise);
                const uint8_t g = Clamp(100 + shade + checks + x * 64.0 / size.width + noise);
                const uint8_t r = Clamp(150 - shade + disc + y * 64.0 / size.height + noise);
                bgr[3 * i] = bgra[4 * i] = b;
                bgr[3 * i + 1] = bgra[4 * i + 1] = g;
                bgr[3 * i + 2] = bgra[4 * i + 2] = r;
                bgra[4 * i + 3] = static_cast<uint8_t>(x);
                grey[i] = greyBgr[3 * i] = greyBgr[3 * i + 1] = greyBgr[3 * i + 2] = g;
            }
        }
        c.bgr[0].push_back(std::move(bgr));
        c.bgr[1].push_back(std::move(greyBgr));
        c.bgra.push_back(std::move(bgra));
        c.grey.push_back(std::move(grey));
    }
    return c;
}

const Content& ContentOf(const Size& size) {
    static std::map<int, Content>* contents = new std::map<int, Content>;
    auto it = contents->find(size.width);
    if (it == contents->end()) it = contents->emplace(size.width, MakeContent(size)).first;
    return it->second;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A folder for the benchmark's files, removed at the end.
class TempFolder {
  public:
    // A name not used before, so that no recording appends to an earlier one.
    std::string NewFile() { return m_dir.File("bench-" + std::to_string(++m_files) + ".avi"); }

  private:
    oxel::test::TempDir m_dir;
    std::atomic<int> m_files{0};
};

TempFolder& Folder() {
    static TempFolder* folder = new TempFolder;
    return *folder;
}

// One recorder recording into a file of its own, fed as an application feeds
// it: a frame, then a wait for the caller event.
class FedRecorder {
  public:
    FedRecorder(uint32_t id, const Size& size, const Mode& mode, bool writeToFile = true)
        : m_recorder(id),
          m_done(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          m_path(Folder().NewFile()) {
        m_recorder.Init(COxelAvi::kModeRecord);
        if (!writeToFile) m_recorder.SetParameter(COxelAvi::PARAM_WRITE_TO_FILE, 0);
        m_recorder.SetParameter(COxelAvi::PARAM_WIDTH, size.width);
        m_recorder.SetParameter(COxelAvi::PARAM_HEIGHT, size.height);
        m_recorder.SetParameter(COxelAvi::PARAM_QUALITY, kQuality);
        m_recorder.SetColourMode(mode.number);
        m_recorder.SetFrameEvent(m_done, COxelAvi::kCallerEventNumber);
        m_recorder.EnableFrameEvent(COxelAvi::kCallerEventNumber, true);
        m_ok = m_recorder.Open(oxel::test::Widen(m_path).c_str()) == 0 && m_recorder.Start() == 0;
    }
    ~FedRecorder() {
        m_recorder.Stop();
        m_recorder.Close();
        m_recorder.SetFrameEvent(nullptr, COxelAvi::kCallerEventNumber);
        CloseHandle(m_done);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);  // keeps the disk use of a run small
    }
    // Sends count frames in turn from frame first on, adding the seconds each
    // took from its hand-over to the caller event to times when given;
    // answers how many the recorder compressed.
    uint32_t Feed(const std::vector<std::vector<uint8_t>>& frames, int count, size_t first = 0,
                  std::vector<double>* times = nullptr) {
        if (!m_ok) return 0;
        const uint32_t before = m_recorder.CompressedFrames();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            m_recorder.AddFrame(frames[(first + static_cast<size_t>(i)) % frames.size()].data());
            WaitForSingleObject(m_done, INFINITE);
            if (times != nullptr) times->push_back(Seconds(start, Clock::now()));
        }
        return m_recorder.CompressedFrames() - before;
    }

  private:
    COxelAvi m_recorder;
    HANDLE m_done;
    std::string m_path;
    bool m_ok = false;
};

// One round of n threads that each compress the frames both ways: with bare
// libjpeg-turbo, and through a recorder of their own. The round alternates
// short slices of the two, every thread in the same slice at once, so that a
// busy phase of the machine falls on both sides alike. It answers the median
// time of a bare frame against that of a recorder's frame (from its hand-over
// to its caller event, which is the recorder's period as the caller sends the
// next frame at once): medians, as another program's burst stretches a few
// frames and leaves the rest alone. The bare compressions run on threads
// started and raised as the recorder's worker is, so that neither side is
// favoured by the scheduler of a busy machine.
class PairedRound {
  public:
    PairedRound(int threads, const Size& size, const Mode& mode, bool writeToFile)
        : m_size(size), m_mode(mode), m_threads(threads), m_writeToFile(writeToFile) {
        m_bareTimes.resize(static_cast<size_t>(threads));
        m_recorderTimes.resize(static_cast<size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            m_callers.emplace_back([this, t] { Run(t, kCaller); });
            m_bareStarts.push_back({this, t});
        }
        for (BareStart& start : m_bareStarts) {
            unsigned id = 0;
            HANDLE thread =
                reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &BareEntry, &start, 0, &id));
            if (thread == nullptr) std::abort();
            SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
            m_bareThreads.push_back(thread);
        }
    }
    ~PairedRound() {
        Begin(kQuit);
        for (std::thread& thread : m_callers) thread.join();
        for (HANDLE thread : m_bareThreads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }

    double RecorderAgainstBare(int slices) {
        Begin(kPrepare);
        Finish();
        for (int slice = 0; slice < slices; ++slice) {
            for (Side side : slice % 2 == 0 ? std::vector<Side>{kBare, kRecorder}
                                            : std::vector<Side>{kRecorder, kBare}) {
                Begin(side);
                Finish();
            }
        }
        Begin(kRelease);
        Finish();
        std::vector<double> bare, recorder;
        for (int t = 0; t < m_threads; ++t) {
            bare.insert(bare.end(), m_bareTimes[t].begin(), m_bareTimes[t].end());
            recorder.insert(recorder.end(), m_recorderTimes[t].begin(), m_recorderTimes[t].end());
        }
        // A frame the recorder did not compress counts against it.
        const double compressed = static_cast<double>(m_compressed.load()) / recorder.size();
        return Median(bare) / Median(recorder) * compressed;
    }

  private:
    enum Side { kPrepare, kBare, kRecorder, kRelease, kQuit };
    enum Role { kCaller, kBareCompressor };
    struct BareStart {
        PairedRound* round;
        int t;
    };

    static unsigned BareEntry(void* start) {
        const BareStart& s = *static_cast<BareStart*>(start);
        s.round->Run(s.t, kBareCompressor);
        return 0;
    }

    void Begin(Side side) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_side = side;
        m_done = 0;
        ++m_phase;
        m_changed.notify_all();
    }
    void Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done == 2 * m_threads; });
    }

    // Each thread takes part in every phase, and works in those of its role.
    void Run(int t, Role role) {
        const Content& content = ContentOf(m_size);
        const auto& bgr = content.Bgr(m_mode);
        const auto& source = content.Source(m_mode);
        std::vector<uint8_t> out(bgr[0].size());
        std::unique_ptr<FedRecorder> recorder;
        uint64_t seen = 0;
        // Both sides go through the same frames in the same order.
        for (int bareSent = t, recorderSent = t;;) {
            Side side;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_phase != seen; });
                seen = m_phase;
                side = m_side;
            }
            if (side == kQuit) return;
            if ((side == kBare) != (role == kBareCompressor)) {
                // Not this thread's phase.
            } else if (side == kPrepare) {
                recorder = std::make_unique<FedRecorder>(static_cast<uint32_t>(t + 1), m_size,
                                                         m_mode, m_writeToFile);
                recorder->Feed(source, 1);  // the first frame writes the header tree
            } else if (side == kBare) {
                for (int i = 0; i < m_size.slice; ++i) {
                    const auto start = Clock::now();
                    EncodeBareJpeg(bgr[static_cast<size_t>(bareSent++) % bgr.size()].data(),
                                   static_cast<unsigned>(m_size.width),
                                   static_cast<unsigned>(m_size.height), out, kQuality);
                    m_bareTimes[t].push_back(Seconds(start, Clock::now()));
                }
            } else if (side == kRecorder) {
                m_compressed += recorder->Feed(
                    source, m_size.slice, static_cast<size_t>(recorderSent), &m_recorderTimes[t]);
                recorderSent += m_size.slice;
            } else {
                recorder.reset();
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (++m_done == 2 * m_threads) m_changed.notify_all();
        }
    }

    const Size& m_size;
    const Mode& m_mode;
    const int m_threads;
    const bool m_writeToFile;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_phase = 0;
    Side m_side = kPrepare;
    int m_done = 0;
    std::atomic<uint32_t> m_compressed{0};
    std::vector<std::vector<double>> m_bareTimes, m_recorderTimes;  // each thread's own
    std::vector<std::thread> m_callers;
    std::vector<BareStart> m_bareStarts;  // stays in place while the threads run
    std::vector<HANDLE> m_bareThreads;
};

double MedianOfRounds(int threads, const Size& size, const Mode& mode, const std::string& subject,
                      const std::string& baseline, const std::string& target,
                      bool writeToFile = true) {
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        PairedRound paired(threads, size, mode, writeToFile);
        ratios.push_back(paired.RecorderAgainstBare(kSlices));
        oxel::bench::PrintRatio(subject, baseline, ratios.back(), target);
    }
    return Median(ratios);
}

void RecorderAgainstBare(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const Mode& mode = kModes[state.range(1)];
    const std::string subject = std::string("recorder ") + mode.name + " " + size.Name();
    const char* target = size.width >= 1920 ? ">= 0.93" : ">= 0.85";
    for (auto _ : state) {
        state.counters["recorder_vs_bare"] =
            MedianOfRounds(1, size, mode, subject, "bare libjpeg-turbo, 1 thread", target);
    }
}

// The same with the file writes turned off: what the write to the file, which
// bare libjpeg-turbo does not make, costs the recorder.
void RecorderWithoutWritesAgainstBare(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const std::string subject = "recorder BGR24 " + size.Name() + ", no file write";
    for (auto _ : state) {
        state.counters["recorder_vs_bare"] =
            MedianOfRounds(1, size, kModes[0], subject, "bare libjpeg-turbo, 1 thread", "", false);
    }
}

void EightRecordersAgainstBare(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const std::string subject = "8 recorders BGR24 " + size.Name();
    for (auto _ : state) {
        state.counters["recorders_vs_bare"] =
            MedianOfRounds(8, size, kModes[0], subject, "bare libjpeg-turbo, 8 threads", ">= 0.92");
    }
}

// The conversion of one frame into packed B, G, R against memcpy of the bytes
// it writes, the frame buffer's; above 1 the conversion is the faster. Frames
// given before the first start are converted and left.
void ConversionAgainstMemcpy(benchmark::State& state) {
    const Size& size = kSizes[state.range(0)];
    const Mode& mode = kModes[state.range(1)];
    const Content& content = ContentOf(size);
    const std::vector<uint8_t>& source = content.Source(mode)[0];
    const std::vector<uint8_t>& packed = content.Bgr(mode)[0];
    std::vector<uint8_t> target(packed.size());
    const int repeats = size.width >= 1920 ? 40 : 300;
    COxelAvi recorder(1);
    recorder.SetParameter(COxelAvi::PARAM_WIDTH, size.width);
    recorder.SetParameter(COxelAvi::PARAM_HEIGHT, size.height);
    recorder.SetColourMode(mode.number);
    const std::string subject = std::string("conversion ") + mode.name + " " + size.Name();
    for (auto _ : state) {
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            for (int i = 0; i < repeats; ++i) recorder.AddFrame(source.data());
            const double copy = Seconds(start, Clock::now());
            start = Clock::now();
            for (int i = 0; i < repeats; ++i) {
                std::memcpy(target.data(), packed.data(), packed.size());
                benchmark::ClobberMemory();
            }
            const double plain = Seconds(start, Clock::now());
            ratios.push_back(plain / copy);
            oxel::bench::PrintRatio(subject, "memcpy of its output", ratios.back());
        }
        state.counters["memcpy_time_vs_copy_time"] = Median(ratios);
    }
}

// Allocations per frame of the frame path, once the first frame is written.
void AllocationsPerFrame(benchmark::State& state) {
    const Size& size = kSizes[0];
    for (auto _ : state) {
        FedRecorder recorder(1, size, kModes[0]);
        const auto& frames = ContentOf(size).bgr[0];
        recorder.Feed(frames, 1);
        const uint64_t before = g_allocations.load();
        const uint32_t fed = recorder.Feed(frames, 24);
        state.counters["allocs_per_frame"] =
            static_cast<double>(g_allocations.load() - before) / std::max<uint32_t>(fed, 1);
    }
}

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
    const Size& size = kSizes[0];
    const auto& frames = ContentOf(size).bgr[0];
    for (auto _ : state) {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";  // lets the peak start again from the current size
        }
        const long before = StatusKilobytes("VmHWM:");
        {
            FedRecorder recorder(1, size, kModes[0]);
            recorder.Feed(frames, 30);
        }
        state.counters["peak_MiB_per_recorder"] = (StatusKilobytes("VmHWM:") - before) / 1024.0;
        // The compressed-frame buffer is allocated whole but only touched as far as
        // the pictures reach, so it adds little to the resident size.
        state.counters["allocated_MiB"] = 2.0 * size.width * size.height * 3 / 1048576.0;
    }
}

void ForEachSizeAndMode(benchmark::internal::Benchmark* b) {
    for (int s = 0; s < 2; ++s) {
        for (int m = 0; m < 4; ++m) b->Args({s, m});
    }
}

BENCHMARK(RecorderAgainstBare)->Apply(ForEachSizeAndMode)->Iterations(1);
BENCHMARK(RecorderWithoutWritesAgainstBare)->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK(EightRecordersAgainstBare)->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK(ConversionAgainstMemcpy)->Apply(ForEachSizeAndMode)->Iterations(1);
BENCHMARK(AllocationsPerFrame)->Iterations(1);
BENCHMARK(PeakMemoryPerRecorder)->Iterations(1);

// Prints each benchmark's counters and nothing of its times.
class CounterReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::printf("%-40s", run.benchmark_name().c_str());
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
    CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
