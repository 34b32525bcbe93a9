// One entry of the 'idx1' index, 16 bytes in the file.
#pragma once

#include <cstdint>

#include "avilib/avi_records.h"

struct AVIINDEXENTRY {
    avi::FOURCC ckid;
    uint32_t dwFlags;
    // Position of the chunk's header counted from the 'movi' list type.
    uint32_t dwChunkOffset;
    uint32_t dwChunkLength;
};
