/*
 * Decides for each descriptor write whether it proceeds, is shortened or fails. One plan and one
 * call counter serve the whole process under a mutex, so writes from all threads use up the same
 * plan.
 */
#include "platform/write_faults.h"

#include <cerrno>
#include <mutex>

#include "platform/crt_io.h"

namespace oxel::platform {
namespace {

struct WriteFaultState {
    std::mutex mutex;
    WriteFaultPlan plan;
    bool armed = false;
    uint32_t calls = 0;
};

WriteFaultState& Faults() {
    static WriteFaultState state;
    return state;
}

}  // namespace

bool PlanWrite(unsigned int* count, int* result) {
    WriteFaultState& state = Faults();
    std::lock_guard<std::mutex> guard(state.mutex);
    // Counted even when no plan is armed.
    uint32_t call = state.calls++;
    // Skip 2 and count 3 hit calls 2, 3 and 4. Testing skip first keeps the subtraction from going
    // below zero.
    if (!state.armed || call < state.plan.skip || call - state.plan.skip >= state.plan.count)
        return true;
    if (state.plan.error != 0) {
        errno = state.plan.error;
        *result = -1;
        return false;
    }
    if (state.plan.shortBytes < *count) *count = state.plan.shortBytes;
    *result = 0;
    // Nothing left to write: answer 0 bytes without calling the system.
    return *count != 0;
}

void InjectWriteFaults(const WriteFaultPlan& plan) {
    WriteFaultState& state = Faults();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.plan = plan;
    state.armed = true;
    // Skip counts from here, not from earlier writes.
    state.calls = 0;
}

void ClearWriteFaults() {
    WriteFaultState& state = Faults();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.armed = false;
    state.calls = 0;
}

uint32_t WriteCallsSinceReset() {
    WriteFaultState& state = Faults();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.calls;
}

}  // namespace oxel::platform
