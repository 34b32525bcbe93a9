/*
 * Builds RIFF bytes by hand and takes finished files apart, so that the suites can check the
 * library's files without its own parser. The builders stack up: PutU32 writes the fields,
 * ChunkBytesWithSize makes a chunk of them, and ChunkBytes and ListBytes fill in true sizes. On
 * the reading side U32At is the bounds-checked base of FourccAt and of Walk, which records where
 * the chunks stand. WholeAviProblem runs that walk first and then holds the index entries against
 * the recorded positions.
 */
#include "avi_core_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "avilib/avi_record_coding.h"
#include "avilib/riff_format.h"
#include "platform/coding.h"

namespace avitest {

std::string Narrow(const WCHAR* text) {
    std::string narrow;
    oxel::platform::Utf16ToUtf8(text, oxel::platform::WideLength(text), narrow);
    return narrow;
}

// Changes separators only and does not make a path absolute, so the caller passes a full path.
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
    // Throws instead of reading past the end, which gtest reports as a failed test. In a 10-byte
    // buffer, offset 6 is the last one accepted.
    if (offset + 4 > bytes.size()) throw std::out_of_range("offset past the file");
    return oxel::DecodeFixed32(bytes.data() + offset);
}

avi::FOURCC FourccAt(const Bytes& bytes, size_t offset) { return U32At(bytes, offset); }

// The array type admits only literals of four characters plus the closing zero, so an id such as
// "fmt " has to be written with its space.
avi::FOURCC Fourcc(const char (&text)[5]) { return avi::MakeFourCC(text); }

namespace {
void PutU32(Bytes& out, uint32_t value) {
    uint8_t field[4];
    oxel::EncodeFixed32(field, value);
    out.insert(out.end(), field, field + 4);
}
}  // namespace

// The size field is written as given and not compared with the payload, which lets a test claim 4
// GB over a few bytes.
Bytes ChunkBytesWithSize(const char (&id)[5], uint32_t size, const Bytes& payload) {
    Bytes out;
    PutU32(out, avi::MakeFourCC(id));
    PutU32(out, size);
    out.insert(out.end(), payload.begin(), payload.end());
    // Padding follows the real payload length and is not counted in the size field: 5 bytes of
    // payload make a 14-byte chunk whose size says 5.
    if (payload.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes ChunkBytes(const char (&id)[5], const Bytes& payload) {
    return ChunkBytesWithSize(id, static_cast<uint32_t>(payload.size()), payload);
}

// The type counts in the list's size, so an empty list is 12 bytes long with a size of 4. Children
// must come already padded, as ChunkBytes returns them.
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

// Writes the headers from the outside in with sizes worked out ahead, which avoids copying the
// inner bytes again at each level. With 2 levels around the 10-byte chunk the outer size is 4 + 12
// + 10 = 26 and the inner one 4 + 10 = 14, for 34 bytes in total.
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

namespace {

// Keeps a reference to the bytes, so they must outlive the walk.
struct Walk {
    explicit Walk(const Bytes& file) : bytes(file) {}

    const Bytes& bytes;
    std::map<size_t, avi::FOURCC> chunks;  // by header position: id, or list type
    // 0 means not found; no chunk below the root can stand there, because the walk starts at 12.
    size_t moviType = 0, idx1At = 0;
    std::string problem;

    // Walks the chunks from at to end and calls itself for the content of a list. It succeeds only
    // if the last chunk ends exactly at end; at the first problem it stops and every outer call
    // returns false too.
    bool Children(size_t at, size_t end) {
        while (at < end) {
            if (at + 8 > end) return Fail("a chunk header cut off at ", at);
            const avi::FOURCC id = FourccAt(bytes, at);
            const uint32_t size = U32At(bytes, at + 4);
            const size_t next = at + riff::ChunkSpace(size);
            if (next > end) return Fail("a chunk running past its list at ", at);
            chunks[at] = id;
            if (id == riff::kIdx1) idx1At = at;
            if (id == riff::kList) {
                if (size < 4) return Fail("a list smaller than its type at ", at);
                // A list is recorded under its type instead of 'LIST', so that an index entry for
                // a 'rec ' list can be matched by id. The size check above comes first, since a
                // smaller list has no type to read.
                chunks[at] = FourccAt(bytes, at + 8);
                if (chunks[at] == riff::kMovi) moviType = at + 8;
                // Children start after the 8-byte header and the 4-byte type. The size counts from
                // at + 8, so a list of size 26 at 0 has its children from 12 to 34.
                if (!Children(at + 12, at + 8 + size)) return false;
            }
            at = next;
        }
        return true;
    }
    bool Fail(const char* what, size_t at) {
        problem = what + std::to_string(at);
        return false;
    }
};

}  // namespace

std::string WholeAviProblem(const Bytes& bytes, size_t entries) {
    // The length is tested first because U32At would throw on fewer bytes. The sum is made in
    // size_t, so in a 64-bit build a size near 4 GB does not wrap around.
    if (bytes.size() < 12 || FourccAt(bytes, 0) != riff::kRiff ||
        U32At(bytes, 4) + size_t{8} != bytes.size())
        return "a root that does not span the file";
    Walk walk(bytes);
    if (!walk.Children(12, bytes.size())) return walk.problem;
    if (walk.moviType == 0 || walk.idx1At == 0) return "no 'movi' or no 'idx1'";
    const uint32_t indexSize = U32At(bytes, walk.idx1At + 4);
    if (indexSize != 16 * entries)
        return "an index of " + std::to_string(indexSize / 16) + " entries";
    for (size_t i = 0; i < entries; ++i) {
        const AVIINDEXENTRY entry = avi::DecodeIndexEntry(&bytes[walk.idx1At + 8 + 16 * i]);
        // Offsets count from the 'movi' type, not from the first chunk, so the first chunk in the
        // list has offset 4.
        const size_t at = walk.moviType + entry.dwChunkOffset;
        const auto chunk = walk.chunks.find(at);
        // A 'rec ' entry stands on its list, with the size of the list's type.
        const bool onIt = chunk != walk.chunks.end() && chunk->second == entry.ckid &&
                          (entry.ckid == riff::kRec ? entry.dwChunkLength == 4
                                                    : U32At(bytes, at + 4) == entry.dwChunkLength);
        if (!onIt) return "index entry " + std::to_string(i) + " on no chunk of its own";
    }
    return "";
}

}  // namespace avitest
