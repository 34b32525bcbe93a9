// Helpers of the AVI container core suites: a temporary folder per test, file
// bytes taken apart little-endian, RIFF bytes built by hand for files the
// library did not write, and a scope that always disarms the write faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avilib/avi_records.h"
#include "platform/crt_io.h"
#include "platform/wide.h"
#include "temp_dir.h"

namespace avitest {

using Bytes = std::vector<uint8_t>;

using oxel::test::TempDir;
using oxel::test::Widen;

// The open flags of a file a test writes from scratch, and of one it reads back.
constexpr int32_t kCreate = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int32_t kRead = _O_RDONLY | _O_BINARY;

std::string Narrow(const WCHAR* text);
// path in the form a file keeps as its full name: with the system's own
// separators (backslashes on Windows, where _wfullpath writes them).
std::string FullPathForm(const std::string& path);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

uint32_t U32At(const Bytes& bytes, size_t offset);
avi::FOURCC FourccAt(const Bytes& bytes, size_t offset);
avi::FOURCC Fourcc(const char (&text)[5]);

// RIFF bytes by hand: a chunk of id and payload (padded), a LIST or RIFF of
// type and children.
Bytes ChunkBytes(const char (&id)[5], const Bytes& payload);
Bytes ChunkBytesWithSize(const char (&id)[5], uint32_t size, const Bytes& payload);
Bytes ListBytes(const char (&id)[5], const char (&type)[5], const std::vector<Bytes>& children);
Bytes Concat(const std::vector<Bytes>& parts);
// levels LIST chunks, each the only child of the one before, around one small chunk.
Bytes NestedLists(uint32_t levels);
// A LIST of count small chunks.
Bytes WideList(uint32_t count);

// "" when bytes are a whole AVI file: the root spans the file, each list is
// filled exactly by its children, and the index holds entries entries, each
// (counted from the 'movi' list type) on a chunk of its id and size. Else
// what is wrong first.
std::string WholeAviProblem(const Bytes& bytes, size_t entries);

// Disarms the write faults when the scope ends, whatever the test did.
class ScopedWriteFaults {
  public:
    explicit ScopedWriteFaults(const oxel::platform::WriteFaultPlan& plan) {
        oxel::platform::InjectWriteFaults(plan);
    }
    ~ScopedWriteFaults() { oxel::platform::ClearWriteFaults(); }
    ScopedWriteFaults(const ScopedWriteFaults&) = delete;
    ScopedWriteFaults& operator=(const ScopedWriteFaults&) = delete;
};

}  // namespace avitest
