// Handles of the stand-in kernel objects (events, threads, files). A handle is
// a number, never a pointer, so a handle that was closed or never existed is
// refused instead of being followed.
#pragma once

#if !defined(_WIN32)
#include <memory>

#include "oxel_events.h"

namespace oxel::platform {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // Blocks until the object is signalled or the time-out passes.
    virtual DWORD Wait(DWORD milliseconds);
};

// Takes shared ownership of the object and answers its new handle.
HANDLE RegisterObject(std::shared_ptr<KernelObject> object);

// The live object of a handle, or null; the reference keeps it alive across a
// concurrent CloseHandle.
std::shared_ptr<KernelObject> LookupObject(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupObjectAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupObject(handle));
}

}  // namespace oxel::platform
#endif
