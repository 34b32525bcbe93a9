#include "rawfile/raw_stream_io.h"

#include <atomic>

namespace oxelFile {

namespace {

std::size_t PlainWrite(const void* data, std::size_t size, std::FILE* stream) {
    return std::fwrite(data, 1, size, stream);
}

// Constant-initialised, so no static order is involved; atomic because tests
// swap it while other threads write.
std::atomic<RawStreamWriter> s_writer{&PlainWrite};

}  // namespace

std::size_t WriteRawStream(const void* data, std::size_t size, std::FILE* stream) {
    return s_writer.load(std::memory_order_acquire)(data, size, stream);
}

RawStreamWriter SetRawStreamWriter(RawStreamWriter writer) {
    return s_writer.exchange(writer ? writer : &PlainWrite, std::memory_order_acq_rel);
}

}  // namespace oxelFile
