#include "rawfile/file_result.h"

#include <utility>

#include "qverrors.h"
#include "static_order.h"

namespace oxelFile {

// Built before the manager, so it outlives every call the manager's deletion
// might still answer.
const std::map<int32_t, int32_t> g_FileResultMap OXEL_STATIC_ORDER(OXEL_ORDER_RAW_RESULT_TABLE){
    {static_cast<int32_t>(RAWFILE_OK), static_cast<int32_t>(QV_SUCCESS)},
    {static_cast<int32_t>(RAWFILE_NOT_OPEN), static_cast<int32_t>(QV_ERR_FILE_NOT_OPEN)},
    {static_cast<int32_t>(RAWFILE_WRONG_MODE), static_cast<int32_t>(QV_ERR_FILE_MODE)},
    {static_cast<int32_t>(RAWFILE_NO_INFO), static_cast<int32_t>(QV_ERR_INVALID_PARAMETER)},
    {static_cast<int32_t>(RAWFILE_BAD_ARGUMENT), static_cast<int32_t>(QV_ERR_INVALID_VALUE)},
    {static_cast<int32_t>(RAWFILE_WRITE_ERROR), static_cast<int32_t>(QV_ERR_FILE_WRITE)},
    {static_cast<int32_t>(RAWFILE_READ_ERROR), static_cast<int32_t>(QV_ERR_FILE_READ)},
    {static_cast<int32_t>(RAWFILE_SEEK_ERROR), static_cast<int32_t>(QV_ERR_FILE_SEEK)},
    // No operation answers 16; its row is kept for the callers that know it.
    {16, static_cast<int32_t>(QV_ERR_INTERNAL)},
};

boost::shared_ptr<IFile> GetRawFile(IFileManager* manager, uint32_t id) {
    return manager->GetFile(id);
}

uint32_t OpenRawFile(const boost::shared_ptr<IFile>& file, std::string path) {
    return file->Open(std::move(path));
}

uint32_t TranslateFileResult(int32_t result) {
    const auto it = g_FileResultMap.find(result);
    return it != g_FileResultMap.end() ? static_cast<uint32_t>(it->second) : QV_ERR_INTERNAL;
}

}  // namespace oxelFile
