/*
 * Keeps the AVI index in memory as one entry list per stream plus one for 'rec ' lists, and turns
 * these lists into the chunk's data and back. Each add grows the chunk's cksize by 16 at once,
 * because the chunk header goes out before the data is assembled. Reading appends to the lists, so
 * they have to be empty before a new parse.
 */
#include "avilib/idx1_handler.h"

#include <cstdio>
#include <new>

#include "avilib/avi_chunk_handlers.h"
#include "avilib/avi_record_coding.h"
#include "avilib/riff_chunk.h"

namespace {
// Room reserved per list, so a recording's first entries never reallocate.
constexpr size_t kReservedEntries = 2000;
}  // namespace

RIFFidx1Handler::RIFFidx1Handler(FORMhandler* owner) : RIFFhandler(owner) {
    for (std::vector<AVIINDEXENTRY>& list : lists_) list.reserve(kReservedEntries);
}

RIFFidx1Handler::~RIFFidx1Handler() { Clear(); }

void RIFFidx1Handler::Dump(RIFFchunk& chunk) {
    std::printf("\n");
    std::printf("\t%lu entries in the index\n",
                static_cast<unsigned long>(chunk.cksize / riff::kIndexEntrySize));
}

bool RIFFidx1Handler::Accepts(RIFFchunk& chunk) {
    // The list type test takes an index directly under the root; one inside a LIST carries that
    // list's type and is turned down.
    return chunk.ckid == riff::kIdx1 && chunk.formType == riff::kFormAvi &&
           chunk.listType == riff::kRiff;
}

uint32_t RIFFidx1Handler::Serialize(RIFFchunk& chunk, CFile64& file, bool write) {
    if (write) {
        AssembleIndex(chunk);
        return SerializeData(chunk, file, true, chunk.cksize);
    }
    uint32_t result = SerializeData(chunk, file, false, chunk.cksize);
    // When no buffer was found, the chunk has size 0 and null data, so the split adds nothing and
    // the read's error still goes up.
    SplitIndex(chunk);
    return result;
}

bool RIFFidx1Handler::AddStreamEntry(RIFFchunk& idx1, uint32_t stream, const AVIINDEXENTRY& entry) {
    if (stream >= riff::kMaxStreams) return false;
    // The entry goes in before the size grows, so a push_back that throws leaves the two in step.
    // Parent chunk sizes are not touched here.
    lists_[stream].push_back(entry);
    idx1.cksize += riff::kIndexEntrySize;
    return true;
}

bool RIFFidx1Handler::AddRecEntry(RIFFchunk& idx1, const AVIINDEXENTRY& entry) {
    lists_[kRecList].push_back(entry);
    idx1.cksize += riff::kIndexEntrySize;
    return true;
}

uint32_t RIFFidx1Handler::EntryCount() const {
    size_t total = 0;
    for (const std::vector<AVIINDEXENTRY>& list : lists_) total += list.size();
    return static_cast<uint32_t>(total);
}

void RIFFidx1Handler::AssembleIndex(RIFFchunk& idx1) {
    const uint32_t total = EntryCount();
    uint32_t filled = 0;
    // The header with this size may already be on disk; without the buffer
    // the data could not follow it, so the failure goes up.
    if (!idx1.ResizeData(total * riff::kIndexEntrySize)) throw std::bad_alloc();
    if (total == 0) return;
    auto put = [&](const AVIINDEXENTRY& entry) {
        avi::EncodeIndexEntry(idx1.data + filled * riff::kIndexEntrySize, entry);
        ++filled;
    };

    size_t used[riff::kMaxStreams] = {};
    const std::vector<AVIINDEXENTRY>& recs = lists_[kRecList];
    if (recs.empty()) {
        for (const AVIINDEXENTRY& entry : lists_[0]) put(entry);
        used[0] = lists_[0].size();
    } else {
        uint32_t grouped = 0;
        // Each record is followed by the next entry of streams 0 to grouped - 1. With records R1,
        // R2, stream 0 holding a1, a2 and stream 1 holding b1, b2, the order is R1 a1 b1 R2 a2 b2.
        for (uint32_t k = 0; k < riff::kMaxStreams; ++k)
            if (!lists_[k].empty()) ++grouped;
        for (const AVIINDEXENTRY& rec : recs) {
            put(rec);
            for (uint32_t k = 0; k < grouped; ++k)
                if (used[k] < lists_[k].size()) put(lists_[k][used[k]++]);
        }
    }
    // Entries that neither order places (a file mixing single chunks and
    // records, or streams not filled from 0 up) follow in stream order, so
    // the data is whole entries and agrees with the size in the header.
    for (uint32_t k = 0; k < riff::kMaxStreams; ++k)
        for (size_t i = used[k]; i < lists_[k].size(); ++i) put(lists_[k][i]);
}

void RIFFidx1Handler::SplitIndex(RIFFchunk& idx1) {
    if (idx1.cksize < riff::kIndexEntrySize || idx1.data == nullptr) return;
    // Whole entries only: 40 bytes give 2, and the last 8 are passed over.
    const uint32_t count = idx1.cksize / riff::kIndexEntrySize;
    for (uint32_t i = 0; i < count; ++i) {
        AVIINDEXENTRY entry = avi::DecodeIndexEntry(idx1.data + i * riff::kIndexEntrySize);
        if (entry.ckid == riff::kRec) {
            lists_[kRecList].push_back(entry);
            continue;
        }
        const int stream = RIFFstreamHandler::StreamNumber(entry.ckid);
        if (stream < static_cast<int>(riff::kMaxStreams)) lists_[stream].push_back(entry);
    }
}

void RIFFidx1Handler::Clear() {
    for (std::vector<AVIINDEXENTRY>& list : lists_) list.clear();
}

void RIFFidx1Handler::Truncate(uint32_t list, size_t count) {
    // Shrinks the list alone: the index chunk's cksize still counts the dropped entries until the
    // caller puts it back.
    if (count < lists_[list].size()) lists_[list].resize(count);
}
