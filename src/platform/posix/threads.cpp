#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/kernel_object.h"
#include "platform/posix/signal_state.h"

namespace oxel::platform {
namespace {

// A started thread as its handle sees it: signalled once the start function
// has returned. The running thread holds a reference of its own, so closing
// the handle neither waits for nor ends it.
class Thread final : public KernelObject {
  public:
    Thread(unsigned (*start)(void*), void* argument) : start_(start), argument_(argument) {}

    DWORD Wait(DWORD milliseconds) override { return ended_.Wait(milliseconds, false); }

    // Blocks until the new thread has told its id, so a priority can be set
    // straight after the start.
    DWORD WaitForId() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return id_ != 0; });
        return id_;
    }

    // Runs fn(kernel thread id) only while the thread has not ended, so the id
    // is not one the system may have reused.
    template <class Fn>
    bool WithLiveId(Fn fn) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (hasEnded_) return false;
        fn(id_);
        return true;
    }

    void Body() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            id_ = GetCurrentThreadId();
        }
        changed_.notify_all();
        start_(argument_);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            hasEnded_ = true;
        }
        ended_.Set(true);
    }

  private:
    unsigned (*const start_)(void*);
    void* const argument_;
    std::mutex mutex_;
    std::condition_variable changed_;
    DWORD id_ = 0;
    bool hasEnded_ = false;
    SignalState ended_{false};
};

void* RunThread(void* context) {
    std::unique_ptr<std::shared_ptr<Thread>> self(static_cast<std::shared_ptr<Thread>*>(context));
    (*self)->Body();
    return nullptr;
}

// The nice value an unprivileged process may lower a thread to: RLIMIT_NICE
// allows 20 - limit, and without the limit only the present value.
int LowestAllowedNice(int current) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return current;
    if (limit.rlim_cur == RLIM_INFINITY) return -20;
    int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    return std::min(lowest, current);
}

}  // namespace
}  // namespace oxel::platform

using oxel::platform::Thread;

uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* argument, unsigned,
                         unsigned* threadId) {
    if (start == nullptr) {
        errno = EINVAL;
        return 0;
    }
    try {
        auto thread = std::make_shared<Thread>(start, argument);
        auto* context = new std::shared_ptr<Thread>(thread);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t id;
        int failed = pthread_create(&id, &attributes, oxel::platform::RunThread, context);
        pthread_attr_destroy(&attributes);
        if (failed != 0) {
            delete context;
            errno = failed;
            return 0;
        }
        DWORD newId = thread->WaitForId();
        HANDLE handle = oxel::platform::RegisterObject(thread);
        if (threadId != nullptr) *threadId = newId;
        return reinterpret_cast<uintptr_t>(handle);
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    auto target = oxel::platform::LookupObjectAs<Thread>(thread);
    if (!target) {
        errno = EBADF;
        return FALSE;
    }
    target->WithLiveId([priority](DWORD id) {
        errno = 0;
        int current = getpriority(PRIO_PROCESS, id);
        if (current == -1 && errno != 0) return;
        // Windows' -2..2 become nice 4..-4; time-critical asks for the most.
        int wanted = priority >= THREAD_PRIORITY_TIME_CRITICAL ? -20 : -2 * priority;
        wanted = std::min(wanted, 19);
        if (wanted == current || setpriority(PRIO_PROCESS, id, wanted) == 0) return;
        // Without the privilege to go that far, go as far as the limit allows.
        int allowed = std::max(wanted, oxel::platform::LowestAllowedNice(current));
        if (allowed != current) setpriority(PRIO_PROCESS, id, allowed);
    });
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// The scheduler does not tell whether another thread ran.
BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }
