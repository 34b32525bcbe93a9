// The camera driver stand-in: four cameras with the handles 1 to 4. It is a
// library of its own, found at run time, so the real driver can replace it.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFirstCamera = 1;
constexpr uint32_t kLastCamera = 4;
constexpr uint32_t kInvalidHandle = 1;
constexpr size_t kRecordSize = 64;

}  // namespace

// On Windows the module definition names what the DLL exports.
#if defined(_WIN32)
#define OXEL_DRIVER_EXPORT
#else
#define OXEL_DRIVER_EXPORT __attribute__((visibility("default")))
#endif

// Checks a camera handle and fills the 64-byte camera record with the camera's
// name; 0 for a camera that exists.
extern "C" OXEL_DRIVER_EXPORT uint32_t oxel_api_ordinal_241(uint32_t cameraHandle,
                                                            uint8_t* record) {
    if (cameraHandle < kFirstCamera || cameraHandle > kLastCamera || record == nullptr) {
        return kInvalidHandle;
    }
    char name[kRecordSize] = {};
    std::snprintf(name, sizeof name, "Oxel stand-in camera %u",
                  static_cast<unsigned>(cameraHandle));
    std::memcpy(record, name, kRecordSize);
    return 0;
}
