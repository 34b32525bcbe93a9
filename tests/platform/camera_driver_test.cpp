#include "platform/camera_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CameraDriver, StandInKnowsFourCameras) {
    struct Case {
        uint32_t handle;
        bool valid;
    };
    for (const Case& c : {Case{0, false},
                          {1, true},
                          {2, true},
                          {3, true},
                          {4, true},
                          {5, false},
                          {0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(c.handle);
        uint8_t record[64];
        std::memset(record, 0, sizeof record);
        uint32_t result = oxel::platform::CallCameraDriver(c.handle, record);
        if (c.valid) {
            EXPECT_EQ(0u, result);
            EXPECT_NE(0, record[0]);  // the driver filled the record
        } else {
            EXPECT_NE(0u, result);
        }
    }
}

}  // namespace
