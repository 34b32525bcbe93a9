// Between the exported qvraw_* functions and the raw file objects: the look-up
// of a file by its number, the open by path, and the table that turns the
// objects' results into exported error numbers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "rawfile/file_manager.h"
#include "rawfile/raw_file.h"

namespace oxelFile {

// Internal result to exported error number; filled at load, only read after.
extern const std::map<int32_t, int32_t> g_FileResultMap;

// Empty when the manager holds no object under id.
boost::shared_ptr<IFile> GetRawFile(IFileManager* manager, uint32_t id);

uint32_t OpenRawFile(const boost::shared_ptr<IFile>& file, std::string path);

// 323 for a result without a row.
uint32_t TranslateFileResult(int32_t result);

}  // namespace oxelFile
