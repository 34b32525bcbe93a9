/* Raw image-sequence files: an 8-byte preamble, a 24-byte "RAW " image header,
 * then a 48-byte record and the bytes of each frame. */
#ifndef QVRAW_H
#define QVRAW_H

#include "qvdefs.h"
#include "qverrors.h"

/* Bit 0 of qvraw_InitFile's flags: set for writing, clear for reading. */
#define QVRAW_FLAG_WRITE 1

/* Declared in ordinal order (22 to 31). */
QV_API uint32_t qvraw_InitFile(uint32_t* pId, int32_t flags) QV_NOEXCEPT;
QV_API uint32_t qvraw_ExitFile(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvraw_SetImageInfo(uint32_t id, uint32_t width, uint32_t height,
                                   uint32_t bitsPerPixel) QV_NOEXCEPT;
QV_API uint32_t qvraw_GetImageInfo(uint32_t id, uint32_t* width, uint32_t* height,
                                   uint32_t* bitsPerPixel) QV_NOEXCEPT;
QV_API uint32_t qvraw_OpenFile(uint32_t id, const char* path) QV_NOEXCEPT;
QV_API uint32_t qvraw_CloseFile(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvraw_AddFrame(uint32_t id, const void* data, uint64_t frameTag) QV_NOEXCEPT;
QV_API uint32_t qvraw_GetFrame(uint32_t id, void* data, uint64_t* frameTag) QV_NOEXCEPT;
QV_API uint32_t qvraw_SeekFrame(uint32_t id, uint32_t index) QV_NOEXCEPT;
QV_API uint32_t qvraw_GetSize(uint32_t id, float* kilobytes) QV_NOEXCEPT;

#endif /* QVRAW_H */
