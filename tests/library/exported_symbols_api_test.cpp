// The shared library exports exactly the interface's names, nothing else: no
// internal symbol can clash with an application's or be called by it. On
// Windows each name also keeps its ordinal, 1 to 31 in the interface's order.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// In ordinal order.
const std::vector<std::string> kInterface = {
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

// An unset variable fails the test but does not stop it: the caller goes on with an empty folder
// name.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    EXPECT_NE(nullptr, value) << name << " names a folder of the build";
    return value != nullptr ? value : "";
}

// The interface names a linker file lists, in its order.
std::vector<std::string> NamesIn(const std::string& path) {
    // A file that cannot be opened yields no names, so the comparison with kInterface fails rather
    // than passing unnoticed.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Every word that starts with a family prefix, in the order of the file.
    std::vector<std::string> names;
    for (size_t at = 0; (at = all.find("qv", at)) != std::string::npos;) {
        // A match inside a longer word is no name of its own: in "my_qvavi_X" the match follows an
        // underscore, so "qvavi_X" is passed over.
        const bool wordStart = at == 0 || !(std::isalnum(static_cast<unsigned char>(all[at - 1])) ||
                                            all[at - 1] == '_');
        size_t end = at;
        while (end < all.size() &&
               (std::isalnum(static_cast<unsigned char>(all[end])) || all[end] == '_'))
            ++end;
        const std::string word = all.substr(at, end - at);
        if (wordStart && (word.rfind("qvavi_", 0) == 0 || word.rfind("qvraw_", 0) == 0))
            names.push_back(word);
        // Going on from the end of the word skips any further "qv" within it. The word holds at
        // least those two characters, so the search always advances.
        at = end;
    }
    return names;
}

// The lists are compared as sequences, so a missing, extra, repeated or moved name fails. NamesIn
// does not tell comments from entries: an interface name mentioned in a comment of either file
// counts too.
TEST(SharedLibrary, LinkerFilesListTheInterfaceInOrdinalOrder) {
    const std::string source = Env("OXEL_SOURCE_DIR");
    EXPECT_EQ(kInterface, NamesIn(source + "/src/oxel_tools.def"));
    EXPECT_EQ(kInterface, NamesIn(source + "/src/oxel_tools.map"));
}

#if defined(_WIN32)
// The loaded image's records, at their addresses relative to its base.
template <class T>
const T* At(HMODULE module, DWORD rva) {
    // This holds only for a module the loader has mapped, where sections lie at their virtual
    // addresses; offsets in the file on disk can differ.
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry) {
    const auto* dos = At<IMAGE_DOS_HEADER>(module, 0);
    // The DOS header at the base gives the offset of the PE headers. They are read in their 64-bit
    // layout, which places the data directories differently from the 32-bit one.
    const auto* nt = At<IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
    return nt->OptionalHeader.DataDirectory[entry];
}

class Dll : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body but not TearDown, which therefore checks for
    // null before freeing.
    void SetUp() override {
        module_ = LoadLibraryA((Env("OXEL_OUT_DIR") + "/oxel_tools_64.dll").c_str());
        ASSERT_NE(nullptr, module_) << "error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(Dll, ExportsExactlyTheInterfaceAtOrdinalsOneToThirtyOne) {
    const IMAGE_DATA_DIRECTORY& entry = Directory(module_, IMAGE_DIRECTORY_ENTRY_EXPORT);
    // A zero address means the image has no such table; going on would read the DOS header as one.
    ASSERT_NE(0u, entry.VirtualAddress);
    const auto* exports = At<IMAGE_EXPORT_DIRECTORY>(module_, entry.VirtualAddress);
    EXPECT_EQ("oxel_tools_64.dll", std::string(At<char>(module_, exports->Name)));
    ASSERT_EQ(1u, exports->Base);
    ASSERT_EQ(kInterface.size(), exports->NumberOfFunctions);
    // As many names as functions, together with the full list below, rules out an export that has
    // a number but no name.
    ASSERT_EQ(kInterface.size(), exports->NumberOfNames);
    const DWORD* functions = At<DWORD>(module_, exports->AddressOfFunctions);
    const DWORD* names = At<DWORD>(module_, exports->AddressOfNames);
    const WORD* nameOrdinals = At<WORD>(module_, exports->AddressOfNameOrdinals);

    // The name table is sorted for lookup, not by ordinal, so the names are put back in order
    // through the parallel index table. Indexes count from 0 and the base is 1: index 0 is ordinal
    // 1, index 30 is ordinal 31. An index used twice would leave another slot empty and fail the
    // comparison.
    std::vector<std::string> byOrdinal(kInterface.size());
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        ASSERT_LT(nameOrdinals[i], byOrdinal.size());
        byOrdinal[nameOrdinals[i]] = At<char>(module_, names[i]);
    }
    EXPECT_EQ(kInterface, byOrdinal);

    for (size_t i = 0; i < kInterface.size(); ++i) {
        const std::string& name = kInterface[i];
        const WORD ordinal = static_cast<WORD>(i + 1);
        SCOPED_TRACE(name);
        FARPROC byName = GetProcAddress(module_, name.c_str());
        FARPROC byNumber = GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
        ASSERT_NE(nullptr, byName);
        EXPECT_EQ(byName, byNumber);
        // A forwarded export would fail here: its table entry points at a forwarder string inside
        // this image, while GetProcAddress returns the target's address in another library.
        EXPECT_EQ(reinterpret_cast<FARPROC>(At<uint8_t>(module_, functions[i])), byName);
    }
    // One past the end, ordinal 32, must find nothing.
    EXPECT_EQ(nullptr, GetProcAddress(module_, MAKEINTRESOURCEA(kInterface.size() + 1)));
}

// The test is only whether a file of that name exists in the system directory; nothing is loaded.
bool IsSystemLibrary(const std::string& name) {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    const std::string path = std::string(folder, length) + "\\" + name;
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(Dll, ImportsOnlyTheSystemAndTheDriversOrdinal241) {
    const IMAGE_DATA_DIRECTORY& entry = Directory(module_, IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(0u, entry.VirtualAddress);
    std::set<std::string> libraries;
    // Kept as a list, not a set, so that a second import from the driver shows up even if it
    // repeats the first.
    std::vector<ULONGLONG> driverImports;
    // The descriptor array carries no count; an entry with a zero name ends it.
    for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module_, entry.VirtualAddress); d->Name != 0;
         ++d) {
        std::string name = At<char>(module_, d->Name);
        // Windows ignores case in library names but the comparisons below do not, so the names are
        // folded to lower case first.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        libraries.insert(name);
        if (name != "oxel_api_64.dll") {
            EXPECT_TRUE(IsSystemLibrary(name)) << name << " is no library of Windows' own";
            continue;
        }
        // The lookup table, which the loader leaves as the linker wrote it.
        ASSERT_NE(0u, d->OriginalFirstThunk);
        // A zero entry ends the table. Each value is stored whole, with its top bit, which tells
        // an import by number from one by name.
        for (const auto* t = At<IMAGE_THUNK_DATA64>(module_, d->OriginalFirstThunk);
             t->u1.Ordinal != 0; ++t)
            driverImports.push_back(t->u1.Ordinal);
    }
    EXPECT_EQ(1u, libraries.count("oxel_api_64.dll"));
    // By number alone: the ordinal flag and 241, no name.
    EXPECT_EQ(std::vector<ULONGLONG>{IMAGE_ORDINAL_FLAG64 | 241}, driverImports);
}
#else
// If the pipe cannot be opened, or nm is missing or fails, the set stays empty, and the test fails
// because it expects the interface's names.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    // The dynamic table holds what other modules can link to, and leaving out undefined symbols
    // drops the library's own imports. The quotes keep a path with spaces in one piece.
    const std::string command = "nm -D --defined-only --format=posix '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string entry(line);
        // The POSIX format puts the name first and the type letter second, so a line "name T 1a40
        // 5c" is cut at its first blank to "name". Type A marks an absolute symbol.
        std::string name = entry.substr(0, entry.find(' '));
        // The version node the linker script defines is not a symbol of ours.
        if (!name.empty() && entry.find(" A ") == std::string::npos) names.insert(name);
    }
    pclose(pipe);
    return names;
}

// Sets are compared because these symbols carry no ordinals: an extra or missing name fails, but
// the order is not checked.
TEST(SharedLibrary, ExportsExactlyTheInterface) {
    const std::set<std::string> expected(kInterface.begin(), kInterface.end());
    EXPECT_EQ(expected, DefinedDynamicSymbols(Env("OXEL_OUT_DIR") + "/liboxel_tools_64.so"));
}
#endif

}  // namespace
