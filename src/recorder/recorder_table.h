// The process-wide table of the 48 recorders behind the exported functions. A
// recorder id is its slot number plus one.
//
// No lock: the application makes its create and release calls one at a time
// and never beside another call on the recorder being released. The table
// holds plain pointers and has no destructor, so recorders still in it at
// unload are left as they are.
#pragma once

#include <cstdint>

#include "recorder/recorder.h"

class RecorderTable {
  public:
    static constexpr uint32_t kSlots = 48;

    // The recorder of an id, or null for an id outside 1 to 48 or an empty slot.
    static COxelAvi* Find(uint32_t id);
    // The lowest empty slot, or -1 when every slot is in use.
    static int32_t FirstFreeSlot();
    static void Put(int32_t slot, COxelAvi* recorder);
    // Deletes the recorder of an id and empties its slot.
    static void Remove(uint32_t id);

  private:
    static COxelAvi* s_slots[kSlots];
};
