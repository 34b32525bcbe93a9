// A function of the layer that a test may stand in for: set and read under a
// lock from any thread. A seam is never destroyed, since a worker or another
// static object's destructor may still ask it while the process unloads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace oxel::platform {

template <class Function>
class TestSeam {
  public:
    static TestSeam& Instance() {
        static TestSeam* instance = new TestSeam;
        return *instance;
    }

    // An empty function restores the layer's own.
    void Set(Function function) {
        std::lock_guard<std::mutex> guard(mutex_);
        function_ = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
        set_.store(function_ != nullptr, std::memory_order_release);
    }

    // The test's function, or null; the reference keeps it alive across a
    // concurrent Set.
    std::shared_ptr<const Function> Get() const {
        // Asked on the frame path: without a test's function it takes no lock.
        if (!set_.load(std::memory_order_acquire)) return nullptr;
        std::lock_guard<std::mutex> guard(mutex_);
        return function_;
    }

  private:
    TestSeam() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<const Function> function_;
    std::atomic<bool> set_{false};
};

}  // namespace oxel::platform
