#include "rawfile/raw_file.h"

#include <cassert>
#include <cstring>

#include "platform/stream_files.h"
#include "rawfile/raw_stream_io.h"

namespace oxelFile {

namespace {

constexpr float kBytesToKilobytes = 0.0009765625f;  // 1/1024, exact in binary

}  // namespace

// Frames may lie anywhere in a file of any length: every position is 64-bit.
using oxel::platform::SeekStream;

COxelFile::COxelFile(uint32_t id, uint32_t mode) : m_id(id), m_mode(mode) {
    assert(mode == RAWFILE_MODE_WRITE || mode == RAWFILE_MODE_READ);
}

COxelFile::~COxelFile() {
    Lock lock(m_mutex);
    COxelFile::Close();
}

boost::shared_ptr<IFile> COxelFile::CreateShared(uint32_t id, uint32_t mode) {
    return boost::shared_ptr<IFile>(new COxelFile(id, mode));
}

uint32_t COxelFile::Open(std::string path) {
    Lock lock(m_mutex);
    Close();
    if (path.empty()) return RAWFILE_BAD_ARGUMENT;
    const bool writing = m_mode == RAWFILE_MODE_WRITE;
    // A write open of a file the library holds open, under any of its names,
    // is refused before anything is truncated.
    std::FILE* stream = oxel::platform::OpenHeldStream(path.c_str(), writing ? "wb" : "rb", m_held);
    if (!stream) return RAWFILE_NOT_OPEN;
    // A directory opens as a stream here but is no file; refuse it as a
    // failed open, as the platform the format comes from does.
    if (!writing && oxel::platform::IsFolderStream(stream)) {
        std::fclose(stream);
        m_held.Release();
        return RAWFILE_NOT_OPEN;
    }
    m_pFile = stream;
    m_bOpen = true;
    m_path = std::move(path);
    if (writing) return OpenForWriting();
    OpenForReading();
    return RAWFILE_OK;
}

uint32_t COxelFile::OpenForWriting() {
    // Unbuffered from the start: each block goes to the file in one write, and
    // what that write reports is what reached the file.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    m_preamble.size = kPreambleSize;
    m_preamble.version = kPreambleVersion;
    uint8_t preamble[kPreambleSize];
    EncodePreamble(m_preamble, preamble);
    if (!WriteWhole(preamble, sizeof preamble)) return AbandonOpen();
    m_fileSize += kPreambleSize;
    if (!WriteHeader()) return AbandonOpen();
    m_fileSize += kImageHeaderSize;
    m_frameSize =
        RawFrameSize(m_imageHeader.width, m_imageHeader.height, m_imageHeader.bitsPerPixel);
    return RAWFILE_OK;
}

// A file without its whole header cannot take frames a reader would find, so
// the object closes; a later Open may try again.
uint32_t COxelFile::AbandonOpen() {
    CutBackToLastBlock();
    Close();
    return RAWFILE_WRITE_ERROR;
}

void COxelFile::OpenForReading() {
    if (SeekStream(m_pFile, 0, SEEK_END) == 0) {
        const int64_t length = oxel::platform::TellStream(m_pFile);
        m_fileSize = length > 0 ? static_cast<uint64_t>(length) : 0;
    }
    SeekStream(m_pFile, 0, SEEK_SET);
    // The preamble's content is not checked; readers of the format never did.
    uint8_t preamble[kPreambleSize];
    if (std::fread(preamble, 1, sizeof preamble, m_pFile) == sizeof preamble) {
        m_preamble = DecodePreamble(preamble);
    }
    m_frameSize = ReadHeader() ? RawFrameSize(m_imageHeader.width, m_imageHeader.height,
                                              m_imageHeader.bitsPerPixel)
                               : 0;
}

bool COxelFile::WriteHeader() {
    m_imageHeader.size = kImageHeaderSize;
    m_imageHeader.version = kImageHeaderVersion;
    std::memcpy(m_imageHeader.magic, kImageHeaderMagic, sizeof m_imageHeader.magic);
    LookupInfo(RAWINFO_WIDTH, &m_imageHeader.width);
    LookupInfo(RAWINFO_HEIGHT, &m_imageHeader.height);
    LookupInfo(RAWINFO_BITS_PER_PIXEL, &m_imageHeader.bitsPerPixel);
    uint8_t header[kImageHeaderSize];
    EncodeImageHeader(m_imageHeader, header);
    return WriteWhole(header, sizeof header);
}

bool COxelFile::ReadHeader() {
    if (std::feof(m_pFile)) return false;
    uint8_t bytes[kImageHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, m_pFile) != sizeof bytes) return false;
    const RawImageHeader header = DecodeImageHeader(bytes);
    // The magic is not checked: files in use carry whatever their writers put there.
    if (header.size != kImageHeaderSize || header.version != kImageHeaderVersion) return false;
    m_imageHeader = header;
    m_imageInfo[RAWINFO_HEIGHT] = header.height;
    m_imageInfo[RAWINFO_WIDTH] = header.width;
    m_imageInfo[RAWINFO_BITS_PER_PIXEL] = header.bitsPerPixel;
    return true;
}

bool COxelFile::LookupInfo(int32_t key, uint32_t* out) const {
    if (!out) return false;
    const auto it = m_imageInfo.find(key);
    *out = it != m_imageInfo.end() ? it->second : 0;
    return it != m_imageInfo.end();
}

bool COxelFile::WriteWhole(const void* data, uint64_t size) {
    if (size == 0) return true;
    return WriteRawStream(data, size, m_pFile) == size;
}

// The file keeps only whole blocks (preamble, header, record with its frame
// bytes): a block cut short is cut off again and the next one starts where it
// began, so every frame stays at its computed position and the file readable.
void COxelFile::CutBackToLastBlock() {
    std::clearerr(m_pFile);
    if (oxel::platform::TruncateStream(m_pFile, m_fileSize) != 0) {
        // Still seek back: the next block then overwrites what was left.
    }
    SeekStream(m_pFile, static_cast<int64_t>(m_fileSize), SEEK_SET);
}

uint32_t COxelFile::Close() {
    Lock lock(m_mutex);
    if (m_pFile) {
        std::fclose(m_pFile);
        m_held.Release();
        m_pFile = nullptr;
        m_path.clear();
        m_frameSize = 0;
        m_fileSize = 0;
    }
    m_bOpen = false;
    return RAWFILE_OK;
}

uint32_t COxelFile::SetImageInfo(int32_t key, uint32_t value) {
    Lock lock(m_mutex);
    // The header and the frame size were made from the values at Open: a value
    // changed now would have GetImageInfo report frames of another size than
    // AddFrame takes from the caller's buffer.
    if (m_mode != RAWFILE_MODE_WRITE || m_bOpen) return RAWFILE_WRONG_MODE;
    if (key < RAWINFO_WIDTH || key > RAWINFO_BITS_PER_PIXEL) return RAWFILE_BAD_ARGUMENT;
    m_imageInfo[key] = value;
    return RAWFILE_OK;
}

uint32_t COxelFile::GetImageInfo(int32_t key, uint32_t* value) {
    Lock lock(m_mutex);
    if (!m_bOpen) return RAWFILE_NOT_OPEN;
    return LookupInfo(key, value) ? RAWFILE_OK : RAWFILE_NO_INFO;
}

uint32_t COxelFile::AddFrame(const void* data, const uint64_t* reserved, uint64_t frameTag) {
    Lock lock(m_mutex);
    if (!m_bOpen) return RAWFILE_NOT_OPEN;
    if (m_mode != RAWFILE_MODE_WRITE) return RAWFILE_WRONG_MODE;
    if (m_frameSize != 0 && !data) return RAWFILE_NO_INFO;
    m_frameHeader.size = kFrameHeaderSize;
    m_frameHeader.version = kFrameHeaderVersion;
    m_frameHeader.frameTag = frameTag;
    m_frameHeader.dataSize = m_frameSize;
    if (reserved) std::memcpy(m_frameHeader.reserved, reserved, sizeof m_frameHeader.reserved);
    uint8_t record[kFrameHeaderSize];
    EncodeFrameHeader(m_frameHeader, record);
    // Two writes, the frame's bytes straight from the caller's buffer.
    if (!WriteWhole(record, sizeof record) || !WriteWhole(data, m_frameSize)) {
        CutBackToLastBlock();
        return RAWFILE_WRITE_ERROR;
    }
    m_fileSize += kFrameHeaderSize + m_frameSize;
    return RAWFILE_OK;
}

uint32_t COxelFile::GetFrame(void* data, uint64_t* reserved, uint64_t* frameTag) {
    Lock lock(m_mutex);
    if (!m_bOpen) return RAWFILE_NOT_OPEN;
    if (m_mode != RAWFILE_MODE_READ) return RAWFILE_WRONG_MODE;
    if (m_frameSize != 0 && !data) return RAWFILE_NO_INFO;
    if (std::feof(m_pFile)) return RAWFILE_READ_ERROR;
    uint8_t record[kFrameHeaderSize];
    if (std::fread(record, 1, sizeof record, m_pFile) != sizeof record) return RAWFILE_READ_ERROR;
    m_frameHeader = DecodeFrameHeader(record);
    if (m_frameHeader.size != kFrameHeaderSize || m_frameHeader.version != kFrameHeaderVersion) {
        return RAWFILE_READ_ERROR;
    }
    const uint64_t dataSize = m_frameHeader.dataSize;
    if (dataSize > m_frameSize) return RAWFILE_READ_ERROR;
    // Straight into the caller's buffer; a frame cut short leaves what came there.
    if (dataSize != 0 && std::fread(data, 1, dataSize, m_pFile) != dataSize) {
        return RAWFILE_READ_ERROR;
    }
    if (reserved) std::memcpy(reserved, m_frameHeader.reserved, sizeof m_frameHeader.reserved);
    if (frameTag) *frameTag = m_frameHeader.frameTag;
    return RAWFILE_OK;
}

uint32_t COxelFile::SeekFrame(uint32_t index) {
    Lock lock(m_mutex);
    if (!m_bOpen) return RAWFILE_NOT_OPEN;
    if (m_mode != RAWFILE_MODE_READ) return RAWFILE_WRONG_MODE;
    constexpr uint64_t kMaxOffset = static_cast<uint64_t>(oxel::platform::kMaxStreamOffset);
    const uint64_t stride = m_frameSize + kFrameHeaderSize;
    if (index != 0 && stride > (kMaxOffset - kFirstFrameOffset) / index) {
        return RAWFILE_SEEK_ERROR;
    }
    const uint64_t offset = kFirstFrameOffset + index * stride;
    if (SeekStream(m_pFile, static_cast<int64_t>(offset), SEEK_SET) != 0) return RAWFILE_SEEK_ERROR;
    return RAWFILE_OK;
}

uint32_t COxelFile::GetSize(float* kilobytes) {
    Lock lock(m_mutex);
    if (!m_bOpen) return RAWFILE_NOT_OPEN;
    if (kilobytes) *kilobytes = static_cast<float>(m_fileSize) * kBytesToKilobytes;
    return RAWFILE_OK;
}

}  // namespace oxelFile
