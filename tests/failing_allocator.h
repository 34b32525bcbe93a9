// The allocation seam: a test program that links failing_allocator.cpp
// replaces the global operator new, so a test can make one allocation of an
// operation fail, or sweep over each allocation in turn, and see how the
// failure is answered.
#pragma once

#include <cstdint>

namespace oxel::test {

// Makes the n-th allocation of this thread from now (1 the next) throw
// std::bad_alloc, once; 0 disarms. Allocations of other threads pass.
void FailAllocationOnThisThread(uint64_t n);

// How many allocations this thread made since the last arming, so a sweep
// knows when it has passed the last one.
uint64_t AllocationsOnThisThread();

// Whether the failure armed last has happened.
bool AllocationFailed();

}  // namespace oxel::test
