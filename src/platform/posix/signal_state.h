// The signalled state that events and threads share: waits with a time-out on
// a flag under a mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "oxel_events.h"

namespace oxel::platform {

class SignalState {
  public:
    explicit SignalState(bool signalled) : signalled_(signalled) {}

    // WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT after the time-out. consume
    // clears the state for the next waiter, as an auto-reset event does.
    DWORD Wait(DWORD milliseconds, bool consume) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto isSet = [this] { return signalled_; };
        if (milliseconds == INFINITE) {
            changed_.wait(lock, isSet);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
            return WAIT_TIMEOUT;
        }
        if (consume) signalled_ = false;
        return WAIT_OBJECT_0;
    }

    void Set(bool wakeAll) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            signalled_ = true;
        }
        if (wakeAll) {
            changed_.notify_all();
        } else {
            changed_.notify_one();
        }
    }

    void Reset() {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

}  // namespace oxel::platform
