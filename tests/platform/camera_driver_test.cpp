#include "platform/camera_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(CameraDriver, ThreadsMayAskAtOnce) {
    // Runs first, so its callers race to load the driver; it is loaded once for all.
    std::atomic<int> refused{0};
    std::vector<std::thread> callers;
    for (uint32_t handle = 1; handle <= 4; ++handle) {
        callers.emplace_back([handle, &refused] {
            uint8_t record[64];
            if (oxel::platform::CallCameraDriver(handle, record) != 0) ++refused;
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(0, refused.load());
}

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
