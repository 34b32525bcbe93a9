/*
 * Implements the Win32 event calls on top of SignalState. CreateEventA registers an Event and
 * returns its handle; SetEvent and ResetEvent find it again through WithEvent, while waits arrive
 * through the virtual Wait. Failures are told by nullptr or FALSE, with errno set.
 */
#include <cerrno>

#include "oxel_events.h"
#include "platform/kernel_object.h"
#include "platform/posix/signal_state.h"

namespace oxel::platform {
namespace {

class Event final : public KernelObject {
  public:
    Event(bool manualReset, bool signalled) : manualReset_(manualReset), state_(signalled) {}

    // An auto-reset event lets exactly one waiter through per SetEvent.
    DWORD Wait(DWORD milliseconds) override { return state_.Wait(milliseconds, !manualReset_); }
    // Manual reset wakes all sleepers, since the flag stays set for each of them; auto-reset wakes
    // one, since only one can take the flag.
    void Set() { state_.Set(manualReset_); }
    void Reset() { state_.Reset(); }

  private:
    const bool manualReset_;
    SignalState state_;
};

template <class Action>
BOOL WithEvent(HANDLE handle, Action action) {
    // The shared reference keeps the event alive through action, even if another thread closes the
    // handle meanwhile.
    auto event = LookupObjectAs<Event>(handle);
    if (!event) {
        errno = EBADF;
        return FALSE;
    }
    action(*event);
    return TRUE;
}

}  // namespace
}  // namespace oxel::platform

using oxel::platform::Event;

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                               LPCSTR name) {
    // Named events would be shared between processes; nothing here needs that.
    if (name != nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    try {
        return oxel::platform::RegisterObject(
            std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" BOOL SetEvent(HANDLE event) {
    return oxel::platform::WithEvent(event, [](Event& e) { e.Set(); });
}

extern "C" BOOL ResetEvent(HANDLE event) {
    return oxel::platform::WithEvent(event, [](Event& e) { e.Reset(); });
}
