/*
 * Keeps a message queue for each thread, without windows. PostMessageA appends to the calling
 * thread's own queue and PeekMessageA searches that same queue from the oldest message on, so no
 * lock is needed and no message passes between threads.
 */
#include "platform/messages.h"

#include <time.h>

#include <cerrno>
#include <deque>

namespace {

// Windows bounds a thread's queue at 10,000 messages, so a queue nobody reads
// (a worker's) cannot grow without end.
constexpr size_t kQueueLimit = 10000;

std::deque<MSG>& threadQueue() {
    thread_local std::deque<MSG> queue;
    return queue;
}

DWORD MillisecondsSinceBoot() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the low 32 bits, so the time wraps to 0 after about 49.7 days.
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

bool Matches(const MSG& message, UINT filterMin, UINT filterMax) {
    // Both bounds 0 means no filter; otherwise both ends are included, so 5 and 5 lets only
    // message 5 through.
    if (filterMin == 0 && filterMax == 0) return true;
    return message.message >= filterMin && message.message <= filterMax;
}

}  // namespace

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr) {
        errno = EINVAL;  // no window exists here
        return FALSE;
    }
    try {
        std::deque<MSG>& queue = threadQueue();
        if (queue.size() >= kQueueLimit) {
            errno = ENOSPC;
            return FALSE;
        }
        queue.push_back(MSG{nullptr, message, wParam, lParam, MillisecondsSinceBoot()});
        return TRUE;
    } catch (...) {
        errno = ENOMEM;
        return FALSE;
    }
}

BOOL IsWindow(HWND) { return FALSE; }

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (message == nullptr || window != nullptr) return FALSE;
    std::deque<MSG>& queue = threadQueue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        // Messages that do not match stay where they are, so their order holds for later calls.
        if (!Matches(*it, filterMin, filterMax)) continue;
        *message = *it;
        // Erasing invalidates it, so the copy to the caller comes first. Without PM_REMOVE the
        // next call finds the same message again.
        if (remove & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    return FALSE;
}
