// The shared library exports exactly the interface's names, nothing else: no
// internal symbol can clash with an application's or be called by it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only --format=posix '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string entry(line);
        std::string name = entry.substr(0, entry.find(' '));
        // The version node the linker script defines is not a symbol of ours.
        if (!name.empty() && entry.find(" A ") == std::string::npos) names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(SharedLibrary, ExportsExactlyTheInterface) {
    const char* out = std::getenv("OXEL_OUT_DIR");
    ASSERT_NE(nullptr, out) << "OXEL_OUT_DIR names the build's output folder";
    const std::set<std::string> expected = {
        "qvavi_InitAVI",         "qvavi_ExitAVI",
        "qvavi_OpenAVI",         "qvavi_StartAVI",
        "qvavi_StopAVI",         "qvavi_AddFrame",
        "qvavi_SetFrameRate",    "qvavi_SetImageQuality",
        "qvavi_GetAVISize",      "qvavi_GetAVIFileName",
        "qvavi_SetImageSize",    "qvavi_GetnCompressedFrames",
        "qvavi_GetnLostFrames",  "qvavi_ResetFrameCounters",
        "qvavi_CloseAVI",        "qvavi_InitEvent",
        "qvavi_EnableEvent",     "qvavi_DisableEvent",
        "qvavi_ExitEvent",       "qvavi_OpenAVIW",
        "qvavi_GetAVIFileNameW", "qvraw_InitFile",
        "qvraw_ExitFile",        "qvraw_SetImageInfo",
        "qvraw_GetImageInfo",    "qvraw_OpenFile",
        "qvraw_CloseFile",       "qvraw_AddFrame",
        "qvraw_GetFrame",        "qvraw_SeekFrame",
        "qvraw_GetSize",
    };
    EXPECT_EQ(expected, DefinedDynamicSymbols(std::string(out) + "/liboxel_tools_64.so"));
}

}  // namespace
