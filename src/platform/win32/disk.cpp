/*
 * Chooses the function that answers free-disk-space queries. A test's query is reached through a
 * plain function with the system call's signature, since the caller receives only a function
 * pointer. That function fetches the query again at each call.
 */
#include "platform/disk.h"

#include "platform/test_seam.h"

namespace oxel::platform {
namespace {

BOOL WINAPI AnswerThroughTestQuery(const WCHAR* directoryName, ULARGE_INTEGER* available,
                                   ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
    try {
        auto query = TestSeam<DiskFreeSpaceQuery>::Instance().Get();
        // The query may have been cleared since the pointer was handed out; the call then fails.
        return query ? (*query)(directoryName, available, total, free) : FALSE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

}  // namespace

DiskFreeSpaceFunction FindDiskFreeSpaceQuery() {
    if (TestSeam<DiskFreeSpaceQuery>::Instance().Get()) return &AnswerThroughTestQuery;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    // Through the generic function type, which any function pointer converts to.
    auto found = reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetDiskFreeSpaceExW"));
    // A missing export stays null through both casts, so the caller must test the pointer.
    return reinterpret_cast<DiskFreeSpaceFunction>(found);
}

void SetDiskFreeSpaceQueryForTesting(DiskFreeSpaceQuery query) {
    TestSeam<DiskFreeSpaceQuery>::Instance().Set(std::move(query));
}

}  // namespace oxel::platform
