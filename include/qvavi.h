/* AVI recording: camera frames converted to packed BGR, compressed to JPEG on a
 * worker thread and written as one Motion-JPEG stream of an AVI file. */
#ifndef QVAVI_H
#define QVAVI_H

#include "qvdefs.h"
#include "qverrors.h"

/* An event handle made by the platform's event functions (oxel_events.h). */
typedef void* QVHANDLE;

/* The only caller event: signalled after each frame the worker took. */
#define QV_EVENT_FRAME 1

/* Posted when a frame finds no compressed-frame buffer
 * (wParam: recorder id, lParam: lost-frame count). */
#define QV_MSG_FRAME_LOST 0x470B

/* Colour modes of qvavi_SetImageSize. Pixels are given as B, G, R. */
#define QV_COLOUR_BGRA32 0 /* 4 bytes a pixel, the fourth unused */
#define QV_COLOUR_BGR24 1  /* 3 bytes a pixel */
#define QV_COLOUR_MONO8 6  /* 1 byte a pixel, grey */
#define QV_COLOUR_RAW8 11  /* 1 byte a pixel, taken as grey */

/* Declared in ordinal order (1 to 21). */
QV_API uint32_t qvavi_InitAVI(uint32_t* id, uint32_t cameraHandle) QV_NOEXCEPT;
QV_API uint32_t qvavi_ExitAVI(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvavi_OpenAVI(uint32_t id, const char* fileName) QV_NOEXCEPT;
QV_API uint32_t qvavi_StartAVI(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvavi_StopAVI(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvavi_AddFrame(uint32_t id, const void* frame) QV_NOEXCEPT;
QV_API uint32_t qvavi_SetFrameRate(uint32_t id, double framesPerSecond) QV_NOEXCEPT;
QV_API uint32_t qvavi_SetImageQuality(uint32_t id, int32_t quality) QV_NOEXCEPT;
QV_API uint32_t qvavi_GetAVISize(uint32_t id, float* kilobytes) QV_NOEXCEPT;
/* Writes no more bytes than qvavi_GetAVIFileNameW(id, NULL) answers: a longer
 * 8-bit name is answered 304 with an empty string. */
QV_API uint32_t qvavi_GetAVIFileName(uint32_t id, char* fileName) QV_NOEXCEPT;
QV_API uint32_t qvavi_SetImageSize(uint32_t id, int32_t colourMode, int32_t width, int32_t height,
                                   int32_t posX, int32_t posY, int32_t linePadding) QV_NOEXCEPT;
QV_API uint32_t qvavi_GetnCompressedFrames(uint32_t id, uint32_t* count) QV_NOEXCEPT;
QV_API uint32_t qvavi_GetnLostFrames(uint32_t id, uint32_t* count) QV_NOEXCEPT;
QV_API uint32_t qvavi_ResetFrameCounters(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvavi_CloseAVI(uint32_t id) QV_NOEXCEPT;
QV_API uint32_t qvavi_InitEvent(uint32_t id, QVHANDLE event, int32_t eventNumber) QV_NOEXCEPT;
QV_API uint32_t qvavi_EnableEvent(uint32_t id, int32_t eventNumber) QV_NOEXCEPT;
QV_API uint32_t qvavi_DisableEvent(uint32_t id, int32_t eventNumber) QV_NOEXCEPT;
QV_API uint32_t qvavi_ExitEvent(uint32_t id, int32_t eventNumber) QV_NOEXCEPT;
QV_API uint32_t qvavi_OpenAVIW(uint32_t id, const QVWCHAR* fileName) QV_NOEXCEPT;
QV_API uint32_t qvavi_GetAVIFileNameW(uint32_t id, QVWCHAR* fileName) QV_NOEXCEPT;

#endif /* QVAVI_H */
