#include "avilib/avi_manager_support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "avilib/log.h"
#include "platform/coding.h"
#include "static_order.h"

// Built before the log, which reads WINDIR once at load.
#define OXEL_ORDER_TEST_LOG_FOLDER (OXEL_ORDER_AVI_LOG - 2)
static_assert(OXEL_ORDER_TEST_LOG_FOLDER < OXEL_ORDER_AVI_LOG, "the folder precedes the log");

namespace {

// Each test process logs into a folder of its own below the WINDIR it was
// given, so suites that run side by side never hold each other's log file
// (an entry that finds the file held is dropped) and every test reads only
// the entries of its own process.
class PrivateLogFolder {
  public:
    PrivateLogFolder() {
        const char* parent = std::getenv("WINDIR");
        folder_ = std::string(parent != nullptr && parent[0] != 0 ? parent : "/tmp") +
                  "/avilib_tests." + std::to_string(getpid());
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        setenv("WINDIR", folder_.c_str(), 1);
    }
    ~PrivateLogFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

  private:
    std::string folder_;
};

PrivateLogFolder privateLogFolder OXEL_STATIC_ORDER(OXEL_ORDER_TEST_LOG_FOLDER);

}  // namespace

namespace oxel::test {

TempDir::TempDir() {
    char pattern[] = "/tmp/avimgr_XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

oxel::platform::WideString TempDir::wideFile(const std::string& name) const {
    return Widen(file(name));
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

oxel::platform::WideString Widen(const std::string& text) {
    oxel::platform::WideString wide;
    EXPECT_TRUE(oxel::platform::Utf8ToUtf16(text.data(), text.size(), wide));
    return wide;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ProgramPath(const std::string& name) {
    if (const char* out = std::getenv("OXEL_OUT_DIR")) return std::string(out) + "/" + name;
    std::error_code ignored;
    return (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / name).string();
}

int RunProgram(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string variable = *e;
        bool replaced = false;
        for (const auto& [name, value] : environment)
            replaced = replaced || variable.rfind(name + "=", 0) == 0;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

uint32_t StoredNextEntryOffset(const std::string& log) {
    if (log.size() < 4) return 0;
    return oxel::DecodeFixed32(reinterpret_cast<const uint8_t*>(log.data()));
}

std::vector<LogEntry> ParseLog(const std::string& log) {
    std::vector<LogEntry> entries;
    uint32_t end = StoredNextEntryOffset(log);
    if (end < 4 || end > log.size()) {
        ADD_FAILURE() << "stored offset " << end << " outside the file of " << log.size();
        return entries;
    }
    static const std::regex entry(
        "(\r\n\r\n\\[(\\d{6,})\\]   \\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2}:\\d{3})?"
        "\r\n {11}([^\r]*)");
    std::string body = log.substr(4, end - 4);
    auto it = body.cbegin();
    std::smatch match;
    while (it != body.cend()) {
        if (!std::regex_search(it, body.cend(), match, entry,
                               std::regex_constants::match_continuous)) {
            ADD_FAILURE() << "no entry at offset " << (4 + (it - body.cbegin())) << ": "
                          << std::string(it, body.cend()).substr(0, 60);
            break;
        }
        entries.push_back({match[2].matched ? std::stoi(match[2].str()) : 0, match[3].str()});
        it = match[0].second;
    }
    return entries;
}

uint32_t LogMark() {
    if (g_Log.Path() == nullptr) return 0;
    return StoredNextEntryOffset(ReadWholeFile(g_Log.Path()));
}

std::vector<std::string> LogTextsSince(uint32_t mark) {
    std::vector<std::string> texts;
    if (g_Log.Path() == nullptr) {
        ADD_FAILURE() << "the process has no log (WINDIR unset?)";
        return texts;
    }
    std::string log = ReadWholeFile(g_Log.Path());
    uint32_t end = StoredNextEntryOffset(log);
    if (mark < 4 || end < mark) {
        ADD_FAILURE() << "log moved from " << mark << " to " << end;
        return texts;
    }
    // Re-frame the tail as a log of its own so one parser serves both.
    std::string tail(4, '\0');
    oxel::EncodeFixed32(reinterpret_cast<uint8_t*>(&tail[0]), end - mark + 4);
    tail += log.substr(mark, end - mark);
    for (const LogEntry& e : ParseLog(tail)) texts.push_back(e.text);
    return texts;
}

}  // namespace oxel::test
