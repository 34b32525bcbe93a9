/*
 * Each replaced form of operator new ends in Allocate, which counts the request, runs down the
 * armed countdown and takes the memory from malloc, so each form of delete can hand its pointer to
 * free. The counters are thread-local, so a test arms, allocates and reads the result on one
 * thread.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local uint64_t t_countdown = 0;
thread_local uint64_t t_made = 0;
thread_local bool t_failed = false;

void* Allocate(std::size_t size) {
    ++t_made;
    // Testing for zero first keeps a disarmed countdown from wrapping. Armed with 2, the first
    // request leaves 1 and succeeds; the second reaches 0 and throws, which also disarms it.
    if (t_countdown != 0 && --t_countdown == 0) {
        t_failed = true;
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace oxel::test {

void FailAllocationOnThisThread(uint64_t n) {
    t_countdown = n;
    t_made = 0;
    t_failed = false;
}

uint64_t AllocationsOnThisThread() { return t_made; }

bool AllocationFailed() { return t_failed; }

}  // namespace oxel::test
