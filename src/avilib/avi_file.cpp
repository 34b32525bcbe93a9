#include "avilib/avi_file.h"

#include <cerrno>

#include "avilib/riff_format.h"
#include "avilib/zravi.h"

using oxel::platform::CriticalSectionLock;
using riff::ChunkSpace;

namespace {

constexpr int32_t kCreateFlags = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_SEQUENTIAL;
constexpr int32_t kReadFlags = _O_RDONLY | _O_BINARY | _O_RANDOM;
constexpr int32_t kAppendFlags = _O_RDWR | _O_BINARY | _O_RANDOM;

int32_t CreateError(int error) {
    switch (error) {
        case ENOENT:
            return ZRAVI_ERR_NOTFOUND;
        case EACCES:
        case oxel::platform::kHeldOpenError:
            return ZRAVI_ERR_ACCESS;
        case EEXIST:
            return ZRAVI_ERR_EXISTS;
        case EINVAL:
            return ZRAVI_ERR_INVALID;
        case EMFILE:
            return ZRAVI_ERR_TOOMANY;
        default:
            return ZRAVI_ERR_OPEN;
    }
}

uint32_t FlagOf(const uint32_t* flags, uint32_t i) {
    return flags != nullptr ? flags[i] : AVIIF_KEYFRAME;
}

// Whether the index counts its offsets from the 'movi' list type, as the
// entries appended to it will. Counted from the file's start, no offset lies
// before the 'movi' content; that is taken as the sign, so an index counted
// from 'movi' with every entry as far in is refused too, never misread.
bool IndexCountsFromMovi(const RIFFidx1Handler& index, int64_t moviContentPos) {
    for (uint32_t list = 0; list <= RIFFidx1Handler::kRecList; ++list)
        for (const AVIINDEXENTRY& entry : index.Entries(list))
            if (static_cast<int64_t>(entry.dwChunkOffset) < moviContentPos) return true;
    return index.EntryCount() == 0;
}

}  // namespace

CAviFile::CAviFile() { InitializeCriticalSection(&lock_); }

CAviFile::~CAviFile() {
    // A destructor lets nothing out; a failed final write was already answered
    // to nobody, as the close of an abandoned file is.
    try {
        Close();
    } catch (...) {
    }
    DeleteCriticalSection(&lock_);
}

int32_t CAviFile::Open(const WCHAR* path, uint8_t mode, uint32_t nStreams) {
    CriticalSectionLock hold(lock_);
    if (IsOpen()) Close();
    if (mode == 0) return OpenRead(path);
    if (nStreams > 0) return Create(path, nStreams);
    return OpenReadWrite(path);
}

int32_t CAviFile::Create(const WCHAR* path, uint32_t nStreams) {
    CriticalSectionLock hold(lock_);
    if (!CFile64::Open(path, kCreateFlags)) return CreateError(errno);
    // On failure the file stays open and empty; closing it leaves 0 bytes.
    if (BuildHeaderTree(nStreams) != 0) return ZRAVI_ERR_HEADER;
    headerWritten_ = false;
    writable_ = true;
    return ZRAVI_OK;
}

int32_t CAviFile::OpenRead(const WCHAR* path) {
    CriticalSectionLock hold(lock_);
    if (!CFile64::Open(path, kReadFlags)) return ZRAVI_ERR_OPEN;
    if (Serialize(*this, false) != 0) {
        Close();
        return ZRAVI_ERR_PARSE;
    }
    writable_ = false;
    return ZRAVI_OK;
}

int32_t CAviFile::OpenReadWrite(const WCHAR* path) {
    CriticalSectionLock hold(lock_);
    if (!CFile64::Open(path, kAppendFlags))
        return errno == oxel::platform::kHeldOpenError ? ZRAVI_ERR_ACCESS : ZRAVI_ERR_OPEN;
    if (Serialize(*this, false) != 0 || !CanAppend()) {
        Close();
        return ZRAVI_ERR_PARSE;
    }
    currentEntry.dwChunkOffset = moviChunk->cksize;
    headerWritten_ = false;
    appending_ = true;
    writable_ = true;
    return ZRAVI_OK;
}

// Appended chunks go from the end of the 'movi' content on, over what follows
// it, and only 'idx1' is rebuilt from memory: the file must end in exactly
// 'movi' then 'idx1', and the index must hold every entry it was read with,
// counted from where the appended ones will be.
bool CAviFile::CanAppend() {
    if (avihChunk == nullptr || moviChunk == nullptr || idx1Chunk == nullptr) return false;
    if (strhChunk[0] == nullptr || strhHandler.HeaderData(*strhChunk[0]) == nullptr) return false;
    if (root.ckid != riff::kRiff || root.children.empty()) return false;
    if (moviChunk->parent != &root || idx1Chunk->parent != &root) return false;
    if (root.children.back() != idx1Chunk) return false;
    if ((moviChunk->cksize & 1) != 0 || moviChunk->cksize < riff::kListTypeSize) return false;
    const int64_t moviEnd =
        moviChunk->headerPos + riff::kChunkHeaderSize + static_cast<int64_t>(moviChunk->cksize);
    if (idx1Chunk->headerPos != moviEnd) return false;
    const int64_t rootEnd = root.headerPos + static_cast<int64_t>(ChunkSpace(root.cksize));
    if (idx1Chunk->headerPos + static_cast<int64_t>(ChunkSpace(idx1Chunk->cksize)) != rootEnd)
        return false;
    if (rootEnd != GetLength()) return false;
    // The tree write recomputes the root's size; it must come out as read.
    if (static_cast<uint64_t>(root.SumChildSizes()) + riff::kListTypeSize != root.cksize)
        return false;
    if (static_cast<uint64_t>(idx1Chunk->cksize) !=
        static_cast<uint64_t>(idx1Handler.EntryCount()) * riff::kIndexEntrySize)
        return false;
    return IndexCountsFromMovi(idx1Handler, moviChunk->headerPos + riff::kListHeaderSize);
}

int32_t CAviFile::SetData(uint32_t count, const void* const* data, const uint32_t* sizes,
                          uint32_t** written, const uint32_t* flags) {
    CriticalSectionLock hold(lock_);
    if (!IsOpen()) return ZRAVI_ERR_NOTOPEN;
    if (!writable_) return ZRAVI_ERR_ACCESS;

    if (count != 1) {
        for (uint32_t i = 0; i < count; ++i)
            if (i >= riff::kMaxStreams || strhChunk[i] == nullptr) return ZRAVI_ERR_STREAM;
    }
    // From here on the call writes: no count may say more than reached the file.
    uint32_t* writtenArray = written != nullptr ? *written : nullptr;
    if (writtenArray != nullptr)
        for (uint32_t i = 0; i < count; ++i) writtenArray[i] = 0;
    // Checked before anything is written: sizes, offsets and the write
    // position would otherwise wrap over earlier data.
    uint64_t growth = count == 1 ? 0 : riff::kListHeaderSize;
    for (uint32_t i = 0; i < count; ++i) growth += ChunkSpace(sizes[i]);
    const uint32_t entries = count == 1 ? 1 : count + 1;
    if (!FitsAviLimits(growth, entries)) return ZRAVI_ERR_DISKFULL;

    if (!headerWritten_) {
        // Any failure leaves the tree to be written again by the next call.
        if (Serialize(*this, true) != 0) return ZRAVI_ERR_DISKFULL;
        headerWritten_ = true;
    }
    if (count == 1)
        return WriteStreamChunk(*this, 0, data[0], sizes[0],
                                writtenArray != nullptr ? &writtenArray[0] : nullptr,
                                FlagOf(flags, 0));
    return WriteRecord(count, data, sizes, writtenArray, flags);
}

// A record counts whole or not at all: one chunk that fails takes back the
// list header and every chunk before it, and the next call writes where the
// record would have gone.
int32_t CAviFile::WriteRecord(uint32_t count, const void* const* data, const uint32_t* sizes,
                              uint32_t* written, const uint32_t* flags) {
    auto reportNothing = [&] {
        if (written != nullptr)
            for (uint32_t i = 0; i < count; ++i) written[i] = 0;
    };
    uint64_t listSize = riff::kListTypeSize;
    for (uint32_t i = 0; i < count; ++i) listSize += ChunkSpace(sizes[i]);

    const WriteMark mark = Mark();
    uint32_t chunksWritten = 0;
    auto takeBack = [&] {
        // A refresh inside the record wrote counts that are now taken back.
        const bool refreshed = mark.chunksSinceRefresh + static_cast<int32_t>(chunksWritten) >=
                               riff::kChunksPerRefresh;
        RollBack(mark);
        if (refreshed) RefreshMainHeader(*this);
        reportNothing();
    };
    try {
        if (!WriteRecListHeader(*this, static_cast<uint32_t>(listSize), AVIIF_KEYFRAME)) {
            reportNothing();
            return ZRAVI_ERR_DISKFULL;
        }
        for (uint32_t i = 0; i < count; ++i, ++chunksWritten) {
            const int32_t result =
                WriteStreamChunk(*this, i, data[i], sizes[i],
                                 written != nullptr ? &written[i] : nullptr, FlagOf(flags, i));
            if (result == ZRAVI_OK) continue;
            takeBack();
            return result;
        }
    } catch (...) {
        // An entry list that could not grow: the record goes, as a failed write's does.
        takeBack();
        throw;
    }
    return ZRAVI_OK;
}

int32_t CAviFile::Close() {
    CriticalSectionLock hold(lock_);
    if (!IsOpen()) return ZRAVI_ERR_NOTOPEN;
    int32_t result = ZRAVI_OK;
    if (writable_) {
        if (Serialize(*this, true) != 0) result = ZRAVI_ERR_DISKFULL;
        if (TruncateAfterRoot() != 0) result = ZRAVI_ERR_DISKFULL;
    }
    writable_ = false;
    headerWritten_ = false;
    appending_ = false;
    ResetTree();
    CFile64::Close();
    return result;
}

// Bytes of a chunk whose write failed may lie past the index; the file must
// end with its root chunk to be read or appended to again.
uint32_t CAviFile::TruncateAfterRoot() {
    const int64_t end = root.headerPos + static_cast<int64_t>(ChunkSpace(root.cksize));
    if (GetLength() <= end) return 0;
    return Truncate(end);
}

bool CAviFile::GetMainHeader(avi::AVIMAINHEADER* out) {
    CriticalSectionLock hold(lock_);
    return FORMaviHandler::GetMainHeader(out);
}

bool CAviFile::SetMainHeader(const avi::AVIMAINHEADER* in) {
    CriticalSectionLock hold(lock_);
    if (!KeepsLayout(avihChunk, riff::kMainHeaderSize)) return false;
    return FORMaviHandler::SetMainHeader(in);
}

bool CAviFile::GetStreamHeader(uint32_t stream, avi::AVISTREAMHEADER* out) {
    CriticalSectionLock hold(lock_);
    return FORMaviHandler::GetStreamHeader(stream, out);
}

bool CAviFile::SetStreamHeader(uint32_t stream, const avi::AVISTREAMHEADER* in) {
    CriticalSectionLock hold(lock_);
    if (stream < riff::kMaxStreams && !KeepsLayout(strhChunk[stream], riff::kStreamHeaderSize))
        return false;
    return FORMaviHandler::SetStreamHeader(stream, in);
}

bool CAviFile::GetStreamFormat(uint32_t stream, avi::BITMAPINFOHEADER* out) {
    CriticalSectionLock hold(lock_);
    return FORMaviHandler::GetStreamFormat(stream, out);
}

bool CAviFile::SetStreamFormat(uint32_t stream, const avi::BITMAPINFOHEADER* in) {
    CriticalSectionLock hold(lock_);
    if (stream < riff::kMaxStreams && !KeepsLayout(strfChunk[stream], riff::kVideoFormatSize))
        return false;
    return FORMaviHandler::SetStreamFormat(stream, in);
}

// Until the tree stands whole in the file (written by a data call, or read for
// appending) no chunk has its place; after that, a record of another size would
// move every chunk behind it away from the data already written, so it is refused.
bool CAviFile::KeepsLayout(const RIFFchunk* chunk, uint32_t recordSize) const {
    if (chunk == nullptr || chunk->cksize == recordSize) return true;
    return !writable_ || !(headerWritten_ || appending_);
}
