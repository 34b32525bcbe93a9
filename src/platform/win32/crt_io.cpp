#include "platform/crt_io.h"

#include <windows.h>

#include <vector>

#include "platform/write_faults.h"

// The run-time's own _write, below the seam.
#undef _write

namespace oxel::platform {

int WriteThroughFaultSeam(int fd, const void* buffer, unsigned int count) {
    int result = 0;
    if (!PlanWrite(&count, &result)) return result;
    return _write(fd, buffer, count);
}

bool FullPathOfAnyLength(const WCHAR* path, WideString& out) {
    // The longest path the system takes, with its "\\?\" prefix.
    constexpr size_t kLongestPath = 32768;
    if (path == nullptr || path[0] == 0) return false;
    std::vector<WCHAR> buffer(kLongestPath);
    if (_wfullpath(buffer.data(), path, buffer.size()) == nullptr) return false;
    out.assign(buffer.data());
    // Otherwise a second create under another case would truncate an open file.
    CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
    return true;
}

}  // namespace oxel::platform
