#include "avilib/riff_handler.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "avilib/descriptor_file.h"
#include "avilib/riff_chunk.h"
#include "avilib/riff_format.h"
#include "platform/coding.h"
#include "static_order.h"

FORMhandler g_DefaultFORMhandler OXEL_STATIC_ORDER(OXEL_ORDER_RIFF_DEFAULT_HANDLERS);
RIFFhandler g_DefaultRIFFhandler
    OXEL_STATIC_ORDER(OXEL_ORDER_RIFF_DEFAULT_HANDLERS)(&g_DefaultFORMhandler);

RIFFhandler* FORMhandler::GetHandler(RIFFchunk& /*chunk*/) { return &g_DefaultRIFFhandler; }

bool FORMhandler::ShouldDescend(RIFFchunk& /*list*/) { return true; }

int32_t FORMhandler::Reserved() { return 0; }

void FORMhandler::Dump() {}

bool RIFFhandler::Reserved() { return false; }

void RIFFhandler::Dump(RIFFchunk& /*chunk*/) { std::printf("unhandled chunk\n"); }

bool RIFFhandler::Accepts(RIFFchunk& /*chunk*/) { return true; }

uint32_t RIFFhandler::Serialize(RIFFchunk& chunk, CFile64& file, bool /*write*/) {
    file.Skip(chunk.cksize);
    return 0;
}

uint32_t RIFFhandler::SerializeData(RIFFchunk& chunk, CFile64& file, bool write, uint32_t size) {
    if (write) {
        if (chunk.data == nullptr) {
            file.Skip(size);
            return 0;
        }
        return file.WriteAll(chunk.data, size);
    }
    // A chunk left empty would be written back empty, and every chunk after it
    // would move: the read fails instead.
    if (!chunk.ResizeData(size)) return riff::kIoNoBuffer;
    uint32_t count = 0;
    const uint32_t result = file.Read(chunk.data, size, &count);
    // A short read is no failure, but the bytes it did not bring are not left
    // to whatever the buffer held.
    if (count < size) std::memset(chunk.data + count, 0, size - count);
    return result;
}

uint32_t RIFFhandler::ReadChildren(RIFFchunk& chunk, CFile64& file) {
    if (file.Tell() >= chunk.endPos) return 0;
    while (!file.IsEOF()) {
        // Nesting deeper than any real file has would only spend the stack.
        if (chunk.depth + 1 > riff::kMaxChunkDepth) return riff::kIoHeaderRefused;
        auto child = std::make_unique<RIFFchunk>(chunk.depth + 1, riff::kBlank, chunk.listType,
                                                 chunk.formType);
        uint32_t result = child->Serialize(file, *owner, false);
        if (result != 0) return result;
        RIFFchunk* attached = child.release();
        chunk.AddChild(attached, false);
        if (attached->cksize == 0) return 0;
        if (file.Tell() >= chunk.endPos) return 0;
    }
    return 0;
}

void RIFFrefusedHandler::Dump(RIFFchunk& /*chunk*/) {}

uint32_t RIFFrefusedHandler::Serialize(RIFFchunk& /*chunk*/, CFile64& /*file*/, bool /*write*/) {
    return riff::kIoHeaderRefused;
}

void RIFFjunkHandler::Dump(RIFFchunk& /*chunk*/) { std::printf("ignored\n"); }

bool RIFFjunkHandler::Accepts(RIFFchunk& chunk) { return chunk.ckid == riff::kJunk; }

namespace {

// Writes or reads the 4-byte form or list type that opens a RIFF or LIST chunk.
uint32_t SerializeType(avi::FOURCC& type, CFile64& file, bool write) {
    uint8_t bytes[riff::kListTypeSize] = {};
    if (write) {
        oxel::EncodeFixed32(bytes, type);
        return file.WriteAll(bytes, sizeof bytes);
    }
    uint32_t count = 0;
    uint32_t result = file.Read(bytes, sizeof bytes, &count);
    if (result == 0) type = oxel::DecodeFixed32(bytes);
    return result;
}

}  // namespace

void RIFFriffHandler::Dump(RIFFchunk& chunk) {
    char text[5] = {};
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(chunk.formType >> (8 * i));
    std::printf(" -> FORM('%s')\n", text);
}

bool RIFFriffHandler::Accepts(RIFFchunk& chunk) { return chunk.ckid == riff::kRiff; }

uint32_t RIFFriffHandler::Serialize(RIFFchunk& chunk, CFile64& file, bool write) {
    uint32_t result = SerializeType(chunk.formType, file, write);
    if (result != 0) return result;
    chunk.listType = riff::kRiff;
    return write ? chunk.WriteChildren(file, *owner) : ReadChildren(chunk, file);
}

void RIFFlistHandler::Dump(RIFFchunk& /*chunk*/) {}

bool RIFFlistHandler::Accepts(RIFFchunk& chunk) { return chunk.ckid == riff::kList; }

uint32_t RIFFlistHandler::Serialize(RIFFchunk& chunk, CFile64& file, bool write) {
    uint32_t result = SerializeType(chunk.listType, file, write);
    if (result != 0) return result;
    if (!owner->ShouldDescend(chunk)) {
        file.Skip(static_cast<uint32_t>(chunk.cksize - riff::kListTypeSize));
        return 0;
    }
    return write ? chunk.WriteChildren(file, *owner) : ReadChildren(chunk, file);
}
