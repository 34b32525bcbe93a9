// The child of FileHeldByChild on Windows: holds the file named by its argument
// open as every writer of the log does (read and write, sharing reads only),
// says 'y' once it does, and closes it and ends when its input says so.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    char ready = held != INVALID_HANDLE_VALUE ? 'y' : 'n';
    DWORD moved = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &ready, 1, &moved, nullptr)) return 2;
    char done = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &done, 1, &moved, nullptr) || moved != 1)
        return 3;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return 0;
}
