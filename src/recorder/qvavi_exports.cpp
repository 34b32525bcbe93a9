// The exported qvavi_* functions: each looks its recorder up, calls one of its
// operations and answers an error number. No exception leaves them.
#include <cmath>
#include <new>
#include <string>

#include "platform/camera_driver.h"
#include "platform/jpeg_encoder.h"
#include "platform/text.h"
#include "platform/wide.h"
#include "qvavi.h"
#include "recorder/recorder_table.h"

namespace {

// The longest 8-bit name, converted, that qvavi_OpenAVI takes.
constexpr size_t kMaxNarrowNameLength = 259;

// Runs call on the recorder of id; 306 without one, failure on any exception.
template <class Call>
uint32_t WithRecorder(uint32_t id, uint32_t failure, Call call) noexcept {
    // The lookup lies inside the try as well: the exports are noexcept, so an exception that got
    // past this handler would end the process.
    try {
        COxelAvi* recorder = RecorderTable::Find(id);
        // Null stands for an id outside the table as well as for an empty slot, so an id ends here
        // once qvavi_ExitAVI has removed its recorder. The number comes back into use when
        // qvavi_InitAVI fills that slot again.
        if (recorder == nullptr) return QV_ERR_INVALID_ID;
        return call(*recorder);
    } catch (...) {
        return failure;
    }
}

// Stores what read answers into the caller's out-value; 304 without one.
template <class T, class Read>
uint32_t ReadInto(uint32_t id, T* out, Read read) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [out, read](COxelAvi& recorder) {
        // Tested only after the lookup, so an unknown id answers 306 even when out is null too.
        if (out == nullptr) return QV_ERR_INVALID_PARAMETER;
        *out = read(recorder);
        return QV_SUCCESS;
    });
}

// Microseconds per frame, truncated toward zero, or 0 for a rate whose frame
// time is not 1 to 2,147,483,647 us: the file's headers hold it in 32 bits,
// and a reader divides by the rate derived from it.
int64_t FrameTimeForRate(double framesPerSecond) {
    // 25 frames per second give 40000 us; 29.97 give 33366.7, stored as 33366. A rate of 0 gives
    // infinity, which the range test refuses.
    const double frameTime = 1000000.0 / framesPerSecond;
    // Written as a negated "in range" because a NaN fails every comparison: tested as "too small
    // or too large" it would pass and reach the cast, which is undefined for it. 2,000,000 frames
    // per second give 0.5 and are refused as well.
    if (!(frameTime >= 1.0 && frameTime < 2147483648.0)) return 0;
    return static_cast<int32_t>(frameTime);
}

// Shared by the narrow and the wide open. A null or empty name makes Open show the save dialog, so
// the call can block until the user answers.
uint32_t OpenWide(COxelAvi& recorder, const WCHAR* fileName) {
    CodecInfo codec{};
    codec.codecType = CODEC_MJPEG;
    // Must come before Open, which passes the codec type on to the file. The answer can be
    // dropped: each state in which SetCodec refuses this codec makes Open refuse with 309 too.
    recorder.SetCodec(&codec);
    const uint32_t r = recorder.Open(fileName);
    // The file could not be created.
    return r == QV_ERR_COMPRESS ? QV_ERR_NO_MEMORY : r;
}

}  // namespace

QV_API uint32_t qvavi_InitAVI(uint32_t* id, uint32_t cameraHandle) noexcept {
    try {
        oxel::platform::JpegSelectCodePaths();
        uint8_t record[64] = {};
        // The camera is asked before the out-pointer is looked at, so a failing camera decides the
        // answer even when id is null.
        if (oxel::platform::CallCameraDriver(cameraHandle, record) != 0) return QV_ERR_CAMERA;
        if (id == nullptr) return QV_ERR_INVALID_PARAMETER;
        const int32_t slot = RecorderTable::FirstFreeSlot();
        if (slot < 0) return QV_ERR_NO_FREE_SLOT;
        COxelAvi* recorder = nullptr;
        // A try of its own, because only here is id known to be non-null and can be set to 0. The
        // table has not been touched yet, so a failed construction uses up no slot.
        try {
            // Ids are slot numbers plus one: slot 0 gives id 1, and 0 never names a recorder.
            recorder = new COxelAvi(static_cast<uint32_t>(slot) + 1);
        } catch (...) {
            *id = 0;
            return QV_ERR_NO_MEMORY;
        }
        // From here the table owns the recorder, and RecorderTable::Remove deletes it.
        RecorderTable::Put(slot, recorder);
        // A new recorder has writing to the file switched off; Init switches it on.
        recorder->Init(COxelAvi::kModeRecord);
        *id = static_cast<uint32_t>(slot) + 1;
        return QV_SUCCESS;
    } catch (...) {
        return QV_ERR_NO_MEMORY;
    }
}

QV_API uint32_t qvavi_ExitAVI(uint32_t id) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [id](COxelAvi& recorder) {
        // Stops a running recording, waits for the worker and closes the file while the recorder
        // is still in the table.
        recorder.Exit();
        // Deletes the object behind the reference, so nothing may use recorder after this.
        RecorderTable::Remove(id);
        return QV_SUCCESS;
    });
}

QV_API uint32_t qvavi_OpenAVI(uint32_t id, const char* fileName) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [fileName](COxelAvi& recorder) {
        // Open makes the same test, but here it comes before the conversion, so a busy recorder
        // answers 309 whatever the name is.
        if (recorder.FileInUse()) return QV_ERR_RECORDING;
        oxel::platform::WideString wide;
        // A name that does not convert, or converts too long, would be opened
        // as another file: it is refused and nothing is created.
        if (fileName != nullptr && (!oxel::platform::MultiByteToWide(fileName, wide) ||
                                    wide.size() > kMaxNarrowNameLength)) {
            return QV_ERR_NO_MEMORY;
        }
        // For a null fileName wide is still empty, which leads to the save dialog just as a null
        // wide name does.
        return OpenWide(recorder, wide.c_str());
    });
}

QV_API uint32_t qvavi_StartAVI(uint32_t id) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [](COxelAvi& recorder) { return recorder.Start(); });
}

QV_API uint32_t qvavi_StopAVI(uint32_t id) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [](COxelAvi& recorder) { return recorder.Stop(); });
}

QV_API uint32_t qvavi_AddFrame(uint32_t id, const void* frame) noexcept {
    return WithRecorder(id, QV_ERR_COMPRESS,
                        [frame](COxelAvi& recorder) { return recorder.AddFrame(frame); });
}

QV_API uint32_t qvavi_SetFrameRate(uint32_t id, double framesPerSecond) noexcept {
    return WithRecorder(id, QV_ERR_AVI_FILE, [framesPerSecond](COxelAvi& recorder) {
        const int64_t frameTime = FrameTimeForRate(framesPerSecond);
        // 0 is no valid frame time, so it can mark a refused rate; the recorder keeps the time it
        // had.
        if (frameTime == 0) return QV_ERR_INVALID_VALUE;
        // The recorder stores the time before it looks for a file. Without an open file the answer
        // is therefore QV_ERR_AVI_FILE, yet the next open uses the new time.
        const uint32_t r = recorder.SetParameter(COxelAvi::PARAM_FRAME_TIME, frameTime);
        return r == QV_SUCCESS ? QV_SUCCESS : QV_ERR_AVI_FILE;
    });
}

QV_API uint32_t qvavi_SetImageQuality(uint32_t id, int32_t quality) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [quality](COxelAvi& recorder) {
        // Accepts 1 to 100 and hands the codec a hundred times that, 7500 for 75. Zero and
        // negative values wrap to huge unsigned numbers in the recorder's test and are refused.
        return recorder.SetParameter(COxelAvi::PARAM_QUALITY, quality);
    });
}

QV_API uint32_t qvavi_GetAVISize(uint32_t id, float* kilobytes) noexcept {
    return ReadInto(id, kilobytes,
                    [](const COxelAvi& recorder) { return recorder.KilobytesWritten(); });
}

QV_API uint32_t qvavi_GetAVIFileName(uint32_t id, char* fileName) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [fileName](COxelAvi& recorder) {
        if (fileName == nullptr) return QV_ERR_INVALID_PARAMETER;
        // The name outlasts qvavi_CloseAVI; it is replaced by the next open and cleared by the
        // recorder's Cleanup.
        const oxel::platform::WideString& name = recorder.FileName();
        std::string narrow;
        // A name without an 8-bit form is given as empty.
        if (!oxel::platform::WideToMultiByte(name.c_str(), narrow)) narrow.clear();
        // The caller sized its buffer from the wide call's length query (the
        // name's units and a zero), and in a multibyte locale one unit may
        // take several bytes.
        if (narrow.size() > name.size()) {
            fileName[0] = '\0';
            return QV_ERR_INVALID_PARAMETER;
        }
        // std::string::copy writes no terminating zero, hence the separate store after it.
        narrow.copy(fileName, narrow.size());
        fileName[narrow.size()] = '\0';
        return QV_SUCCESS;
    });
}

QV_API uint32_t qvavi_SetImageSize(uint32_t id, int32_t colourMode, int32_t width, int32_t height,
                                   int32_t posX, int32_t posY, int32_t linePadding) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [=](COxelAvi& recorder) {
        const struct {
            int32_t number;
            int32_t value;
        } steps[] = {{COxelAvi::PARAM_WIDTH, width},
                     {COxelAvi::PARAM_HEIGHT, height},
                     {COxelAvi::PARAM_LINE_PADDING, linePadding},
                     {COxelAvi::PARAM_POS_X, posX},
                     {COxelAvi::PARAM_POS_Y, posY}};
        // Stops at the first refusal without undoing earlier steps: on a new recorder, width 640
        // with height 10 leaves the width at 640 and answers QV_ERR_IMAGE_SIZE. Width must be a
        // multiple of 8, and both sides at least 16.
        for (const auto& step : steps) {
            const uint32_t r = recorder.SetParameter(step.number, step.value);
            if (r != QV_SUCCESS) return r;
        }
        // Comes last, so a refused mode leaves the new geometry in place beside the old colour
        // mode.
        return recorder.SetColourMode(colourMode);
    });
}

QV_API uint32_t qvavi_GetnCompressedFrames(uint32_t id, uint32_t* count) noexcept {
    return ReadInto(id, count,
                    [](const COxelAvi& recorder) { return recorder.CompressedFrames(); });
}

QV_API uint32_t qvavi_GetnLostFrames(uint32_t id, uint32_t* count) noexcept {
    return ReadInto(id, count, [](const COxelAvi& recorder) { return recorder.LostFrames(); });
}

QV_API uint32_t qvavi_ResetFrameCounters(uint32_t id) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [](COxelAvi& recorder) {
        // Opening a file resets both counters as well.
        recorder.ResetFrameCounters();
        return QV_SUCCESS;
    });
}

QV_API uint32_t qvavi_CloseAVI(uint32_t id) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [](COxelAvi& recorder) { return recorder.Close(); });
}

QV_API uint32_t qvavi_InitEvent(uint32_t id, QVHANDLE event, int32_t eventNumber) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [event, eventNumber](COxelAvi& recorder) {
        // Only event number 1 is accepted. Setting an event does not switch signalling on; that
        // takes qvavi_EnableEvent.
        return recorder.SetFrameEvent(event, eventNumber);
    });
}

QV_API uint32_t qvavi_EnableEvent(uint32_t id, int32_t eventNumber) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [eventNumber](COxelAvi& recorder) {
        // Refused while no event is set, so qvavi_InitEvent has to come first.
        return recorder.EnableFrameEvent(eventNumber, true);
    });
}

QV_API uint32_t qvavi_DisableEvent(uint32_t id, int32_t eventNumber) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [eventNumber](COxelAvi& recorder) {
        return recorder.EnableFrameEvent(eventNumber, false);
    });
}

QV_API uint32_t qvavi_ExitEvent(uint32_t id, int32_t eventNumber) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [eventNumber](COxelAvi& recorder) {
        // A null event also clears the enabled flag, so an event set later starts switched off.
        return recorder.SetFrameEvent(nullptr, eventNumber);
    });
}

QV_API uint32_t qvavi_OpenAVIW(uint32_t id, const QVWCHAR* fileName) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY,
                        [fileName](COxelAvi& recorder) { return OpenWide(recorder, fileName); });
}

QV_API uint32_t qvavi_GetAVIFileNameW(uint32_t id, QVWCHAR* fileName) noexcept {
    return WithRecorder(id, QV_ERR_NO_MEMORY, [fileName](COxelAvi& recorder) {
        const oxel::platform::WideString& name = recorder.FileName();
        if (fileName == nullptr) {
            // The answer here is a length, not an error number: "a.avi" gives 6, its five units
            // and the zero.
            return name.empty() ? 0u : static_cast<uint32_t>(name.size() + 1);
        }
        name.copy(fileName, name.size());
        fileName[name.size()] = 0;
        return QV_SUCCESS;
    });
}
