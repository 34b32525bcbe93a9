/* Records a moving test pattern through the exported qvavi_* interface into a
 * Motion-JPEG AVI file, then prints what it wrote.
 *
 *   record_demo [--fast] [file.avi]
 *
 * Frames are given at the frame rate for a few seconds; with --fast each frame
 * follows as soon as the recorder has taken the previous one. The camera handle
 * is that of the first simulated camera. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "oxel_events.h"
#include "qvavi.h"

enum { kWidth = 640, kHeight = 480, kSeconds = 4 };
static const double kFramesPerSecond = 25.0;
static const uint32_t kCamera = 1;

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec / 1e9;
}

static void SleepUntil(double when) {
    double wait = when - Now();
    if (wait <= 0) return;
    struct timespec pause;
    pause.tv_sec = (time_t)wait;
    pause.tv_nsec = (long)((wait - (double)pause.tv_sec) * 1e9);
    nanosleep(&pause, NULL);
}

/* Packed B, G, R: diagonal colour bands that drift, and a grey square that
 * crosses the picture. */
static void DrawFrame(uint8_t* pixels, int frame) {
    int boxX = (frame * 8) % (kWidth - 96);
    int boxY = kHeight / 2 - 48;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = pixels + ((size_t)y * kWidth + x) * 3;
            int band = (x + y + frame * 4) & 255;
            int inBox = x >= boxX && x < boxX + 96 && y >= boxY && y < boxY + 96;
            p[0] = inBox ? 200 : (uint8_t)band;
            p[1] = inBox ? 200 : (uint8_t)(x * 255 / kWidth);
            p[2] = inBox ? 200 : (uint8_t)(255 - band);
        }
    }
}

static int Check(const char* what, uint32_t result) {
    if (result != QV_SUCCESS) fprintf(stderr, "record_demo: %s failed with %u\n", what, result);
    return result == QV_SUCCESS;
}

int main(int argc, char** argv) {
    int fast = 0;
    const char* fileName = "record_demo.avi";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--fast") == 0) {
            fast = 1;
        } else {
            fileName = argv[i];
        }
    }

    uint8_t* pixels = malloc((size_t)kWidth * kHeight * 3);
    HANDLE taken = CreateEventA(NULL, FALSE, FALSE, NULL);
    uint32_t id = 0;
    if (pixels == NULL || taken == NULL) return 1;
    if (!Check("qvavi_InitAVI", qvavi_InitAVI(&id, kCamera))) return 1;

    int ok = Check("qvavi_SetImageSize",
                   qvavi_SetImageSize(id, QV_COLOUR_BGR24, kWidth, kHeight, 0, 0, 0)) &&
             Check("qvavi_SetImageQuality", qvavi_SetImageQuality(id, 85)) &&
             Check("qvavi_OpenAVI", qvavi_OpenAVI(id, fileName)) &&
             Check("qvavi_SetFrameRate", qvavi_SetFrameRate(id, kFramesPerSecond)) &&
             Check("qvavi_InitEvent", qvavi_InitEvent(id, taken, QV_EVENT_FRAME)) &&
             Check("qvavi_EnableEvent", qvavi_EnableEvent(id, QV_EVENT_FRAME)) &&
             Check("qvavi_StartAVI", qvavi_StartAVI(id));

    const int frames = (int)(kSeconds * kFramesPerSecond);
    double start = Now();
    for (int frame = 0; ok && frame < frames; ++frame) {
        DrawFrame(pixels, frame);
        if (!fast) SleepUntil(start + frame / kFramesPerSecond);
        /* A frame refused while the previous one is being compressed is
         * counted lost by the recorder. */
        if (qvavi_AddFrame(id, pixels) == QV_SUCCESS && fast) {
            WaitForSingleObject(taken, INFINITE);
        }
    }
    /* The last frame is done once the recorder answers a status query. */
    while (ok && qvavi_AddFrame(id, NULL) == QV_ERR_FRAME_REFUSED) SleepUntil(Now() + 0.001);
    double elapsed = Now() - start;

    uint32_t compressed = 0, lost = 0;
    float kilobytes = 0;
    if (ok) {
        qvavi_GetnCompressedFrames(id, &compressed);
        qvavi_GetnLostFrames(id, &lost);
        qvavi_GetAVISize(id, &kilobytes);
        ok = Check("qvavi_StopAVI", qvavi_StopAVI(id)) &&
             Check("qvavi_CloseAVI", qvavi_CloseAVI(id));
    }
    qvavi_ExitEvent(id, QV_EVENT_FRAME);
    qvavi_ExitAVI(id);
    CloseHandle(taken);
    free(pixels);
    if (!ok) return 1;

    struct stat file;
    long long size = stat(fileName, &file) == 0 ? (long long)file.st_size : -1;
    printf("file:              %s\n", fileName);
    printf("compressed frames: %u\n", compressed);
    printf("lost frames:       %u\n", lost);
    printf("frame data:        %.1f KB\n", kilobytes);
    printf("file size:         %lld bytes\n", size);
    printf("frames per second: %.1f%s\n", compressed / elapsed, fast ? " (as fast as taken)" : "");
    return 0;
}
