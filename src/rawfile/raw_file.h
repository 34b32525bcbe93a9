// A raw image-sequence file object: it either creates a new file and appends
// frames to it, or opens an existing one and reads its frames, sequentially
// or after a seek. The mode is fixed at creation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "platform/open_files.h"
#include "rawfile/raw_records.h"

namespace oxelFile {

// Results of every IFile operation; the exported functions translate them.
constexpr uint32_t RAWFILE_OK = 0;
constexpr uint32_t RAWFILE_NOT_OPEN = 2;
constexpr uint32_t RAWFILE_WRONG_MODE = 3;
constexpr uint32_t RAWFILE_NO_INFO = 4;
constexpr uint32_t RAWFILE_BAD_ARGUMENT = 5;
constexpr uint32_t RAWFILE_WRITE_ERROR = 6;
constexpr uint32_t RAWFILE_READ_ERROR = 7;
constexpr uint32_t RAWFILE_SEEK_ERROR = 8;

constexpr uint32_t RAWFILE_MODE_WRITE = 1;
constexpr uint32_t RAWFILE_MODE_READ = 2;

constexpr int32_t RAWINFO_WIDTH = 1;
constexpr int32_t RAWINFO_HEIGHT = 2;
constexpr int32_t RAWINFO_BITS_PER_PIXEL = 3;

class IFile {
  public:
    virtual ~IFile() = default;
    virtual uint32_t Open(std::string path) = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t SetImageInfo(int32_t key, uint32_t value) = 0;
    virtual uint32_t GetImageInfo(int32_t key, uint32_t* value) = 0;
    // data holds one frame; reserved is null or three values.
    virtual uint32_t AddFrame(const void* data, const uint64_t* reserved, uint64_t frameTag) = 0;
    // data receives one frame; reserved (three values) and frameTag may be null.
    virtual uint32_t GetFrame(void* data, uint64_t* reserved, uint64_t* frameTag) = 0;
    virtual uint32_t SeekFrame(uint32_t index) = 0;
    virtual uint32_t GetSize(float* kilobytes) = 0;
};

class COxelFile : public IFile, private boost::noncopyable {
  public:
    COxelFile(uint32_t id, uint32_t mode);
    ~COxelFile() override;

    // Never empty: a failed allocation is raised.
    static boost::shared_ptr<IFile> CreateShared(uint32_t id, uint32_t mode);

    // The manager's number for this file; the operations do not use it.
    uint32_t Id() const { return m_id; }

    uint32_t Open(std::string path) override;
    uint32_t Close() override;
    uint32_t SetImageInfo(int32_t key, uint32_t value) override;
    uint32_t GetImageInfo(int32_t key, uint32_t* value) override;
    uint32_t AddFrame(const void* data, const uint64_t* reserved, uint64_t frameTag) override;
    uint32_t GetFrame(void* data, uint64_t* reserved, uint64_t* frameTag) override;
    uint32_t SeekFrame(uint32_t index) override;
    uint32_t GetSize(float* kilobytes) override;

  private:
    using Lock = boost::lock_guard<boost::recursive_mutex>;

    uint32_t OpenForWriting();
    uint32_t AbandonOpen();
    void OpenForReading();
    bool WriteHeader();
    bool ReadHeader();
    bool LookupInfo(int32_t key, uint32_t* out) const;
    bool WriteWhole(const void* data, uint64_t size);
    void CutBackToLastBlock();

    uint32_t m_id;
    uint32_t m_mode;
    std::FILE* m_pFile = nullptr;
    // The file's entry among those the library holds open, released after
    // the stream is closed.
    oxel::platform::HeldFile m_held;
    bool m_bOpen = false;
    std::string m_path;
    uint64_t m_frameSize = 0;
    // Write mode: the bytes of whole blocks written; read mode: the length at Open.
    uint64_t m_fileSize = 0;
    std::map<int32_t, uint32_t> m_imageInfo;
    RawFilePreamble m_preamble;
    RawImageHeader m_imageHeader;
    // Keeps its reserved values from one AddFrame to the next.
    RawFrameHeader m_frameHeader;
    // Recursive because Open closes the previous file while holding it.
    boost::recursive_mutex m_mutex;
};

}  // namespace oxelFile
