#include "avi_core_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/coding.h"

namespace avitest {

std::string Narrow(const WCHAR* text) {
    std::string narrow;
    oxel::platform::Utf16ToUtf8(text, oxel::platform::WideLength(text), narrow);
    return narrow;
}

std::string FullPathForm(const std::string& path) {
    return std::filesystem::path(path).make_preferred().string();
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32At(const Bytes& bytes, size_t offset) {
    if (offset + 4 > bytes.size()) throw std::out_of_range("offset past the file");
    return oxel::DecodeFixed32(bytes.data() + offset);
}

avi::FOURCC FourccAt(const Bytes& bytes, size_t offset) { return U32At(bytes, offset); }

avi::FOURCC Fourcc(const char (&text)[5]) { return avi::MakeFourCC(text); }

namespace {
void PutU32(Bytes& out, uint32_t value) {
    uint8_t field[4];
    oxel::EncodeFixed32(field, value);
    out.insert(out.end(), field, field + 4);
}
}  // namespace

Bytes ChunkBytesWithSize(const char (&id)[5], uint32_t size, const Bytes& payload) {
    Bytes out;
    PutU32(out, avi::MakeFourCC(id));
    PutU32(out, size);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes ChunkBytes(const char (&id)[5], const Bytes& payload) {
    return ChunkBytesWithSize(id, static_cast<uint32_t>(payload.size()), payload);
}

Bytes ListBytes(const char (&id)[5], const char (&type)[5], const std::vector<Bytes>& children) {
    Bytes payload;
    PutU32(payload, avi::MakeFourCC(type));
    for (const Bytes& child : children) payload.insert(payload.end(), child.begin(), child.end());
    return ChunkBytes(id, payload);
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes NestedLists(uint32_t levels) {
    const Bytes inner = ChunkBytes("JUNK", {1, 2});
    Bytes out;
    out.reserve(12 * static_cast<size_t>(levels) + inner.size());
    for (uint32_t level = 0; level < levels; ++level) {
        PutU32(out, avi::MakeFourCC("LIST"));
        PutU32(out, static_cast<uint32_t>(4 + 12 * (levels - level - 1) + inner.size()));
        PutU32(out, avi::MakeFourCC("deep"));
    }
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

Bytes WideList(uint32_t count) {
    const Bytes child = ChunkBytes("JUNK", {1, 2});
    Bytes out;
    PutU32(out, avi::MakeFourCC("LIST"));
    PutU32(out, static_cast<uint32_t>(4 + child.size() * count));
    PutU32(out, avi::MakeFourCC("wide"));
    for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), child.begin(), child.end());
    return out;
}

}  // namespace avitest
