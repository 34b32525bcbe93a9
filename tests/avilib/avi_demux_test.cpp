// Files written through the handle functions are read by a standard demuxer
// (ffprobe) with the right streams and packet counts, and the fuzz target's
// body takes every seed of its corpus without harm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "avilib/avi_manager_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Through the shell of the Linux build. The Windows build finds none: Wine
// starts ffprobe of the Linux side, but detached, without its output or exit
// status, so the check is skipped there.
bool haveFfprobe() { return std::system("command -v ffprobe > /dev/null 2>&1") == 0; }

// "index,type,packets" per stream, as ffprobe counts them.
std::vector<std::string> probe(const std::string& file) {
    std::string command =
        "ffprobe -v quiet -count_packets -show_entries "
        "stream=index,codec_type,nb_read_packets -of csv=p=0 '" +
        file + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) lines.push_back(text);
    }
    pclose(pipe);
    return lines;
}

TEST(Demuxer, ReadsOneStreamFilesAndRecordFilesOfUpToFourStreams) {
    oxel::test::TempDir dir;
    // The writer makes every shape whether or not a demuxer reads them.
    ASSERT_EQ(
        0, oxel::test::RunProgram({oxel::test::ProgramPath("avilib_writer"), "corpus", dir.Path()},
                                  {{"WINDIR", dir.Path()}}));
    if (!haveFfprobe()) GTEST_SKIP() << "no ffprobe to run; the demuxer check is skipped";
    struct Case {
        const char* file;
        std::vector<std::string> streams;
    };
    const Case cases[] = {
        {"one_stream.avi", {"0,video,3"}},
        {"appended.avi", {"0,video,4"}},
        {"two_streams_rec.avi", {"0,video,3", "1,audio,3"}},
        {"three_streams_rec.avi", {"0,video,2", "1,audio,2", "2,audio,2"}},
        {"four_streams_rec.avi", {"0,video,2", "1,audio,2", "2,audio,2", "3,audio,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.streams, probe(dir.File(c.file)));
    }
}

// The body checks only that no input makes the readers crash, which the
// sanitizer builds see; it answers 0 whatever it finds. Here each seed must
// run through it and be left as it was.
TEST(FuzzSeeds, EverySeedRunsThroughTheFuzzBody) {
    const char* source = std::getenv("OXEL_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "OXEL_SOURCE_DIR is not set";
    const std::filesystem::path corpus = std::filesystem::path(source) / "fuzz/corpus/avi_file";
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = oxel::test::ReadWholeFile(entry.path().string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(bytes, oxel::test::ReadWholeFile(entry.path().string())) << "seed untouched";
        ++seeds;
    }
    EXPECT_GT(seeds, 0u) << "no seeds in " << corpus;
}

}  // namespace
