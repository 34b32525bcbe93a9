/* Writes a short raw image sequence of synthetic frames through the qvraw_*
 * functions, reads it back, seeks, and prints what it wrote and read.
 * Usage: raw_demo [file]   (default: raw_demo.raw in the current folder) */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvraw.h"

/* Frames are a pure function of their index, so the reading half recomputes what it expects and
   shares nothing with the writing half but the path. main runs WriteSequence to its end, including
   the close, before ReadSequence opens the same file with a new handle. Both take an id from
   qvraw_InitFile, chain the calls through Check so that the first failure skips the rest, then
   close and exit the handle. A frame takes 64 * 48 * 8 / 8 = 3072 bytes. */
enum { WIDTH = 64, HEIGHT = 48, BITS = 8, FRAMES = 5, FRAME_BYTES = WIDTH * HEIGHT * BITS / 8 };

/* A diagonal gradient that moves with the frame number. */
static void MakeFrame(uint8_t* frame, unsigned index) {
    for (unsigned y = 0; y < HEIGHT; ++y) {
        /* The largest sum is 63 + 47 + 9 * 4 = 146, so nothing wraps at these sizes; neighbouring
           frames differ by 9 in every pixel. */
        for (unsigned x = 0; x < WIDTH; ++x) frame[y * WIDTH + x] = (uint8_t)(x + y + 9 * index);
    }
}

/* FNV-1a, enough to tell the frames apart. */
static uint32_t Checksum(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

/* Index 3 gives 0x0000CAFE00000078. The non-zero upper half makes a tag cut to 32 bits fail the
   comparison in ReadFrame. */
static uint64_t TagOf(unsigned index) { return ((uint64_t)0xCAFE << 32) | (index * 40u); }

/* Returns 1 on success, the reverse of the result code, so calls can be joined with &&. */
static int Check(uint32_t result, const char* what) {
    if (result != QV_SUCCESS) fprintf(stderr, "raw_demo: %s failed with error %u\n", what, result);
    return result == QV_SUCCESS;
}

static int WriteSequence(const char* path) {
    uint32_t id = 0;
    uint8_t frame[FRAME_BYTES];
    float kilobytes = 0;
    int ok = Check(qvraw_InitFile(&id, QVRAW_FLAG_WRITE), "qvraw_InitFile") &&
             Check(qvraw_SetImageInfo(id, WIDTH, HEIGHT, BITS), "qvraw_SetImageInfo") &&
             Check(qvraw_OpenFile(id, path), "qvraw_OpenFile");
    printf("writing %s: %d x %d x %d bits, %d bytes per frame\n", path, WIDTH, HEIGHT, BITS,
           FRAME_BYTES);
    for (unsigned n = 0; ok && n < FRAMES; ++n) {
        MakeFrame(frame, n);
        ok = Check(qvraw_AddFrame(id, frame, TagOf(n)), "qvraw_AddFrame");
        if (ok) {
            printf("  wrote frame %u: tag 0x%016" PRIx64 ", checksum 0x%08" PRIx32 "\n", n,
                   TagOf(n), Checksum(frame, sizeof frame));
        }
    }
    if (ok && Check(qvraw_GetSize(id, &kilobytes), "qvraw_GetSize")) {
        printf("  file size after %d frames: %.3f KB (%.0f bytes)\n", FRAMES, kilobytes,
               kilobytes * 1024.0);
    }
    /* The close stands left of && so that it runs even after an earlier failure, and ok keeps that
       failure. */
    ok = Check(qvraw_CloseFile(id), "qvraw_CloseFile") && ok;
    qvraw_ExitFile(id);
    return ok;
}

/* Reads one frame and compares it with what was written as frame `expected`. */
static int ReadFrame(uint32_t id, unsigned expected, const char* label) {
    uint8_t frame[FRAME_BYTES];
    uint8_t written[FRAME_BYTES];
    uint64_t tag = 0;
    if (!Check(qvraw_GetFrame(id, frame, &tag), "qvraw_GetFrame")) return 0;
    MakeFrame(written, expected);
    /* The verdict rests on the tag and every byte; the checksum is only printed. */
    const int same = tag == TagOf(expected) && memcmp(frame, written, sizeof frame) == 0;
    printf("  %s %u: tag 0x%016" PRIx64 ", checksum 0x%08" PRIx32 " %s\n", label, expected, tag,
           Checksum(frame, sizeof frame), same ? "(matches)" : "(DIFFERS)");
    return same;
}

static int ReadSequence(const char* path) {
    uint32_t id = 0;
    uint32_t width = 0, height = 0, bits = 0;
    uint8_t frame[FRAME_BYTES];
    float kilobytes = 0;
    int ok = Check(qvraw_InitFile(&id, 0), "qvraw_InitFile") &&
             Check(qvraw_OpenFile(id, path), "qvraw_OpenFile") &&
             Check(qvraw_GetImageInfo(id, &width, &height, &bits), "qvraw_GetImageInfo") &&
             Check(qvraw_GetSize(id, &kilobytes), "qvraw_GetSize");
    if (ok) {
        printf("reading %s: %u x %u x %u bits, %.3f KB (%.0f bytes)\n", path, width, height, bits,
               kilobytes, kilobytes * 1024.0);
        /* ReadFrame reads into a buffer of FRAME_BYTES, so a file with other dimensions must be
           turned away before the first frame is fetched. */
        ok = width == WIDTH && height == HEIGHT && bits == BITS;
    }
    for (unsigned n = 0; ok && n < FRAMES; ++n) ok = ReadFrame(id, n, "read frame");
    if (ok) {
        /* Here a failure is the expected result: a success, or any error but QV_ERR_FILE_READ,
           makes the run fail. */
        const uint32_t end = qvraw_GetFrame(id, frame, NULL);
        printf("  after the last frame: error %u (no further frame)\n", end);
        ok = end == QV_ERR_FILE_READ;
    }
    if (ok) {
        printf("seeking to frame 3 and reading on\n");
        /* Frame 4 is read without a second seek, which shows that reading moves on from the
           position sought. */
        ok = Check(qvraw_SeekFrame(id, 3), "qvraw_SeekFrame") && ReadFrame(id, 3, "frame") &&
             ReadFrame(id, 4, "frame");
    }
    qvraw_CloseFile(id);
    qvraw_ExitFile(id);
    return ok;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "raw_demo.raw";
    if (!WriteSequence(path) || !ReadSequence(path)) {
        fprintf(stderr, "raw_demo: the sequence did not read back as written\n");
        return EXIT_FAILURE;
    }
    printf("done: %d frames of %d bytes written and read back\n", FRAMES, FRAME_BYTES);
    return EXIT_SUCCESS;
}
