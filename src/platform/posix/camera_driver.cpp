#include "platform/camera_driver.h"

#include <dlfcn.h>

#include <string>

namespace oxel::platform {
namespace {

// The driver's function of ordinal 241, under the name our stand-in exports it.
using HandleCheck = uint32_t (*)(uint32_t cameraHandle, uint8_t* record);
constexpr const char kDriverLibrary[] = "liboxel_api_64.so";
constexpr const char kHandleCheckName[] = "oxel_api_ordinal_241";
constexpr uint32_t kNoDriver = 0xFFFFFFFFu;

// The folder of the library that holds this code, with its trailing '/'.
std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CallCameraDriver), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::string();
    }
    std::string path = info.dli_fname;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Beside our own library first, as the real driver is installed; then the
// usual search path. The library stays loaded for the life of the process.
HandleCheck LoadHandleCheck() {
    void* library = nullptr;
    std::string folder = OwnFolder();
    if (!folder.empty()) library = dlopen((folder + kDriverLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen(kDriverLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<HandleCheck>(dlsym(library, kHandleCheckName));
}

}  // namespace

uint32_t CallCameraDriver(uint32_t cameraHandle, uint8_t (&record)[64]) {
    // Loaded once; the initialisation of a local static is thread-safe.
    static const HandleCheck check = LoadHandleCheck();
    if (check == nullptr) return kNoDriver;
    return check(cameraHandle, record);
}

}  // namespace oxel::platform
