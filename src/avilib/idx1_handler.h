// The 'idx1' index: entries kept in memory per stream and for 'rec ' lists,
// assembled into the chunk's data each time the tree is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avilib/idx1_entry.h"
#include "avilib/riff_format.h"
#include "avilib/riff_handler.h"

class RIFFidx1Handler : public RIFFhandler {
  public:
    explicit RIFFidx1Handler(FORMhandler* owner);
    ~RIFFidx1Handler() override;
    void Dump(RIFFchunk& chunk) override;
    bool Accepts(RIFFchunk& chunk) override;
    uint32_t Serialize(RIFFchunk& chunk, CFile64& file, bool write) override;

    bool AddStreamEntry(RIFFchunk& idx1, uint32_t stream, const AVIINDEXENTRY& entry);
    bool AddRecEntry(RIFFchunk& idx1, const AVIINDEXENTRY& entry);
    // Makes the chunk's data and size from the lists, in file order.
    void AssembleIndex(RIFFchunk& idx1);
    // Appends the entries of the chunk's data to the lists.
    void SplitIndex(RIFFchunk& idx1);
    // Empties the lists, keeping their room.
    void Clear();

    // Entries held in all five lists.
    uint32_t EntryCount() const;
    // The entries of stream 0 to 3, or (kRecList) of the 'rec ' lists.
    static constexpr uint32_t kRecList = riff::kMaxStreams;
    const std::vector<AVIINDEXENTRY>& Entries(uint32_t list) const { return lists_[list]; }
    // Drops entries from the end of a list: undoes adds that did not reach the file.
    void Truncate(uint32_t list, size_t count);

  private:
    std::vector<AVIINDEXENTRY> lists_[riff::kMaxStreams + 1];
};
