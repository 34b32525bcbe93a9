/*
 * Gives the test programs a log location, starts helper programs and takes the log file apart into
 * entries. A static object prepares the log location during static initialization; the readers
 * then work on the file that g_Log names. A test calls LogMark before the action under test and
 * passes the mark to LogTextsSince afterwards, which reads the file again and goes through
 * EntriesSince and ParseLog. Malformed log content is reported as a test failure. RunProgram hands
 * children this process's environment, with the variables a test passes taking precedence.
 */
#include "avilib/avi_manager_support.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "avilib/log.h"
#include "platform/coding.h"
#include "static_order.h"

namespace {

#if defined(_WIN32)
// The log lies in the system's Windows directory, which WINDIR does not move,
// so every test program shares it: those that write it run one at a time
// (RESOURCE_LOCK in the suites' extra.cmake), and each starts it afresh so
// that it cannot wrap under the tests that read it.
class PrivateLogFolder {
  public:
    PrivateLogFolder() {
        // The overload with an error code keeps a failed removal from throwing; an exception
        // during static initialization would end the program before main.
        std::error_code ignored;
        std::filesystem::remove(oxel::test::SystemLogFile(), ignored);
    }
};
#else
// Each test process logs into a folder of its own below the WINDIR it was
// given, so suites that run side by side never hold each other's log file
// (an entry that finds the file held is dropped) and every test reads only
// the entries of its own process.
class PrivateLogFolder {
  public:
    PrivateLogFolder() {
        const char* parent = std::getenv("WINDIR");
        // The process id keeps running processes apart: with WINDIR=/var/t and id 812 the folder
        // is /var/t/avilib_tests.812. An unset or empty WINDIR falls back to /tmp.
        folder_ = std::string(parent != nullptr && parent[0] != 0 ? parent : "/tmp") +
                  "/avilib_tests." + std::to_string(getpid());
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        // Only code that reads WINDIR after this line sees the new folder, and programs started
        // later inherit it through environ. The destructor deletes by folder_, since WINDIR may
        // name another folder by then.
        setenv("WINDIR", folder_.c_str(), 1);
    }
    ~PrivateLogFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

  private:
    std::string folder_;
};
#endif

// Static objects in different source files have no fixed construction order by default, so this
// one gets an explicit place: WINDIR has to be set before a log object looks it up.
PrivateLogFolder privateLogFolder OXEL_STATIC_ORDER(OXEL_ORDER_TEST_LOG_FOLDER);

}  // namespace

namespace oxel::test {

std::string ReadWholeFile(const std::string& path) {
    // Binary mode keeps carriage returns and byte offsets as they are on disk, which ParseLog
    // depends on. A file that cannot be opened gives an empty string, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// This process's environment with the given variables set (or replaced).
std::vector<std::string> MergedEnvironment(
    const std::vector<std::string>& current,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> variables;
    for (const std::string& variable : current) {
        bool replaced = false;
        // Overridden entries are left out here and the new values appended below, so the old value
        // cannot shadow the new one. The '=' is part of the comparison: setting PATH drops
        // PATH=/bin but keeps PATHEXT=.exe.
        for (const auto& [name, value] : environment)
            replaced = replaced || variable.rfind(name + "=", 0) == 0;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    return variables;
}

}  // namespace

#if defined(_WIN32)
std::string SystemLogFile() {
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, not a length written, so
    // such a value must not be used to read from folder.
    return std::string(folder, length < MAX_PATH ? length : 0) + "/" + LOG_FILE_NAME;
}

std::string ProgramPath(const std::string& name) {
    if (const char* out = std::getenv("OXEL_OUT_DIR"))
        return std::string(out) + "/" + name + ".exe";
    char own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    return (std::filesystem::path(std::string(own, length)).parent_path() / (name + ".exe"))
        .string();
}

int RunProgram(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> current;
    for (char** e = _environ; *e != nullptr; ++e) current.emplace_back(*e);
    std::string block;
    // An environment block is a run of NAME=value strings, each ended by a null character, with
    // one more null to close the block.
    for (const std::string& v : MergedEnvironment(current, environment)) block += v + '\0';
    block += '\0';
    std::string command;
    for (const std::string& a : arguments) command += (command.empty() ? "\"" : " \"") + a + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, block.data(), nullptr,
                        &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD status = 0;
    // GetExitCodeProcess also succeeds while the process runs, so the wait has to come first, and
    // the handle must stay open until the code is read.
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(status) : -1;
}

ScopedLogDirectory::ScopedLogDirectory() : file_(SystemLogFile()) {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

ScopedLogDirectory::~ScopedLogDirectory() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}
#else
std::string ProgramPath(const std::string& name) {
    if (const char* out = std::getenv("OXEL_OUT_DIR")) return std::string(out) + "/" + name;
    std::error_code ignored;
    // If the link cannot be read the path is empty, and the result is the bare program name,
    // relative to the current folder.
    return (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / name).string();
}

int RunProgram(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> current;
    for (char** e = environ; *e != nullptr; ++e) current.emplace_back(*e);
    // argv and envp only point into the strings of arguments and variables, so both vectors must
    // stay alive and unchanged until the spawn returns.
    const std::vector<std::string> variables = MergedEnvironment(current, environment);
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = 0;
    // argv[0] is taken as a path, without a search through PATH, so arguments must hold at least
    // the program's path.
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

ScopedLogDirectory::ScopedLogDirectory()
    : windir_(std::make_unique<ScopedEnv>("WINDIR", dir_.Path().c_str())),
      file_(dir_.File(LOG_FILE_NAME)) {}

ScopedLogDirectory::~ScopedLogDirectory() = default;
#endif

uint32_t StoredNextEntryOffset(const std::string& log) {
    // A missing or too short file counts as offset 0, which LogMark passes on as "from the start"
    // and ParseLog rejects as below 4.
    if (log.size() < 4) return 0;
    return oxel::DecodeFixed32(reinterpret_cast<const uint8_t*>(log.data()));
}

bool MatchesShape(const std::string& text, size_t at, const std::string& shape) {
    // Testing at first keeps the unsigned subtraction from wrapping around.
    if (at > text.size() || text.size() - at < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = text[at + i];
        if (shape[i] == '#' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}

std::vector<LogEntry> ParseLog(const std::string& log) {
    std::vector<LogEntry> entries;
    uint32_t end = StoredNextEntryOffset(log);
    // The offset counts from the start of the file, including its own 4 bytes, so 4 means a log
    // without entries and is valid.
    if (end < 4 || end > log.size()) {
        ADD_FAILURE() << "stored offset " << end << " outside the file of " << log.size();
        return entries;
    }
    const std::string body = log.substr(4, end - 4);
    const std::string textStart = "\r\n           ";
    size_t pos = 0;
    while (pos < body.size()) {
        const size_t start = pos;
        int number = 0;
        // A header line is optional: an entry without one starts directly with its text line and
        // keeps number 0.
        if (body.compare(pos, 5, "\r\n\r\n[") == 0) {
            const size_t close = body.find(']', pos + 5);
            const std::string digits =
                close == std::string::npos ? "" : body.substr(pos + 5, close - pos - 5);
            // The order of the tests matters: without a closing bracket digits is empty, so the
            // first test already fails and close + 1 is not used.
            if (digits.size() < 6 || digits.find_first_not_of("0123456789") != std::string::npos ||
                !MatchesShape(body, close + 1, TIME_STAMP_SHAPE)) {
                ADD_FAILURE() << "bad header line at offset " << 4 + start;
                break;
            }
            number = std::stoi(digits);
            pos = close + 1 + std::strlen(TIME_STAMP_SHAPE);
        }
        // After a header pos may equal body.size(), which compare accepts; the shape check above
        // ensures it is not beyond that.
        if (body.compare(pos, textStart.size(), textStart) != 0) {
            ADD_FAILURE() << "no text line at offset " << 4 + pos << ": " << body.substr(start, 60);
            break;
        }
        pos += textStart.size();
        // The last entry has no carriage return after it; find then answers npos, the largest
        // value, and min picks the end of the body.
        const size_t lineEnd = std::min(body.find('\r', pos), body.size());
        entries.push_back({number, body.substr(pos, lineEnd - pos)});
        pos = lineEnd;
    }
    return entries;
}

uint32_t LogMark() {
    if (g_Log.Path() == nullptr) return 0;
    return StoredNextEntryOffset(ReadWholeFile(g_Log.Path()));
}

std::vector<LogEntry> EntriesSince(const std::string& log, uint32_t mark) {
    const uint32_t end = StoredNextEntryOffset(log);
    // A mark taken before the log had a file is 0 and would otherwise count the offset field as
    // entry bytes.
    if (mark < LOG_FIRST_ENTRY) mark = LOG_FIRST_ENTRY;
    if (end < mark || end > log.size()) {
        ADD_FAILURE() << "log moved from " << mark << " to " << end;
        return {};
    }
    // Re-frame the tail as a log of its own so one parser serves both.
    std::string tail(4, '\0');
    // With mark 100 and end 160 the tail stores 64: its own 4 bytes plus 60 bytes of entries. If
    // nothing was written since the mark it stores 4, and ParseLog returns no entries without a
    // failure.
    oxel::EncodeFixed32(reinterpret_cast<uint8_t*>(&tail[0]), end - mark + 4);
    tail += log.substr(mark, end - mark);
    return ParseLog(tail);
}

std::vector<std::string> LogTextsSince(uint32_t mark) {
    std::vector<std::string> texts;
    if (g_Log.Path() == nullptr) {
        ADD_FAILURE() << "the process has no log (WINDIR unset?)";
        return texts;
    }
    for (const LogEntry& e : EntriesSince(ReadWholeFile(g_Log.Path()), mark))
        texts.push_back(e.text);
    return texts;
}

}  // namespace oxel::test
