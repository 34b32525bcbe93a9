#include "avilib/descriptor_file.h"

#include <cerrno>
#include <cstdio>

CFile64::CFile64() : name_{0}, fd_(-1) {}

CFile64::~CFile64() { CFile64::Close(); }

bool CFile64::Open(const WCHAR* path, int32_t flags) {
    fd_ = oxel::platform::OpenHeldDescriptor(path, flags, _S_IREAD | _S_IWRITE, held_);
    int openError = errno;
    if (_wfullpath(name_, path, _MAX_PATH) == nullptr) name_[0] = 0;
    // The caller reads the reason of a failed open from errno.
    errno = openError;
    return IsOpen();
}

void CFile64::Close() {
    if (fd_ == -1) return;
    _close(fd_);
    // Only once the descriptor is closed may another writer have the file.
    held_.Release();
    name_[0] = 0;
    fd_ = -1;
}

void CFile64::Seek(int64_t position) { _lseeki64(fd_, position, SEEK_SET); }

void CFile64::SeekToBegin() { Seek(0); }

int64_t CFile64::Tell() const { return _telli64(fd_); }

int64_t CFile64::GetLength() const { return _filelengthi64(fd_); }

void CFile64::Skip(int64_t count) { Seek(Tell() + count); }

bool CFile64::IsEOF() const { return _eof(fd_) == 1; }

bool CFile64::IsOpen() const { return fd_ != -1; }

const WCHAR* CFile64::GetName() const { return name_; }

// Every error number counts: a write that failed with EIO or EFBIG must not
// read as a transfer of nothing.
uint32_t CFile64::LastIoError() const { return errno != 0 ? static_cast<uint32_t>(errno) : EIO; }

uint32_t CFile64::Read(void* buffer, uint32_t n, uint32_t* count) {
    int result = _read(fd_, buffer, n);
    if (result < 0) {
        *count = 0;
        return LastIoError();
    }
    *count = static_cast<uint32_t>(result);
    return 0;
}

uint32_t CFile64::Write(const void* buffer, uint32_t n, uint32_t* count) {
    int result = _write(fd_, buffer, n);
    if (result < 0) {
        *count = 0;
        return LastIoError();
    }
    *count = static_cast<uint32_t>(result);
    return 0;
}

uint32_t CFile64::WriteAll(const void* buffer, uint32_t n) {
    // The system moves at most about 2 GiB per call, so a larger buffer goes in
    // blocks; each block must reach the file whole.
    constexpr uint32_t kMaxBlock = 1u << 30;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    do {
        uint32_t block = n < kMaxBlock ? n : kMaxBlock;
        uint32_t count = 0;
        uint32_t result = Write(bytes, block, &count);
        if (result != 0) return result;
        if (count != block) return ENOSPC;
        bytes += block;
        n -= block;
    } while (n != 0);
    return 0;
}

uint32_t CFile64::Truncate(int64_t length) { return static_cast<uint32_t>(_chsize_s(fd_, length)); }
