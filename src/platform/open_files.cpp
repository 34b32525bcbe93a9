#include "platform/open_files.h"

#include <map>

#include "platform/crt_io.h"
#include "platform/stream_files.h"
#include "platform/sync.h"

namespace oxel::platform {

class OpenFileTable {
  public:
    // Never destroyed: a file still open at unload releases its entry from
    // another static object's destructor.
    static OpenFileTable& Instance() {
        static OpenFileTable* table = new OpenFileTable;
        return *table;
    }

    CRITICAL_SECTION& Lock() { return lock_; }

    // Call with the lock held.
    bool Holds(const FileIdentity& identity) const { return counts_.count(identity) != 0; }

    // Call with the lock held. The entry goes into held; false when the table
    // cannot take it.
    bool Enter(const FileIdentity& identity, HeldFile& held) {
        try {
            ++counts_[identity];
        } catch (...) {
            return false;
        }
        held.identity_ = identity;
        held.held_ = true;
        return true;
    }

    void Release(HeldFile& held) {
        CriticalSectionLock hold(lock_);
        auto it = counts_.find(held.identity_);
        if (it != counts_.end() && --it->second == 0) counts_.erase(it);
        held.held_ = false;
    }

  private:
    OpenFileTable() { InitializeCriticalSection(&lock_); }

    CRITICAL_SECTION lock_;
    // Several objects may hold one file, readers above all.
    std::map<FileIdentity, uint32_t> counts_;
};

void HeldFile::ReleaseEntry() { OpenFileTable::Instance().Release(*this); }

namespace {

// Opens through open() and enters what it opened, or refuses a write to a
// file in the table. The look-up, the open and the entry happen under the
// table's lock, so two threads cannot both find a file free and both write it.
template <class Handle, class Path, class Open, class Descriptor, class Close>
Handle OpenHeld(const Path* path, bool writing, HeldFile& held, Handle none, Open open,
                Descriptor descriptorOf, Close close) {
    held.Release();
    OpenFileTable& table = OpenFileTable::Instance();
    {
        CriticalSectionLock hold(table.Lock());
        const PathIdentity before = IdentifyPath(path);
        if (!before.device) {
            if (writing && before.found && table.Holds(before.identity)) {
                errno = kHeldOpenError;
                return none;
            }
            Handle handle = open();
            if (handle == none) return none;
            // Under the lock, a file that was found is the one opened; only a
            // new one is asked for its identity.
            FileIdentity identity = before.identity;
            if ((before.found || IdentifyDescriptor(descriptorOf(handle), identity)) &&
                !table.Enter(identity, held)) {
                close(handle);
                errno = ENOMEM;
                return none;
            }
            return handle;
        }
    }
    // Nothing of a FIFO or a device can be truncated, and its open may wait
    // for a peer: it goes ahead outside the lock, without an entry.
    return open();
}

}  // namespace

int OpenHeldDescriptor(const WCHAR* path, int flags, int permission, HeldFile& held) {
    const bool writing = (flags & (_O_WRONLY | _O_RDWR)) != 0;
    return OpenHeld(
        path, writing, held, -1, [&] { return _wopen(path, flags, permission); },
        [](int fd) { return fd; }, [](int fd) { _close(fd); });
}

std::FILE* OpenHeldStream(const char* path, const char* mode, HeldFile& held) {
    bool writing = false;
    for (const char* c = mode; *c != 0; ++c)
        writing = writing || *c == 'w' || *c == 'a' || *c == '+';
    return OpenHeld(
        path, writing, held, static_cast<std::FILE*>(nullptr),
        [&] { return OpenSharedStream(path, mode); }, StreamDescriptor,
        [](std::FILE* stream) { std::fclose(stream); });
}

}  // namespace oxel::platform
