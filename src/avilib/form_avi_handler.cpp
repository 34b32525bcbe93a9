/*
 * Keeps the chunk tree of one AVI file, loads and stores it, and appends stream data to the 'movi'
 * list without holding that data in the tree. The tree under root owns the chunks; the chunk
 * members are shortcuts into it, null when a chunk is missing. Serialize fills them on a read and
 * BuildHeaderTree for a new file, and one of these must come before stream writes. Those advance
 * the movie size, index offset and stream counters together, and Mark and RollBack save and
 * restore them.
 */
#include "avilib/form_avi_handler.h"

#include <memory>
#include <new>

#include "avilib/avi_record_coding.h"
#include "avilib/descriptor_file.h"
#include "avilib/zravi.h"
#include "platform/coding.h"

using riff::ChunkSpace;

namespace {

// A header chunk without its record would be written empty: a buffer that
// cannot be had fails the build as a chunk that cannot be had does.
void Require(bool made) {
    if (!made) throw std::bad_alloc();
}

// Runs a record setter and keeps the enclosing lists' sizes true to the
// chunk's, innermost first: a set of another size changes it, and so does a
// failed one, which leaves the chunk empty.
template <typename Setter>
bool SetRecord(RIFFchunk& chunk, Setter set) {
    const uint32_t before = chunk.cksize;
    const bool done = set(chunk);
    // A 'strf' of a new size corrects 'strl', then 'hdrl', then the root; an outer list taken
    // first would work from an inner size still out of date.
    if (chunk.cksize != before)
        for (RIFFchunk* ancestor = chunk.parent; ancestor != nullptr; ancestor = ancestor->parent)
            ancestor->UpdateSize();
    return done;
}

}  // namespace

FORMaviHandler::FORMaviHandler()
    : root(1, riff::kBlank, riff::kBlank, riff::kBlank),
      junkHandler(this),
      listHandler(this),
      riffHandler(this),
      avihHandler(this),
      strhHandler(this),
      strfHandler(this),
      strnHandler(this),
      streamHandler(this),
      idx1Handler(this),
      refusedHandler(this) {
    ResetChunkPointers();
}

FORMaviHandler::~FORMaviHandler() = default;

// A lookup while Serialize is reading has effects: it counts the chunk and may claim a slot for
// it. At other times it changes nothing here.
RIFFhandler* FORMaviHandler::GetHandler(RIFFchunk& chunk) {
    return reading ? HandlerForReading(chunk) : HandlerForWriting(chunk);
}

RIFFhandler* FORMaviHandler::HandlerForWriting(RIFFchunk& chunk) {
    RIFFhandler* const order[] = {&streamHandler, &strhHandler, &strfHandler,
                                  &strnHandler,   &idx1Handler, &avihHandler,
                                  &listHandler,   &junkHandler, &riffHandler};
    for (RIFFhandler* handler : order)
        if (handler->Accepts(chunk)) return handler;
    return FORMhandler::GetHandler(chunk);
}

// Only the first chunk of each kind is claimed and read into memory; later
// ones stay in the tree without data.
RIFFhandler* FORMaviHandler::HandlerForReading(RIFFchunk& chunk) {
    // The count rises before the test, so chunk number kMaxChunksRead is still handled and the
    // next is the first refused.
    if (++chunksRead > riff::kMaxChunksRead) return &refusedHandler;
    struct Claim {
        RIFFchunk** slot;
        RIFFhandler* handler;
    };
    // Slots fill in file order: the first 'strh' lands in stream 0, the second in stream 1, and a
    // third finds both taken and falls through to the handlers below.
    const Claim claims[] = {
        {&strhChunk[0], &strhHandler}, {&strfChunk[0], &strfHandler}, {&strnChunk[0], &strnHandler},
        {&strhChunk[1], &strhHandler}, {&strfChunk[1], &strfHandler}, {&strnChunk[1], &strnHandler},
        {&idx1Chunk, &idx1Handler},    {&avihChunk, &avihHandler},
    };
    for (const Claim& claim : claims) {
        if (*claim.slot != nullptr || !claim.handler->Accepts(chunk)) continue;
        *claim.slot = &chunk;
        return claim.handler;
    }
    RIFFhandler* const structural[] = {&listHandler, &junkHandler, &riffHandler};
    for (RIFFhandler* handler : structural)
        if (handler->Accepts(chunk)) return handler;
    return FORMhandler::GetHandler(chunk);
}

// The movie data is never held in the tree nor rewritten by a tree write.
bool FORMaviHandler::ShouldDescend(RIFFchunk& list) {
    if (list.listType != riff::kMovi) return true;
    moviChunk = &list;
    return false;
}

void FORMaviHandler::Dump() { root.Dump(*this); }

uint32_t FORMaviHandler::Serialize(CFile64& file, bool write) {
    file.SeekToBegin();
    if (write) {
        // Totals first, then sizes, then bytes: the headers precede the movie data in the file, so
        // all must be right before the first is written.
        UpdateMainHeaderTotals();
        root.UpdateSize();
    } else {
        // A slot left from an earlier tree would count as taken, and the new chunk of its kind
        // would go unclaimed.
        ResetChunkPointers();
        chunksRead = 0;
        reading = true;
    }
    uint32_t result = root.Serialize(file, *this, write);
    reading = false;
    // A chunk whose reading failed was released; no pointer may outlive it.
    if (!write && result != 0) ResetChunkPointers();
    return result;
}

// The limit guards the per-stream arrays; 0 streams is allowed and gives a 'hdrl' with 'avih'
// alone. Nothing here clears an earlier tree, so the root must start empty.
uint32_t FORMaviHandler::BuildHeaderTree(uint32_t streams) {
    if (streams > riff::kMaxStreams) return ZRAVI_ERR_STREAM;
    try {
        BuildTree(streams);
    } catch (...) {
        // No chunk pointer may outlive the chunks that went with the failure.
        ResetTree();
        throw;
    }
    return 0;
}

// Lays out 'hdrl', an empty 'movi' and 'idx1' under the root; 'hdrl' holds 'avih', then one 'strl'
// of 'strh', 'strf' and 'strn' per stream. A unique_ptr owns each chunk until it is released to
// its parent, so a failure midway frees the loose ones and leaves the rest to ResetTree.
void FORMaviHandler::BuildTree(uint32_t streams) {
    root.ckid = riff::kRiff;
    root.formType = riff::kFormAvi;
    root.listType = riff::kRiff;

    auto make = [](avi::FOURCC ckid, avi::FOURCC listType) {
        return std::make_unique<RIFFchunk>(1, ckid, listType, riff::kFormAvi);
    };
    avi::AVIMAINHEADER mainHeader;
    avi::AVISTREAMHEADER streamHeader;
    avi::BITMAPINFOHEADER videoFormat;
    avi::WAVEFORMATEX audioFormat;
    RIFFavihHandler::DefaultMainHeader(&mainHeader);
    RIFFstrhHandler::DefaultStreamHeader(&streamHeader);
    RIFFstrfHandler::DefaultVideoFormat(&videoFormat);
    RIFFstrfHandler::DefaultAudioFormat(&audioFormat);

    std::unique_ptr<RIFFchunk> hdrl = make(riff::kList, riff::kHdrl);
    std::unique_ptr<RIFFchunk> avih = make(riff::kAvih, riff::kHdrl);
    Require(avihHandler.SetHeader(*avih, &mainHeader));
    avihChunk = avih.get();
    hdrl->AddChild(avih.release(), true);

    for (uint32_t i = 0; i < streams; ++i) {
        std::unique_ptr<RIFFchunk> strl = make(riff::kList, riff::kStrl);
        std::unique_ptr<RIFFchunk> strh = make(riff::kStrh, riff::kStrl);
        Require(strhHandler.SetHeader(*strh, &streamHeader));
        strhChunk[i] = strh.get();
        strl->AddChild(strh.release(), true);

        // The second stream is laid out as an audio stream.
        std::unique_ptr<RIFFchunk> strf = make(riff::kStrf, riff::kStrl);
        Require(i == 1 ? strfHandler.SetAudioFormat(*strf, &audioFormat)
                       : strfHandler.SetFormat(*strf, &videoFormat));
        strfChunk[i] = strf.get();
        strl->AddChild(strf.release(), true);

        std::unique_ptr<RIFFchunk> strn = make(riff::kStrn, riff::kStrl);
        Require(strnHandler.SetName(*strn, kDefaultStreamName));
        strnChunk[i] = strn.get();
        strl->AddChild(strn.release(), true);

        hdrl->AddChild(strl.release(), true);
    }
    root.AddChild(hdrl.release(), true);

    std::unique_ptr<RIFFchunk> movi = make(riff::kList, riff::kMovi);
    moviChunk = movi.get();
    root.AddChild(movi.release(), true);

    std::unique_ptr<RIFFchunk> idx1 = make(riff::kIdx1, riff::kRiff);
    idx1Chunk = idx1.get();
    root.AddChild(idx1.release(), true);
}

// Only forgets the chunks, which the tree still owns. The index entries stay too; ResetTree clears
// those.
void FORMaviHandler::ResetChunkPointers() {
    avihChunk = nullptr;
    for (uint32_t i = 0; i < riff::kMaxStreams; ++i) {
        strhChunk[i] = nullptr;
        strfChunk[i] = nullptr;
        strnChunk[i] = nullptr;
    }
    idx1Chunk = nullptr;
    moviChunk = nullptr;
    // The first chunk of an empty 'movi' list stands right after its type.
    currentEntry = AVIINDEXENTRY{0, AVIIF_KEYFRAME, riff::kListTypeSize, 0};
}

void FORMaviHandler::ResetTree() {
    root.DeleteChildren();
    root.FreeData();
    ResetChunkPointers();
    idx1Handler.Clear();
}

// The id is two decimal digits of the stream and a two-character code for its type, so audio
// stream 1 gives '01wb'. A missing header or an unlisted type keeps the uncompressed-video code.
avi::FOURCC FORMaviHandler::StreamChunkId(uint32_t stream) {
    uint32_t type = 0;
    uint16_t code = riff::kTwoccUncompressed;
    if (stream < riff::kMaxStreams && strhChunk[stream] != nullptr &&
        strhHandler.GetType(*strhChunk[stream], &type)) {
        if (type == riff::kVids) code = riff::kTwoccCompressed;
        if (type == riff::kAuds) code = riff::kTwoccAudio;
        if (type == riff::kTxts) code = riff::kTwoccText;
    }
    const uint32_t tens = '0' + (stream / 10) % 10;
    const uint32_t units = '0' + stream % 10;
    return tens | units << 8 | static_cast<uint32_t>(code) << 16;
}

bool FORMaviHandler::GetMainHeader(avi::AVIMAINHEADER* out) {
    return avihChunk != nullptr && avihHandler.GetHeader(*avihChunk, out);
}

bool FORMaviHandler::SetMainHeader(const avi::AVIMAINHEADER* in) {
    if (avihChunk == nullptr) return false;
    return SetRecord(*avihChunk,
                     [&](RIFFchunk& chunk) { return avihHandler.SetHeader(chunk, in); });
}

bool FORMaviHandler::GetStreamHeader(uint32_t stream, avi::AVISTREAMHEADER* out) {
    return stream < riff::kMaxStreams && strhChunk[stream] != nullptr &&
           strhHandler.GetHeader(*strhChunk[stream], out);
}

bool FORMaviHandler::SetStreamHeader(uint32_t stream, const avi::AVISTREAMHEADER* in) {
    if (stream >= riff::kMaxStreams || strhChunk[stream] == nullptr) return false;
    return SetRecord(*strhChunk[stream],
                     [&](RIFFchunk& chunk) { return strhHandler.SetHeader(chunk, in); });
}

bool FORMaviHandler::GetStreamFormat(uint32_t stream, avi::BITMAPINFOHEADER* out) {
    return stream < riff::kMaxStreams && strfChunk[stream] != nullptr &&
           strfHandler.GetFormat(*strfChunk[stream], out);
}

bool FORMaviHandler::SetStreamFormat(uint32_t stream, const avi::BITMAPINFOHEADER* in) {
    if (stream >= riff::kMaxStreams || strfChunk[stream] == nullptr) return false;
    return SetRecord(*strfChunk[stream],
                     [&](RIFFchunk& chunk) { return strfHandler.SetFormat(chunk, in); });
}

// Takes the length and suggested buffer size of stream 0 alone, and changes memory only. Both are
// read before either is set, so 'avih' gets both or neither.
void FORMaviHandler::UpdateMainHeaderTotals() {
    if (avihChunk == nullptr || strhChunk[0] == nullptr) return;
    if (avihHandler.HeaderData(*avihChunk) == nullptr) return;
    uint32_t length = 0;
    uint32_t largest = 0;
    if (!strhHandler.GetLength(*strhChunk[0], &length) ||
        !strhHandler.GetSuggestedBufferSize(*strhChunk[0], &largest))
        return;
    avihHandler.SetTotalFrames(*avihChunk, length);
    avihHandler.SetSuggestedBufferSize(*avihChunk, largest);
}

void FORMaviHandler::SeekToMoviEnd(CFile64& file) {
    // Reckoned from cksize, not the file's length, so bytes left by a failed or rolled-back write
    // are overwritten. The caller must have checked moviChunk.
    file.Seek(moviChunk->headerPos + static_cast<int64_t>(ChunkSpace(moviChunk->cksize)));
}

// Asks whether 'movi', 'idx1' and the whole RIFF chunk would still fit their 32-bit size fields.
// moviGrowth is the full space of the additions, headers and padding included.
bool FORMaviHandler::FitsAviLimits(uint64_t moviGrowth, uint32_t newEntries) const {
    if (moviChunk == nullptr || idx1Chunk == nullptr) return false;
    const uint64_t movi = moviChunk->cksize + moviGrowth;
    const uint64_t idx1 =
        idx1Chunk->cksize + static_cast<uint64_t>(newEntries) * riff::kIndexEntrySize;
    if (movi > riff::kMaxSize32 || idx1 > riff::kMaxSize32) return false;
    uint64_t riffSize = riff::kListTypeSize;
    // Each child takes 8 header bytes and is padded to even: (5 + 9) & ~1 = 14 for 5 bytes, (4 +
    // 9) & ~1 = 12 for 4. 'movi' and 'idx1' count at their future sizes, the rest as they are.
    for (const RIFFchunk* child : root.children) {
        if (child == moviChunk)
            riffSize += (movi + 9) & ~uint64_t{1};
        else if (child == idx1Chunk)
            riffSize += (idx1 + 9) & ~uint64_t{1};
        else
            riffSize += ChunkSpace(child->cksize);
    }
    return riffSize <= riff::kMaxSize32;
}

// Appends one chunk at the end of 'movi' and counts it only after the write succeeded, so a failed
// write leaves sizes, offsets and index as they were.
int32_t FORMaviHandler::WriteStreamChunk(CFile64& file, uint32_t stream, const void* data,
                                         uint32_t size, uint32_t* written, uint32_t flags) {
    if (stream >= riff::kMaxStreams || strhChunk[stream] == nullptr) return ZRAVI_ERR_STREAM;
    if (written != nullptr) *written = 0;
    if (moviChunk == nullptr || idx1Chunk == nullptr) return ZRAVI_ERR_NOTOPEN;
    // Sizes and offsets would wrap over earlier data.
    if (!FitsAviLimits(ChunkSpace(size), 1)) return ZRAVI_ERR_DISKFULL;

    SeekToMoviEnd(file);
    RIFFchunk chunk(1, StreamChunkId(stream), riff::kMovi, riff::kFormAvi);
    chunk.cksize = size;
    // Borrowed for this one write, never copied or freed.
    chunk.data = static_cast<uint8_t*>(const_cast<void*>(data));
    const uint32_t result = chunk.Serialize(file, *this, true);
    // Cleared before the chunk is destroyed, so the caller's buffer is not taken for its own;
    // CountChunk below gets the size but no bytes.
    chunk.data = nullptr;
    // A chunk that did not reach the file whole is not part of it: the next
    // chunk goes where this one would have gone.
    if (result != 0) return ZRAVI_ERR_DISKFULL;

    // Indexed before it is counted: an entry list that cannot grow lets its
    // exception out with nothing counted.
    currentEntry = AVIINDEXENTRY{chunk.ckid, flags, currentEntry.dwChunkOffset, size};
    idx1Handler.AddStreamEntry(*idx1Chunk, stream, currentEntry);
    strhHandler.CountChunk(*strhChunk[stream], chunk);
    // The index offset and the movie size advance by the same padded space and so stay in step: a
    // 5-byte chunk at offset 4 takes 14 bytes, and the next is indexed at 18.
    const uint32_t space = static_cast<uint32_t>(ChunkSpace(size));
    currentEntry.dwChunkOffset += space;
    moviChunk->cksize += space;
    if (written != nullptr) *written = size;

    // The result of the refresh is dropped, because this chunk is already stored and indexed.
    if (++chunksSinceRefresh >= riff::kChunksPerRefresh) {
        chunksSinceRefresh = 0;
        RefreshMainHeader(file);
    }
    return ZRAVI_OK;
}

// Writes only the header of a 'rec ' list; chunks then written with WriteStreamChunk land right
// behind it. listSize must therefore be known beforehand, and is written as given.
bool FORMaviHandler::WriteRecListHeader(CFile64& file, uint32_t listSize, uint32_t flags) {
    if (moviChunk == nullptr || idx1Chunk == nullptr) return false;
    SeekToMoviEnd(file);
    uint8_t header[riff::kListHeaderSize];
    oxel::EncodeFixed32(header, riff::kList);
    oxel::EncodeFixed32(header + 4, listSize);
    oxel::EncodeFixed32(header + 8, riff::kRec);
    if (file.WriteAll(header, sizeof header) != 0) return false;
    // Indexed at the list header's own offset, with the length of its type alone.
    const AVIINDEXENTRY entry{riff::kRec, flags, currentEntry.dwChunkOffset, riff::kListTypeSize};
    idx1Handler.AddRecEntry(*idx1Chunk, entry);
    // Only the 12 header bytes are counted, since each chunk inside adds its own space: from
    // offset 4 the first one is indexed at 16.
    moviChunk->cksize += riff::kListHeaderSize;
    currentEntry.dwChunkOffset += riff::kListHeaderSize;
    return true;
}

// Rewrites the body of 'avih' in place and then restores the file position, on failure too.
// headerPos must already be right for this file.
uint32_t FORMaviHandler::RefreshMainHeader(CFile64& file) {
    UpdateMainHeaderTotals();
    if (avihChunk == nullptr) return 0;
    const int64_t position = file.Tell();
    file.Seek(avihChunk->headerPos + riff::kChunkHeaderSize);
    const uint32_t result = avihHandler.Serialize(*avihChunk, file, true);
    file.Seek(position);
    return result;
}

// Saves counts rather than index entries, since writes only append to those lists. Stream headers
// are kept whole because CountChunk may change them.
FORMaviHandler::WriteMark FORMaviHandler::Mark() {
    WriteMark mark;
    mark.moviSize = moviChunk != nullptr ? moviChunk->cksize : 0;
    mark.idx1Size = idx1Chunk != nullptr ? idx1Chunk->cksize : 0;
    mark.runningOffset = currentEntry.dwChunkOffset;
    mark.chunksSinceRefresh = chunksSinceRefresh;
    for (uint32_t k = 0; k <= riff::kMaxStreams; ++k)
        mark.entries[k] = idx1Handler.Entries(k).size();
    for (uint32_t k = 0; k < riff::kMaxStreams; ++k)
        mark.hasStreamHeader[k] =
            strhChunk[k] != nullptr && strhHandler.GetHeader(*strhChunk[k], &mark.streamHeaders[k]);
    return mark;
}

// Undoes in memory the writes since Mark: two 5-byte chunks that took 'movi' from 4 to 32 leave it
// at 4 again. The file is not cut. The tree must still be the one marked, as saved headers go
// through the present strhChunk pointers. The totals in 'avih' are not restored but derived again
// by UpdateMainHeaderTotals.
void FORMaviHandler::RollBack(const WriteMark& mark) {
    if (moviChunk != nullptr) moviChunk->cksize = mark.moviSize;
    if (idx1Chunk != nullptr) idx1Chunk->cksize = mark.idx1Size;
    currentEntry.dwChunkOffset = mark.runningOffset;
    chunksSinceRefresh = mark.chunksSinceRefresh;
    for (uint32_t k = 0; k <= riff::kMaxStreams; ++k) idx1Handler.Truncate(k, mark.entries[k]);
    // The bytes are put back in place: a header of another size read from a
    // file keeps its size, and so its place on disk.
    for (uint32_t k = 0; k < riff::kMaxStreams; ++k)
        if (mark.hasStreamHeader[k])
            avi::EncodeStreamHeader(strhChunk[k]->data, mark.streamHeaders[k]);
}
