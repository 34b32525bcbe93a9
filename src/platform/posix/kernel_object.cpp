#include "platform/kernel_object.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace oxel::platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t last = 0;
};

Registry& registry() {
    // Never destroyed: handles may still be closed from other statics' destructors.
    static Registry* instance = new Registry;
    return *instance;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) {
    errno = EINVAL;
    return WAIT_FAILED;
}

HANDLE RegisterObject(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Multiples of 4, as handle values are; never reused within a process.
    r.last += 4;
    r.objects.emplace(r.last, std::move(object));
    return reinterpret_cast<HANDLE>(r.last);
}

std::shared_ptr<KernelObject> LookupObject(HANDLE handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == r.objects.end() ? nullptr : it->second;
}

}  // namespace oxel::platform

extern "C" BOOL CloseHandle(HANDLE object) {
    std::shared_ptr<oxel::platform::KernelObject> released;
    {
        auto& r = oxel::platform::registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        auto it = r.objects.find(reinterpret_cast<uintptr_t>(object));
        if (it == r.objects.end()) {
            errno = EBADF;
            return FALSE;
        }
        released = std::move(it->second);
        r.objects.erase(it);
    }
    // The object goes once its last user lets go, outside the registry lock.
    return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    auto target = oxel::platform::LookupObject(object);
    if (!target) {
        errno = EBADF;
        return WAIT_FAILED;
    }
    return target->Wait(milliseconds);
}
