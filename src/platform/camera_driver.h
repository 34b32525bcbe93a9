// The camera maker's driver, loaded at run time as the real one would be.
#pragma once

#include <cstdint>

namespace oxel::platform {

// Asks the driver about a camera handle and lets it fill the 64-byte record.
// 0 means a valid camera; without a driver every handle is refused (non-zero).
uint32_t CallCameraDriver(uint32_t cameraHandle, uint8_t (&record)[64]);

}  // namespace oxel::platform
