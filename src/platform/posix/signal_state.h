// The signalled state that events and threads share: an atomic flag, and a
// sleep on it only for the waiters that find it clear.
//
// A test of the state, a wait that finds it set, and a set or reset that no
// sleeper waits for touch only the flag, so they make no system call; a sleep
// and a wake are one call each. A setter looks for sleepers after it has set
// the flag, and a sleeper counts itself before it looks at the flag (both
// sequentially consistent), so one of the two always sees the other and no
// wake-up is lost.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#else
#include <condition_variable>
#include <mutex>
#endif

#include "oxel_events.h"

namespace oxel::platform {

class SignalState {
  public:
    explicit SignalState(bool signalled) : signalled_(signalled ? 1 : 0) {}

    // WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT after the time-out. consume
    // clears the state for the next waiter, as an auto-reset event does.
    DWORD Wait(DWORD milliseconds, bool consume) {
        if (Take(consume)) return WAIT_OBJECT_0;
        if (milliseconds == 0) return WAIT_TIMEOUT;
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::milliseconds(milliseconds);
        if (Spin(consume, start, milliseconds)) return WAIT_OBJECT_0;
        sleepers_.fetch_add(1);
        bool taken;
        while (!(taken = Take(consume))) {
            Clock::duration left = Clock::duration::max();
            if (milliseconds != INFINITE) {
                left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) break;
            }
            Sleep(left, milliseconds == INFINITE);
        }
        sleepers_.fetch_sub(1);
        if (taken) Learn(Clock::now() - start);
        return taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    void Set(bool wakeAll) {
        signalled_.store(1);
        if (sleepers_.load() != 0) Wake(wakeAll);
    }

    void Reset() { signalled_.store(0); }

  private:
    // A wait watches the flag before it sleeps when this event's recent waits
    // were short: a set that comes within the spin is seen at once instead of
    // after the wake-up of a sleeping thread, which is the longer part of a
    // short hand-off. Waits that last longer (a frame's compression) go to
    // sleep at once and spend no processor time.
    static constexpr std::chrono::microseconds kLongestSpin{200};

    bool Spin(bool consume, std::chrono::steady_clock::time_point start, DWORD milliseconds) {
        using namespace std::chrono;
        const nanoseconds recent{recentWait_.load(std::memory_order_relaxed)};
        if (recent >= kLongestSpin) return false;
        nanoseconds spin = std::min<nanoseconds>(kLongestSpin, 2 * recent + microseconds(10));
        if (milliseconds != INFINITE) spin = std::min<nanoseconds>(spin, milliseconds * 1ms);
        const steady_clock::time_point end = start + spin;
        for (uint32_t round = 1;; ++round) {
            if (signalled_.load(std::memory_order_relaxed) != 0 && Take(consume)) {
                Learn(steady_clock::now() - start);
                return true;
            }
            Relax();
            if (round % 32 == 0 && steady_clock::now() >= end) return false;
        }
    }

    // A running average of how long the waits that ended in a set took.
    void Learn(std::chrono::steady_clock::duration waited) {
        const int64_t sample = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
        const int64_t recent = recentWait_.load(std::memory_order_relaxed);
        recentWait_.store((3 * recent + sample) / 4, std::memory_order_relaxed);
    }

    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    bool Take(bool consume) {
        if (!consume) return signalled_.load() != 0;
        uint32_t expected = 1;
        return signalled_.compare_exchange_strong(expected, 0);
    }

#if defined(__linux__)
    // Sleeps while the flag is clear, at most about left; the kernel tests the
    // flag before it sleeps, so a set in between is never missed.
    void Sleep(std::chrono::steady_clock::duration left, bool forever) {
        timespec timeout{};
        if (!forever) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        syscall(SYS_futex, FlagWord(), FUTEX_WAIT_PRIVATE, 0u, forever ? nullptr : &timeout,
                nullptr, 0);
    }

    void Wake(bool wakeAll) {
        syscall(SYS_futex, FlagWord(), FUTEX_WAKE_PRIVATE, wakeAll ? INT_MAX : 1, nullptr, nullptr,
                0);
    }

    uint32_t* FlagWord() { return reinterpret_cast<uint32_t*>(&signalled_); }
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                      std::atomic<uint32_t>::is_always_lock_free,
                  "the flag is the word the kernel sleeps on");
#else
    void Sleep(std::chrono::steady_clock::duration left, bool forever) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto isSet = [this] { return signalled_.load() != 0; };
        if (forever) {
            changed_.wait(lock, isSet);
        } else {
            changed_.wait_for(lock, left, isSet);
        }
    }

    void Wake(bool wakeAll) {
        // A sleeper tests the flag under the mutex: taking it here makes sure
        // the notification finds it asleep or finds the flag set.
        { std::lock_guard<std::mutex> guard(mutex_); }
        if (wakeAll) {
            changed_.notify_all();
        } else {
            changed_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
#endif

    std::atomic<uint32_t> signalled_;
    std::atomic<uint32_t> sleepers_{0};
    std::atomic<int64_t> recentWait_{0};  // nanoseconds
};

}  // namespace oxel::platform
