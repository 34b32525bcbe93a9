/*
 * Sizes, reads and writes a tree of RIFF chunks in which each chunk owns its children. Serialize
 * takes the same steps in both directions: header, then the handler the form picks, then the pad
 * byte. The handlers of RIFF and LIST chunks call back into Serialize for each child, so the walk
 * is recursive and follows file order. Sizes must be right before writing starts, since the header
 * goes out ahead of the content, and a non-zero result ends the walk.
 */
#include "avilib/riff_chunk.h"

#include <cstdio>
#include <new>

#include "avilib/descriptor_file.h"
#include "avilib/riff_format.h"
#include "avilib/riff_handler.h"
#include "platform/coding.h"

namespace {

bool IsContainer(avi::FOURCC ckid) { return ckid == riff::kList || ckid == riff::kRiff; }

// The tree's trace channel: kept for a debugging build, silent here.
void RIFFTrace(const char* /*format*/, ...) {}

struct FourccText {
    explicit FourccText(avi::FOURCC code) {
        // Lowest byte first, as the code stands in the file; the fifth byte stays 0 and ends the
        // string.
        for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (8 * i));
    }
    char text[5] = {};
};

}  // namespace

RIFFchunk::RIFFchunk(int32_t depth, avi::FOURCC ckid, avi::FOURCC listType, avi::FOURCC formType)
    : formType(formType), listType(listType), depth(depth) {
    this->ckid = ckid;
    cksize = IsContainer(ckid) ? riff::kListTypeSize : 0;
}

RIFFchunk::~RIFFchunk() {
    DeleteChildren();
    FreeData();
}

void RIFFchunk::AddChild(RIFFchunk* child, bool propagate) {
    if (child == nullptr) return;
    // The chunk owns the child from here on, also when it cannot be attached.
    try {
        children.push_back(child);
    } catch (...) {
        delete child;
        throw;
    }
    child->depth = depth + 1;
    if (cksize == 0) cksize = riff::kListTypeSize;
    if (propagate) {
        // A child of 56 bytes adds 64 and one of 5 adds 14. The further ancestors are then
        // recomputed from the nearest upward, since each sum uses the size just set below it. The
        // growth reaches the root only if this chunk is already attached.
        cksize += static_cast<uint32_t>(riff::ChunkSpace(child->cksize));
        for (RIFFchunk* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent)
            ancestor->UpdateSize();
    }
    child->parent = this;
}

uint32_t RIFFchunk::SumChildSizes() const {
    uint32_t sum = 0;
    for (const RIFFchunk* child : children)
        sum += static_cast<uint32_t>(riff::ChunkSpace(child->cksize));
    return sum;
}

void RIFFchunk::UpdateSize() {
    cksize = SumChildSizes();
    if (ckid == riff::kList || listType == riff::kRiff) cksize += riff::kListTypeSize;
}

bool RIFFchunk::ResizeData(uint32_t n) {
    if (capacity == n) {
        cksize = n;
        return true;
    }
    // The old buffer goes first, so a failed allocation leaves the chunk empty with size 0, not
    // with its former data.
    FreeData();
    if (n == 0) return true;
    // Through operator new like every other allocation here, so one seam can
    // make any of them fail.
    data = new (std::nothrow) uint8_t[n];
    if (data == nullptr) return false;
    capacity = n;
    cksize = n;
    return true;
}

void RIFFchunk::FreeData() {
    delete[] data;
    data = nullptr;
    cksize = 0;
    capacity = 0;
}

uint32_t RIFFchunk::Serialize(CFile64& file, FORMhandler& form, bool write) {
    headerPos = file.Tell();
    uint32_t result = SerializeHeader(file, write);
    if (result != 0) return result;
    // With data starting at 20 and a cksize of 20, the data ends at 40 and endPos is 36.
    endPos = file.Tell() + static_cast<int64_t>(cksize) - riff::kListTypeSize;
    // Asked for only after the header, because on reading the ckid is not known before.
    RIFFhandler* handler = form.GetHandler(*this);
    result = handler->Serialize(*this, file, write);
    if (result != 0) return result;
    return SerializePad(file, write);
}

uint32_t RIFFchunk::SerializeHeader(CFile64& file, bool write) {
    uint8_t bytes[riff::kChunkHeaderSize] = {};
    if (write) {
        oxel::EncodeFixed32(bytes, ckid);
        oxel::EncodeFixed32(bytes + 4, cksize);
        return file.WriteAll(bytes, sizeof bytes);
    }
    uint32_t count = 0;
    uint32_t result = file.Read(bytes, sizeof bytes, &count);
    ckid = oxel::DecodeFixed32(bytes);
    cksize = oxel::DecodeFixed32(bytes + 4);
    const int64_t length = file.GetLength();
    if (ckid == riff::kRiff && cksize > static_cast<uint32_t>(length))
        return riff::kIoHeaderRefused;
    // At the end of the file, only the complete header of an empty chunk passes; a cut-off header,
    // or one that claims data, is refused.
    if (file.IsEOF() && !(count == sizeof bytes && cksize == 0)) return riff::kIoHeaderRefused;
    // A chunk may claim no more than the file still holds: its data would be
    // read into a buffer of that size.
    if (result == 0 && static_cast<int64_t>(cksize) > length - file.Tell())
        return riff::kIoHeaderRefused;
    return result;
}

uint32_t RIFFchunk::SerializePad(CFile64& file, bool write) {
    // The pad is not counted in cksize: 5 data bytes take 8 + 5 + 1 = 14 in the file, which is
    // what ChunkSpace adds to the parent.
    if ((cksize & 1) == 0) return 0;
    if (write) {
        const uint8_t pad = 0;
        return file.WriteAll(&pad, 1);
    }
    file.Skip(1);
    return 0;
}

uint32_t RIFFchunk::WriteChildren(CFile64& file, FORMhandler& form) {
    for (RIFFchunk* child : children) {
        uint32_t result = child->Serialize(file, form, true);
        if (result != 0) return result;
    }
    return 0;
}

void RIFFchunk::DeleteChildren() {
    // Detached first, so a child's destructor never sees a half-emptied list.
    std::vector<RIFFchunk*> detached;
    detached.swap(children);
    for (RIFFchunk* child : detached) delete child;
}

void RIFFchunk::Dump(FORMhandler& form) {
    // RIFFTrace discards its text, so the output consists of what the handlers' Dump methods
    // print.
    for (int32_t level = 1; level < depth; ++level) RIFFTrace("  ");
    RIFFTrace("'%s' ", FourccText(ckid).text);
    RIFFTrace("[%s,", FourccText(formType).text);
    RIFFTrace("%s] ", FourccText(listType).text);
    RIFFTrace("(%lu bytes) ", static_cast<unsigned long>(cksize));
    form.GetHandler(*this)->Dump(*this);
    for (RIFFchunk* child : children) child->Dump(form);
}
