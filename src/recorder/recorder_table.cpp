/*
 * Keeps the recorders in a fixed static array, where id minus one is the slot, and owns them from
 * Put until Remove deletes them.
 */
#include "recorder/recorder_table.h"

COxelAvi* RecorderTable::s_slots[RecorderTable::kSlots] = {};

COxelAvi* RecorderTable::Find(uint32_t id) {
    const uint32_t slot = id - 1;  // unsigned: id 0 becomes the largest number
    return slot < kSlots ? s_slots[slot] : nullptr;
}

int32_t RecorderTable::FirstFreeSlot() {
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (s_slots[slot] == nullptr) return static_cast<int32_t>(slot);
    }
    return -1;
}

// The slot is not checked, so it must be one that FirstFreeSlot answered.
void RecorderTable::Put(int32_t slot, COxelAvi* recorder) { s_slots[slot] = recorder; }

void RecorderTable::Remove(uint32_t id) {
    COxelAvi* recorder = Find(id);
    if (recorder == nullptr) return;
    s_slots[id - 1] = nullptr;
    delete recorder;
}
