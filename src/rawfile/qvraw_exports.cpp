// The exported qvraw_* functions: thin shells that find the file object by
// its number, run one operation on it and translate the result. No exception
// leaves them.
#include <cstring>
#include <string>

#include "qvraw.h"
#include "rawfile/file_manager.h"
#include "rawfile/file_result.h"
#include "rawfile/raw_records.h"

using oxelFile::g_pFileManager;
using oxelFile::IFile;
using FileRef = boost::shared_ptr<IFile>;

namespace {

// Holds its own reference for the whole call, so an exit of the number on
// another thread cannot free the object under it.
template <typename Operation>
uint32_t WithRawFile(uint32_t id, Operation operation) noexcept {
    try {
        oxelFile::IFileManager* manager = g_pFileManager;
        if (!manager) return QV_ERR_INTERNAL;
        const boost::shared_ptr<IFile> file = oxelFile::GetRawFile(manager, id);
        if (!file) return QV_ERR_INVALID_ID;
        return operation(file);
    } catch (...) {
        return QV_ERR_EXCEPTION;
    }
}

uint32_t Translate(uint32_t result) {
    return oxelFile::TranslateFileResult(static_cast<int32_t>(result));
}

// Width, height and bits per pixel in turn; the first failure ends the
// sequence, and what the keys before it did stays done.
template <typename Step>
uint32_t ForEachInfoKey(Step step) {
    const int32_t keys[] = {oxelFile::RAWINFO_WIDTH, oxelFile::RAWINFO_HEIGHT,
                            oxelFile::RAWINFO_BITS_PER_PIXEL};
    for (int slot = 0; slot < 3; ++slot) {
        const uint32_t result = Translate(step(keys[slot], slot));
        if (result != QV_SUCCESS) return result;
    }
    return QV_SUCCESS;
}

}  // namespace

extern "C" {

uint32_t qvraw_InitFile(uint32_t* pId, int32_t flags) noexcept {
    try {
        oxelFile::IFileManager* manager = g_pFileManager;
        if (!manager) return QV_ERR_INTERNAL;
        if (!pId) return QV_ERR_INVALID_PARAMETER;
        const uint32_t mode =
            (flags & QVRAW_FLAG_WRITE) ? oxelFile::RAWFILE_MODE_WRITE : oxelFile::RAWFILE_MODE_READ;
        return manager->Create(pId, mode) ? QV_SUCCESS : QV_ERR_NO_MEMORY;
    } catch (...) {
        return QV_ERR_EXCEPTION;
    }
}

uint32_t qvraw_ExitFile(uint32_t id) noexcept {
    try {
        oxelFile::IFileManager* manager = g_pFileManager;
        if (!manager) return QV_ERR_INTERNAL;
        manager->Remove(id);
        return QV_SUCCESS;
    } catch (...) {
        return QV_ERR_EXCEPTION;
    }
}

uint32_t qvraw_SetImageInfo(uint32_t id, uint32_t width, uint32_t height,
                            uint32_t bitsPerPixel) noexcept {
    return WithRawFile(id, [&](const FileRef& file) -> uint32_t {
        // Frames of part bytes, or of 2^32 bits or more, would lose bits in
        // every frame while each AddFrame reported success.
        if (!oxelFile::IsWritableGeometry(width, height, bitsPerPixel)) {
            return QV_ERR_INVALID_VALUE;
        }
        const uint32_t values[] = {width, height, bitsPerPixel};
        return ForEachInfoKey(
            [&](int32_t key, int slot) { return file->SetImageInfo(key, values[slot]); });
    });
}

uint32_t qvraw_GetImageInfo(uint32_t id, uint32_t* width, uint32_t* height,
                            uint32_t* bitsPerPixel) noexcept {
    return WithRawFile(id, [&](const FileRef& file) {
        uint32_t* const values[] = {width, height, bitsPerPixel};
        return ForEachInfoKey(
            [&](int32_t key, int slot) { return file->GetImageInfo(key, values[slot]); });
    });
}

uint32_t qvraw_OpenFile(uint32_t id, const char* path) noexcept {
    return WithRawFile(id, [&](const FileRef& file) -> uint32_t {
        if (!path) return QV_ERR_INVALID_PARAMETER;
        // The caller's bytes unchanged: no conversion of any kind.
        return Translate(oxelFile::OpenRawFile(file, std::string(path, std::strlen(path))));
    });
}

uint32_t qvraw_CloseFile(uint32_t id) noexcept {
    return WithRawFile(id, [](const FileRef& file) { return Translate(file->Close()); });
}

uint32_t qvraw_AddFrame(uint32_t id, const void* data, uint64_t frameTag) noexcept {
    return WithRawFile(id, [&](const FileRef& file) {
        return Translate(file->AddFrame(data, nullptr, frameTag));
    });
}

uint32_t qvraw_GetFrame(uint32_t id, void* data, uint64_t* frameTag) noexcept {
    return WithRawFile(id, [&](const FileRef& file) {
        return Translate(file->GetFrame(data, nullptr, frameTag));
    });
}

uint32_t qvraw_SeekFrame(uint32_t id, uint32_t index) noexcept {
    return WithRawFile(id, [&](const FileRef& file) { return Translate(file->SeekFrame(index)); });
}

uint32_t qvraw_GetSize(uint32_t id, float* kilobytes) noexcept {
    return WithRawFile(id,
                       [&](const FileRef& file) { return Translate(file->GetSize(kilobytes)); });
}

}  // extern "C"
