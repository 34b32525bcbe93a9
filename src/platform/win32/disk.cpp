#include "platform/disk.h"

#include <mutex>

namespace oxel::platform {
namespace {

struct QueryOverride {
    std::mutex mutex;
    DiskFreeSpaceQuery query;
};

QueryOverride& queryOverride() {
    // Never destroyed: a worker may still ask while the process unloads.
    static QueryOverride* instance = new QueryOverride;
    return *instance;
}

DiskFreeSpaceQuery CurrentOverride() {
    QueryOverride& o = queryOverride();
    std::lock_guard<std::mutex> guard(o.mutex);
    return o.query;
}

BOOL WINAPI AnswerThroughOverride(const WCHAR* directoryName, ULARGE_INTEGER* available,
                                  ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
    try {
        DiskFreeSpaceQuery query = CurrentOverride();
        return query ? query(directoryName, available, total, free) : FALSE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

}  // namespace

DiskFreeSpaceFunction FindDiskFreeSpaceQuery() {
    if (CurrentOverride()) return &AnswerThroughOverride;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    // Through the generic function type, which any function pointer converts to.
    auto found = reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetDiskFreeSpaceExW"));
    return reinterpret_cast<DiskFreeSpaceFunction>(found);
}

void SetDiskFreeSpaceQueryForTesting(DiskFreeSpaceQuery query) {
    QueryOverride& o = queryOverride();
    std::lock_guard<std::mutex> guard(o.mutex);
    o.query = std::move(query);
}

}  // namespace oxel::platform
