/*
 * Runs zenity as a child process to ask for a save name and puts the answer into the caller's
 * OPENFILENAMEW. GetSaveFileNameW hands the call to a replacement from the test seam when there is
 * one, otherwise to ShowSaveDialog. That builds UTF-8 arguments, repeats the question until a name
 * is settled, and copies the path back as UTF-16 with its offsets. The file choice and the later
 * replace question both go through Run, where the exit status carries the decision and the output
 * carries the path.
 */
#include "platform/dialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/test_seam.h"

namespace oxel::platform {
namespace {

// A variable that is set but empty counts as no session.
bool HasGraphicalSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) return true;
    }
    return false;
}

bool ToUtf8(const WCHAR* text, std::string& out) {
    return text != nullptr && Utf16ToUtf8(text, WideLength(text), out);
}

// The dialog's filter list: description and pattern, each ending in a zero,
// the list in one more. Zenity takes "description | pattern pattern ...".
bool AppendFilters(const WCHAR* filter, std::vector<std::string>& arguments) {
    if (filter == nullptr) return true;
    while (*filter != 0) {
        const WCHAR* description = filter;
        const WCHAR* patterns = description + WideLength(description) + 1;
        if (*patterns == 0) break;  // a description without a pattern ends the list
        std::string name, list;
        if (!ToUtf8(description, name) || !ToUtf8(patterns, list)) return false;
        for (char& c : list) {
            if (c == ';') c = ' ';  // Windows separates patterns with ';'
        }
        // Description "Pictures" with patterns "*.jpg;*.png" gives "--file-filter=Pictures | *.jpg
        // *.png".
        arguments.push_back("--file-filter=" + name + " | " + list);
        filter = patterns + WideLength(patterns) + 1;
    }
    return true;
}

// Runs a program with its own argument vector, never through a shell, and
// collects its standard output. Answers the exit status, or -1.
int Run(const std::vector<std::string>& arguments, std::string& output) {
    // Built before the fork, because the child may not allocate. The pointers borrow from
    // arguments, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    // Both pipe ends close at the exec; the copy dup2 makes does not inherit the flag, so standard
    // output survives.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(fds[1], STDOUT_FILENO);
        if (nothing >= 0) {
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        // A failed exec ends here with a non-zero status, which callers treat like a cancel. _exit
        // skips the exit handlers and buffers copied from the parent.
        _exit(127);
    }
    // While the parent holds a write end, the read loop below would never see the end of the
    // output.
    close(fds[1]);
    if (nothing >= 0) close(nothing);
    if (child < 0) {
        close(fds[0]);
        return -1;
    }
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A process that ignores SIGCHLD leaves no status: an answer on the
        // output is then the only sign of a chosen name.
        if (errno != EINTR) return output.empty() ? -1 : 0;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The dialog asked before replacing the name the user typed; one that gained
// its extension only now gets the same question.
bool MayReplace(const std::string& path) {
    std::string ignored;
    // Only status 0 means yes, so a question that could not be shown counts as no.
    return Run({"zenity", "--question", "--no-markup", "--title=Confirm Save As",
                "--text=" + path.substr(NameStart(path)) +
                    " already exists.\nDo you want to replace it?"},
               ignored) == 0;
}

std::vector<std::string> DialogArguments(const OPENFILENAMEW& dialog, bool& ok) {
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--save"};
    if (dialog.Flags & OFN_OVERWRITEPROMPT) arguments.push_back("--confirm-overwrite");
    std::string text;
    ok = true;
    if (dialog.lpstrTitle != nullptr) {
        ok = ok && ToUtf8(dialog.lpstrTitle, text);
        arguments.push_back("--title=" + text);
    }
    // A preset name wins over the initial folder, as both use the same argument.
    if (dialog.lpstrFile != nullptr && dialog.lpstrFile[0] != 0) {
        ok = ok && ToUtf8(dialog.lpstrFile, text);
        arguments.push_back("--filename=" + text);
    } else if (dialog.lpstrInitialDir != nullptr && dialog.lpstrInitialDir[0] != 0) {
        ok = ok && ToUtf8(dialog.lpstrInitialDir, text);
        arguments.push_back("--filename=" + text + "/");
    }
    ok = ok && AppendFilters(dialog.lpstrFilter, arguments);
    return arguments;
}

// Asks with zenity until the user chooses a name or cancels.
bool AskForName(const OPENFILENAMEW& dialog, std::string& path) {
    bool ok = false;
    std::vector<std::string> arguments = DialogArguments(dialog, ok);
    std::string extension;
    if (!ok || (dialog.lpstrDefExt != nullptr && !ToUtf8(dialog.lpstrDefExt, extension))) {
        return false;
    }
    for (;;) {
        // Run appends to its output, so an earlier round's answer has to go first.
        path.clear();
        if (Run(arguments, path) != 0) return false;  // cancelled, or no zenity
        if (!path.empty() && path.back() == '\n') path.pop_back();
        if (path.empty()) return false;
        // The search starts at the name, so dots in folders don't count: with extension "jpg",
        // "/tmp/v1.2/pic" becomes "/tmp/v1.2/pic.jpg".
        if (extension.empty() || path.find('.', NameStart(path)) != std::string::npos) return true;
        path += "." + extension;
        // A refused replacement goes round the loop and shows the file dialog again.
        if (!(dialog.Flags & OFN_OVERWRITEPROMPT) || !FileExists(path) || MayReplace(path)) {
            return true;
        }
    }
}

bool CopyInto(const WideString& text, WCHAR* buffer, DWORD capacity) {
    // Equal sizes fail too, since the closing zero needs a place: capacity 260 takes at most 259
    // units. On failure the buffer stays untouched.
    if (buffer == nullptr || text.size() >= capacity) return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return true;
}

BOOL ShowSaveDialog(OPENFILENAMEW* dialog) {
    if (dialog == nullptr || dialog->lpstrFile == nullptr || !HasGraphicalSession()) return FALSE;
    std::string path;
    WideString name;
    if (!AskForName(*dialog, path) || !Utf8ToUtf16(path.data(), path.size(), name)) return FALSE;
    if (!CopyInto(name, dialog->lpstrFile, dialog->nMaxFile)) {
        errno = ENAMETOOLONG;
        return FALSE;
    }
    size_t start = name.find_last_of(u'/');
    start = start == WideString::npos ? 0 : start + 1;
    size_t dot = name.find_last_of(u'.');
    // For "/tmp/pic.jpg" start is 5, dot 8 and extension 9. Without a dot in the name itself, the
    // offset is that of the closing zero.
    size_t extension = dot == WideString::npos || dot < start ? name.size() : dot + 1;
    // The fields hold 16 bits; larger offsets stop at 0xFFFF instead of wrapping round.
    dialog->nFileOffset = static_cast<uint16_t>(start < 0xFFFF ? start : 0xFFFF);
    dialog->nFileExtension = static_cast<uint16_t>(extension < 0xFFFF ? extension : 0xFFFF);
    // The title is optional, and one that does not fit leaves the call successful.
    if (dialog->lpstrFileTitle != nullptr) {
        CopyInto(name.substr(start), dialog->lpstrFileTitle, dialog->nMaxFileTitle);
    }
    return TRUE;
}

}  // namespace

void SetSaveDialogForTesting(SaveDialog dialog) {
    TestSeam<SaveDialog>::Instance().Set(std::move(dialog));
}

}  // namespace oxel::platform

BOOL GetSaveFileNameW(OPENFILENAMEW* dialog) {
    try {
        using oxel::platform::SaveDialog;
        // Looked up before any check, so a replacement needs no graphical session and receives the
        // dialog pointer as it came, null included.
        if (auto replacement = oxel::platform::TestSeam<SaveDialog>::Instance().Get()) {
            return (*replacement)(dialog);
        }
        return oxel::platform::ShowSaveDialog(dialog);
    } catch (...) {
        // An exception, such as a failed allocation, becomes the same answer as a cancel.
        return FALSE;
    }
}
