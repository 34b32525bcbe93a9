// An allocation seam for the raw file suites: the test programs replace the
// global operator new, so a test can make one allocation of an operation fail
// and see how the failure is answered.
#pragma once

#include <cstdint>

namespace rawtest {

// Makes the n-th allocation of this thread from now (1 the next) throw
// std::bad_alloc, once; 0 disarms. Allocations of other threads pass.
void FailAllocationOnThisThread(uint64_t n);

// Whether the failure armed last has happened.
bool AllocationFailed();

}  // namespace rawtest
