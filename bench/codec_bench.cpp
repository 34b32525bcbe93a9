// The codec's JPEG step against a bare libjpeg-turbo compression of the same
// 1920 x 1080 frames with the same settings, so the wrapper's cost shows as a
// ratio measured in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bare_jpeg.h"
#include "ratio_line.h"
#include "recorder/codec.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3;

const std::vector<uint8_t>& Frame() {
    static const std::vector<uint8_t>* frame = [] {
        auto* bgr = new std::vector<uint8_t>(kFrameBytes);
        uint32_t state = 7;
        for (size_t i = 0; i < bgr->size(); ++i) {
            // A smooth picture with some grain, like a camera's.
            state = state * 1103515245u + 12345u;
            size_t pixel = i / 3;
            (*bgr)[i] = static_cast<uint8_t>((pixel % kWidth) / 8 + (pixel / kWidth) / 8 +
                                             (i % 3) * 40 + ((state >> 16) & 15));
        }
        return bgr;
    }();
    return *frame;
}

void BM_Codec(benchmark::State& state) {
    CCodec codec;
    codec.SetImageSize(kWidth, kHeight);
    std::vector<uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        codec.SetFrameSize(static_cast<uint32_t>(out.size()));
        if (codec.Encode(Frame().data(), out.data()) != 0) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

// The same picture settings straight on libjpeg.
void BM_BareLibjpeg(benchmark::State& state) {
    std::vector<uint8_t> out(kFrameBytes);
    for (auto _ : state) {
        EncodeBareJpeg(Frame().data(), kWidth, kHeight, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

BENCHMARK(BM_BareLibjpeg)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_Codec)->Unit(benchmark::kMillisecond)->Repetitions(9);

// Keeps the median time of each benchmark to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const {
        auto bare = medians_.find("BM_BareLibjpeg");
        auto codec = medians_.find("BM_Codec");
        if (bare == medians_.end() || codec == medians_.end() || codec->second <= 0) return;
        std::printf("codec throughput / bare libjpeg throughput: %.3f (target at least 0.95)\n",
                    bare->second / codec->second);
        oxel::bench::PrintRatio("codec 1920x1080 q75 (CCodec::Encode)", "bare libjpeg-turbo",
                                bare->second / codec->second, ">= 0.95");
    }

  private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions let a noisy neighbour slow both sides alike; a
    // flag given on the command line still wins, as it comes later.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
