#include "platform/camera_driver.h"

// The maker's driver exports its handle check by ordinal 241 alone; the import
// library made from its module definition binds it when the library loads.
extern "C" __declspec(dllimport) uint32_t
    oxel_api_ordinal_241(uint32_t cameraHandle, uint8_t* record);

namespace oxel::platform {

uint32_t CallCameraDriver(uint32_t cameraHandle, uint8_t (&record)[64]) {
    return oxel_api_ordinal_241(cameraHandle, record);
}

}  // namespace oxel::platform
