// The stand-in kernel objects' handle table (POSIX only): Windows has its own handles.
#include "platform/kernel_object.h"

#include <gtest/gtest.h>

#include "oxel_events.h"

namespace {

TEST(KernelObject, ClosedOrUnknownHandlesAreRefused) {
    HANDLE handle =
        oxel::platform::RegisterObject(std::make_shared<oxel::platform::KernelObject>());
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(nullptr, oxel::platform::LookupObject(handle));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(handle, 0));  // a plain object is not waitable
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(nullptr, oxel::platform::LookupObject(handle));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(handle, 0));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x12345678)));
}

}  // namespace
