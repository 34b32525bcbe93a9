// The state of the descriptor files' write-fault seam (declared in crt_io.h),
// shared by both systems' _write.
#pragma once

#include <cstdint>

namespace oxel::platform {

// Applies the seam's plan to one write of *count bytes. True: the write goes
// ahead with *count bytes, perhaps fewer than asked. False: it answers *result
// at once instead (-1 with errno set, or 0 bytes transferred).
bool PlanWrite(unsigned int* count, int* result);

}  // namespace oxel::platform
