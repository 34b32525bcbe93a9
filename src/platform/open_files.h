// One file, one writer. The process keeps one table of the files the library
// holds open, in either family and either mode, by the file's identity, which
// every name of a file shares: links, short names and other spellings alike.
// An open for writing of a file in the table is refused before anything is
// created or truncated. Reads stay shared, and other processes keep whatever
// the share modes grant them: the guard is the library's own.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/wide.h"

namespace oxel::platform {

// The same for every name of one file: device and inode, or on Windows the
// volume's serial number and the file index.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;

    bool operator<(const FileIdentity& other) const {
        return volume != other.volume ? volume < other.volume : index < other.index;
    }
};

// What a name names before it is opened.
struct PathIdentity {
    bool found = false;  // the name names an existing file
    // A FIFO or a device, which the table leaves out: its open may wait for a
    // peer, and goes ahead outside the table's lock, so that one stuck open
    // holds up no other.
    bool device = false;
    FileIdentity identity;
};

PathIdentity IdentifyPath(const WCHAR* path);
PathIdentity IdentifyPath(const char* path);
// False for a descriptor of no file on a disk.
bool IdentifyDescriptor(int fd, FileIdentity& identity);

// errno of an open refused because the library holds the file open.
constexpr int kHeldOpenError = EBUSY;

// A file's entry in the table, for as long as the library holds it open.
class HeldFile {
  public:
    HeldFile() = default;
    ~HeldFile() { Release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Takes the entry out of the table. Call it once the file is closed, so
    // that nothing the file still had to write can land in a newer file.
    void Release() {
        if (held_) ReleaseEntry();
    }
    bool IsHeld() const { return held_; }

  private:
    friend class OpenFileTable;
    void ReleaseEntry();

    bool held_ = false;
    FileIdentity identity_;
};

// _wopen (run-time flags and permission) that enters the file into the table
// as held. An open that writes (_O_WRONLY or _O_RDWR) of a file in the table
// answers -1 with errno kHeldOpenError and leaves the file untouched.
int OpenHeldDescriptor(const WCHAR* path, int flags, int permission, HeldFile& held);

// The raw files' stream open (OpenSharedStream) likewise: a mode with 'w',
// 'a' or '+' writes, and null with errno kHeldOpenError refuses it.
std::FILE* OpenHeldStream(const char* path, const char* mode, HeldFile& held);

}  // namespace oxel::platform
