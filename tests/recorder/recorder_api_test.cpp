// The recording interface as an application sees it: only the exported
// functions and the platform's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "oxel_events.h"
#include "qvavi.h"
#include "qvraw.h"
#include "recorder/recorder_support.h"

namespace {

using recorder_test::Le16;
using recorder_test::Le32;
using recorder_test::TempDir;
using recorder_test::Utf16;
using recorder_test::Wide;
using recorder_test::WideText;

constexpr uint32_t kCamera = 1;  // one of the simulated cameras
constexpr DWORD kPatience = 20000;

// A recorder made for the test and released with it.
class Recorder {
  public:
    Recorder() { EXPECT_EQ(0u, qvavi_InitAVI(&m_id, kCamera)); }
    ~Recorder() {
        if (m_id != 0) qvavi_ExitAVI(m_id);
    }
    uint32_t Id() const { return m_id; }
    uint32_t Compressed() const {
        uint32_t n = 0;
        EXPECT_EQ(0u, qvavi_GetnCompressedFrames(m_id, &n));
        return n;
    }
    uint32_t Lost() const {
        uint32_t n = 0;
        EXPECT_EQ(0u, qvavi_GetnLostFrames(m_id, &n));
        return n;
    }

  private:
    uint32_t m_id = 0;
};

std::string Probe(const std::string& path, const std::string& entries) {
    int status = 0;
    const std::string out =
        recorder_test::RunCommand("ffprobe -v error -count_frames -show_entries " + entries +
                                      " -of default=noprint_wrappers=1 '" + path + "'",
                                  &status);
    EXPECT_EQ(0, status);
    return out;
}

TEST(RecorderApi, RecordsAMotionJpegFileThatDecodes) {
    TempDir dir;
    const std::string path = dir.File("pattern.avi");
    constexpr int kWidth = 640, kHeight = 480, kFrames = 60;
    {
        Recorder rec;
        const uint32_t id = rec.Id();
        ASSERT_EQ(0u, qvavi_SetImageSize(id, QV_COLOUR_BGR24, kWidth, kHeight, 0, 0, 0));
        ASSERT_EQ(0u, qvavi_SetImageQuality(id, 90));
        ASSERT_EQ(0u, qvavi_OpenAVI(id, path.c_str()));
        ASSERT_EQ(0u, qvavi_SetFrameRate(id, 30.0));
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_EQ(0u, qvavi_InitEvent(id, event, QV_EVENT_FRAME));
        ASSERT_EQ(0u, qvavi_EnableEvent(id, QV_EVENT_FRAME));
        ASSERT_EQ(0u, qvavi_StartAVI(id));
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> frame = recorder_test::TestPattern(kWidth, kHeight, i);
            ASSERT_EQ(0u, qvavi_AddFrame(id, frame.data()));
            // Signalled once the worker is done with the frame: the next one is taken.
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, kPatience));
        }
        ASSERT_EQ(0u, qvavi_StopAVI(id));
        EXPECT_EQ(static_cast<uint32_t>(kFrames), rec.Compressed());
        EXPECT_EQ(0u, rec.Lost());
        float kilobytes = 0;
        ASSERT_EQ(0u, qvavi_GetAVISize(id, &kilobytes));
        EXPECT_GT(kilobytes, 60.0f);
        ASSERT_EQ(0u, qvavi_CloseAVI(id));
        ASSERT_EQ(0u, qvavi_ExitEvent(id, QV_EVENT_FRAME));
        CloseHandle(event);
    }

    const recorder_test::AviContents file = recorder_test::ReadAvi(path);
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(static_cast<size_t>(kFrames), file.frames.size());
    EXPECT_EQ(static_cast<uint32_t>(kFrames), file.indexEntries);
    EXPECT_EQ(0x10u, Le32(file.avih.data() + 12));
    EXPECT_EQ(33333u, Le32(file.avih.data()));
    EXPECT_EQ(static_cast<uint32_t>(kFrames), Le32(file.avih.data() + 16));
    EXPECT_EQ(1000u, Le32(file.strh.data() + 20));
    EXPECT_EQ(30000u, Le32(file.strh.data() + 24));
    EXPECT_EQ(static_cast<uint32_t>(kFrames), Le32(file.strh.data() + 32));
    EXPECT_EQ(640u, Le16(file.strh.data() + 52));
    EXPECT_EQ(480u, Le16(file.strh.data() + 54));
    EXPECT_EQ(0, std::memcmp(file.strf.data() + 16, "MJPG", 4));

    if (!recorder_test::HaveProgram("ffprobe") || !recorder_test::HaveProgram("ffmpeg")) {
        // A Windows test program never has them: there a script of the suite
        // has the host's ffprobe read a recording of the library under Wine.
        GTEST_SKIP() << "ffprobe or ffmpeg not at hand: the file is not checked by them";
    }
    EXPECT_EQ("nb_streams=1\n", Probe(path, "format=nb_streams"));
    EXPECT_EQ("codec_name=mjpeg\nwidth=640\nheight=480\nr_frame_rate=30/1\nnb_read_frames=60\n",
              Probe(path, "stream=codec_name,width,height,r_frame_rate,nb_read_frames"));

    int status = 0;
    const std::string errors =
        recorder_test::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("", errors);

    const std::string raw = dir.File("first.bgr");
    recorder_test::RunCommand("ffmpeg -v error -i '" + path +
                                  "' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + raw + "' 2>&1",
                              &status);
    ASSERT_EQ(0, status);
    const std::vector<uint8_t> decoded = recorder_test::ReadFileBytes(raw);
    const std::vector<uint8_t> source = recorder_test::TestPattern(kWidth, kHeight, 0);
    ASSERT_EQ(source.size(), decoded.size());
    EXPECT_GE(recorder_test::Psnr(source.data(), decoded.data(), source.size()), 30.0);
}

TEST(RecorderApi, UnknownIdsAreRefusedByEveryFunction) {
    const std::vector<std::function<uint32_t(uint32_t)>> calls = {
        [](uint32_t id) { return qvavi_ExitAVI(id); },
        [](uint32_t id) { return qvavi_OpenAVI(id, "x.avi"); },
        [](uint32_t id) { return qvavi_StartAVI(id); },
        [](uint32_t id) { return qvavi_StopAVI(id); },
        [](uint32_t id) { return qvavi_AddFrame(id, nullptr); },
        [](uint32_t id) { return qvavi_SetFrameRate(id, 25.0); },
        [](uint32_t id) { return qvavi_SetImageQuality(id, 50); },
        [](uint32_t id) {
            float size;
            return qvavi_GetAVISize(id, &size);
        },
        [](uint32_t id) {
            char name[8];
            return qvavi_GetAVIFileName(id, name);
        },
        [](uint32_t id) { return qvavi_SetImageSize(id, 1, 16, 16, 0, 0, 0); },
        [](uint32_t id) {
            uint32_t n;
            return qvavi_GetnCompressedFrames(id, &n);
        },
        [](uint32_t id) {
            uint32_t n;
            return qvavi_GetnLostFrames(id, &n);
        },
        [](uint32_t id) { return qvavi_ResetFrameCounters(id); },
        [](uint32_t id) { return qvavi_CloseAVI(id); },
        [](uint32_t id) { return qvavi_InitEvent(id, nullptr, 1); },
        [](uint32_t id) { return qvavi_EnableEvent(id, 1); },
        [](uint32_t id) { return qvavi_DisableEvent(id, 1); },
        [](uint32_t id) { return qvavi_ExitEvent(id, 1); },
        [](uint32_t id) { return qvavi_OpenAVIW(id, Wide(u"x.avi").c_str()); },
        [](uint32_t id) { return qvavi_GetAVIFileNameW(id, nullptr); },
    };
    uint32_t released = 0;
    ASSERT_EQ(0u, qvavi_InitAVI(&released, kCamera));
    ASSERT_EQ(0u, qvavi_ExitAVI(released));
    for (uint32_t id : {0u, 49u, 0xFFFFFFFFu, released}) {
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE("id " + std::to_string(id) + ", function " + std::to_string(i + 2));
            EXPECT_EQ(QV_ERR_INVALID_ID, calls[i](id));
        }
    }
}

TEST(RecorderApi, RecorderCreation) {
    uint32_t id = 77;
    EXPECT_EQ(QV_ERR_CAMERA, qvavi_InitAVI(nullptr, 99));  // the camera first
    EXPECT_EQ(QV_ERR_CAMERA, qvavi_InitAVI(&id, 0));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_InitAVI(nullptr, kCamera));
    EXPECT_EQ(77u, id);

    std::vector<uint32_t> ids;
    for (uint32_t camera = 1; ids.size() < 48; camera = camera % 4 + 1) {
        ASSERT_EQ(0u, qvavi_InitAVI(&id, camera));
        ids.push_back(id);
        EXPECT_EQ(ids.size(), id);  // lowest free slot first
    }
    id = 77;
    EXPECT_EQ(QV_ERR_NO_FREE_SLOT, qvavi_InitAVI(&id, kCamera));
    EXPECT_EQ(77u, id);
    ASSERT_EQ(0u, qvavi_ExitAVI(3));
    ASSERT_EQ(0u, qvavi_InitAVI(&id, kCamera));
    EXPECT_EQ(3u, id);
    for (uint32_t each : ids) EXPECT_EQ(0u, qvavi_ExitAVI(each));
    EXPECT_EQ(QV_ERR_INVALID_ID, qvavi_ExitAVI(3));
}

TEST(RecorderApi, SettingsAndTheirRefusals) {
    Recorder rec;
    const uint32_t id = rec.Id();
    struct Case {
        int32_t mode, width, height, posX, posY, padding;
        uint32_t result;
    };
    for (const Case& c : {Case{1, 20, 16, 0, 0, 0, QV_ERR_IMAGE_SIZE},
                          {1, 8, 16, 0, 0, 0, QV_ERR_IMAGE_SIZE},
                          {1, 16, 15, 0, 0, 0, QV_ERR_IMAGE_SIZE},
                          {1, 16, 16, -1, 0, 0, QV_ERR_POSITION},
                          {1, 16, 16, 0, -1, 0, QV_ERR_POSITION},
                          {1, 16, 16, 0, 0, -48, QV_ERR_POSITION},
                          {2, 640, 480, 0, 0, 0, QV_ERR_COLOUR_MODE},
                          {1, 30000, 30000, 0, 0, 0, QV_ERR_BUFFER},
                          {0, 640, 480, 2, 3, 8, 0}}) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        EXPECT_EQ(c.result,
                  qvavi_SetImageSize(id, c.mode, c.width, c.height, c.posX, c.posY, c.padding));
    }
    for (int32_t quality : {0, 101, -5}) {
        EXPECT_EQ(QV_ERR_INVALID_VALUE, qvavi_SetImageQuality(id, quality)) << quality;
    }
    EXPECT_EQ(0u, qvavi_SetImageQuality(id, 1));
    EXPECT_EQ(0u, qvavi_SetImageQuality(id, 100));

    for (auto call : {qvavi_EnableEvent, qvavi_DisableEvent}) {
        EXPECT_EQ(QV_ERR_INVALID_PARAMETER, call(id, 1));  // no event registered
    }
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_InitEvent(id, nullptr, 2));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_ExitEvent(id, 2));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_GetAVISize(id, nullptr));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_GetAVIFileName(id, nullptr));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_GetnCompressedFrames(id, nullptr));
    EXPECT_EQ(QV_ERR_INVALID_PARAMETER, qvavi_GetnLostFrames(id, nullptr));
    EXPECT_EQ(0u, qvavi_CloseAVI(id));  // nothing open
}

// The steps before the first failing one stay made; the later ones are not
// made. The file opened afterwards shows the size the recorder kept.
TEST(RecorderApi, ImageSizeStopsAtTheFirstFailingStep) {
    struct Case {
        int32_t mode, width, height;
        uint32_t result, fileWidth, fileHeight;
    };
    for (const Case& c : {Case{1, 20, 48, QV_ERR_IMAGE_SIZE, 32, 16},
                          {1, 64, 15, QV_ERR_IMAGE_SIZE, 64, 16},
                          {2, 64, 48, QV_ERR_COLOUR_MODE, 64, 48}}) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        TempDir dir;
        const std::string path = dir.File("size.avi");
        {
            Recorder rec;
            ASSERT_EQ(0u, qvavi_SetImageSize(rec.Id(), 1, 32, 16, 0, 0, 0));
            EXPECT_EQ(c.result, qvavi_SetImageSize(rec.Id(), c.mode, c.width, c.height, 0, 0, 0));
            ASSERT_EQ(0u, qvavi_OpenAVI(rec.Id(), path.c_str()));
        }
        const recorder_test::AviContents file = recorder_test::ReadAvi(path);
        ASSERT_TRUE(file.parsed);
        EXPECT_EQ(c.fileWidth, Le32(file.avih.data() + 32));
        EXPECT_EQ(c.fileHeight, Le32(file.avih.data() + 36));
    }
}

TEST(RecorderApi, RecordingStateRefusals) {
    TempDir dir;
    Recorder rec;
    const uint32_t id = rec.Id();
    ASSERT_EQ(0u, qvavi_SetImageSize(id, QV_COLOUR_MONO8, 16, 16, 0, 0, 0));
#if !defined(_WIN32)
    // Linux has no dialog to show: no name, and nothing to start. On Windows
    // the system's dialog would wait for a user; the suite's tests of the
    // dialog seam answer it there.
    EXPECT_EQ(QV_ERR_AVI_FILE, qvavi_OpenAVI(id, nullptr));
    EXPECT_EQ(QV_ERR_AVI_FILE, qvavi_OpenAVIW(id, Wide(u"").c_str()));
#endif
    EXPECT_EQ(0u, qvavi_GetAVIFileNameW(id, nullptr));
    EXPECT_EQ(QV_ERR_AVI_FILE, qvavi_StartAVI(id));
    EXPECT_EQ(QV_ERR_NOT_RECORDING, qvavi_StopAVI(id));

    // While a file is open or recording, any other open answers 309, even
    // with a name that would be refused on its own.
    const std::vector<std::string> otherNames = {dir.File("other.avi"), dir.File("bad\xFF.avi"),
                                                 recorder_test::LongPath(dir.Path(), 260)};
    ASSERT_EQ(0u, qvavi_OpenAVI(id, dir.File("state.avi").c_str()));
    for (const std::string& name : otherNames)
        EXPECT_EQ(QV_ERR_RECORDING, qvavi_OpenAVI(id, name.c_str())) << name;
    ASSERT_EQ(0u, qvavi_StartAVI(id));
    EXPECT_EQ(QV_ERR_RECORDING, qvavi_StartAVI(id));
    for (const std::string& name : otherNames)
        EXPECT_EQ(QV_ERR_RECORDING, qvavi_OpenAVI(id, name.c_str())) << name;
    EXPECT_EQ(QV_ERR_IMAGE_SIZE, qvavi_SetImageSize(id, 1, 20, 16, 0, 0, 0));
    EXPECT_EQ(QV_ERR_RECORDING, qvavi_SetImageSize(id, 1, 640, 480, 0, 0, 0));
    EXPECT_EQ(0u, qvavi_SetImageQuality(id, 100));
    EXPECT_EQ(0u, qvavi_SetFrameRate(id, 50.0));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(0u, qvavi_InitEvent(id, event, QV_EVENT_FRAME));
    ASSERT_EQ(0u, qvavi_EnableEvent(id, QV_EVENT_FRAME));
    const std::vector<uint8_t> frame(16 * 16, 99);
    ASSERT_EQ(0u, qvavi_AddFrame(id, frame.data()));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, kPatience));
    ASSERT_EQ(0u, qvavi_DisableEvent(id, QV_EVENT_FRAME));
    ASSERT_EQ(0u, qvavi_StopAVI(id));
    // After the stop no frame is taken: each is refused and counted.
    EXPECT_EQ(QV_ERR_FRAME_REFUSED, qvavi_AddFrame(id, frame.data()));
    EXPECT_EQ(QV_ERR_FRAME_REFUSED, qvavi_AddFrame(id, nullptr));
    EXPECT_EQ(1u, rec.Compressed());
    EXPECT_EQ(1u, rec.Lost());
    ASSERT_EQ(0u, qvavi_ResetFrameCounters(id));
    EXPECT_EQ(0u, rec.Compressed());
    EXPECT_EQ(0u, rec.Lost());
    float kilobytes = 0;
    ASSERT_EQ(0u, qvavi_GetAVISize(id, &kilobytes));
    EXPECT_GT(kilobytes, 0.0f);  // the reset leaves the total
    EXPECT_EQ(0u, qvavi_CloseAVI(id));
    ASSERT_EQ(0u, qvavi_GetAVISize(id, &kilobytes));
    EXPECT_EQ(0.0f, kilobytes);
    CloseHandle(event);
}

// Without an open file a start would answer 0 for frames written nowhere.
TEST(RecorderApi, StartWithoutAnOpenFileIsRefused) {
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "after a close" : "after a failed open");
        TempDir dir;
        Recorder rec;
        const uint32_t id = rec.Id();
        ASSERT_EQ(0u, qvavi_SetImageSize(id, QV_COLOUR_MONO8, 16, 16, 0, 0, 0));
        if (closed) {
            ASSERT_EQ(0u, qvavi_OpenAVI(id, dir.File("closed.avi").c_str()));
            ASSERT_EQ(0u, qvavi_CloseAVI(id));
        } else {
            ASSERT_EQ(QV_ERR_NO_MEMORY, qvavi_OpenAVI(id, dir.File("missing/x.avi").c_str()));
        }
        EXPECT_NE(0u, qvavi_GetAVIFileNameW(id, nullptr));  // the name stays
        EXPECT_EQ(QV_ERR_AVI_FILE, qvavi_StartAVI(id));
        EXPECT_EQ(QV_ERR_NOT_RECORDING, qvavi_StopAVI(id));
    }
}

// A valid rate before the open answers 301 and is kept for the open: the
// frame time truncated toward zero, from 1 us to the largest 32-bit number.
TEST(RecorderApi, FrameRateBeforeTheOpenReachesTheFile) {
    struct Case {
        double rate;
        uint32_t microSeconds;
    };
    for (const Case& c :
         {Case{25.0, 40000}, {30.0, 33333}, {1000000.0, 1}, {0.000466, 2145922746}}) {
        SCOPED_TRACE(c.rate);
        TempDir dir;
        const std::string path = dir.File("rate.avi");
        {
            Recorder rec;
            ASSERT_EQ(0u, qvavi_SetImageSize(rec.Id(), 1, 16, 16, 0, 0, 0));
            EXPECT_EQ(QV_ERR_AVI_FILE, qvavi_SetFrameRate(rec.Id(), c.rate));
            ASSERT_EQ(0u, qvavi_OpenAVI(rec.Id(), path.c_str()));
        }
        const recorder_test::AviContents file = recorder_test::ReadAvi(path);
        ASSERT_TRUE(file.parsed);
        EXPECT_EQ(c.microSeconds, Le32(file.avih.data()));
    }
}

// A rate whose frame time is not 1 to 2,147,483,647 us is refused, before and
// after the open, and the file keeps the rate it had.
TEST(RecorderApi, FrameRateWithoutAUsableFrameTimeIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (double rate : {nan, infinity, -infinity, 0.0, -0.0, -25.0, -1e-300, 1e300,
                        std::nextafter(1000000.0, infinity), 0.000465, 4.9e-324}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        const std::string path = dir.File("rate.avi");
        {
            Recorder rec;
            ASSERT_EQ(0u, qvavi_SetImageSize(rec.Id(), 1, 16, 16, 0, 0, 0));
            ASSERT_EQ(QV_ERR_AVI_FILE, qvavi_SetFrameRate(rec.Id(), 30.0));
            EXPECT_EQ(QV_ERR_INVALID_VALUE, qvavi_SetFrameRate(rec.Id(), rate));
            ASSERT_EQ(0u, qvavi_OpenAVI(rec.Id(), path.c_str()));
            EXPECT_EQ(QV_ERR_INVALID_VALUE, qvavi_SetFrameRate(rec.Id(), rate));
            ASSERT_EQ(0u, qvavi_CloseAVI(rec.Id()));
        }
        const recorder_test::AviContents file = recorder_test::ReadAvi(path);
        ASSERT_TRUE(file.parsed);
        EXPECT_EQ(33333u, Le32(file.avih.data()));
        EXPECT_EQ(1000u, Le32(file.strh.data() + 20));
        EXPECT_EQ(30000u, Le32(file.strh.data() + 24));
    }
}

// Width and height of a baseline JPEG picture, from its frame header; 0, 0
// without one.
std::pair<uint32_t, uint32_t> JpegSize(const std::vector<uint8_t>& picture) {
    auto Be16 = [](const uint8_t* bytes) { return uint32_t{bytes[0]} << 8 | bytes[1]; };
    for (size_t i = 2; i + 9 <= picture.size();) {
        if (picture[i] != 0xFF) break;
        if (picture[i + 1] == 0xC0) return {Be16(&picture[i + 7]), Be16(&picture[i + 5])};
        i += 2 + Be16(&picture[i + 2]);
    }
    return {0, 0};
}

// Before the first frame is in the file a new size reaches every header that
// states it, so readers decode the pictures; once a frame is in, a change is
// refused and the pictures keep their size.
TEST(RecorderApi, ImageSizeAfterTheOpenKeepsHeadersAndPicturesAlike) {
    TempDir dir;
    const std::string path = dir.File("resized.avi");
    constexpr int kWidth = 320, kHeight = 240, kFrames = 4;
    {
        Recorder rec;
        const uint32_t id = rec.Id();
        ASSERT_EQ(0u, qvavi_SetImageSize(id, QV_COLOUR_BGR24, 640, 480, 0, 0, 0));
        ASSERT_EQ(0u, qvavi_OpenAVI(id, path.c_str()));
        ASSERT_EQ(0u, qvavi_SetImageSize(id, QV_COLOUR_BGR24, kWidth, kHeight, 0, 0, 0));
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_EQ(0u, qvavi_InitEvent(id, event, QV_EVENT_FRAME));
        ASSERT_EQ(0u, qvavi_EnableEvent(id, QV_EVENT_FRAME));
        auto record = [&](int first, int end) {
            ASSERT_EQ(0u, qvavi_StartAVI(id));
            for (int i = first; i < end; ++i) {
                SCOPED_TRACE(i);
                const std::vector<uint8_t> frame = recorder_test::TestPattern(kWidth, kHeight, i);
                ASSERT_EQ(0u, qvavi_AddFrame(id, frame.data()));
                ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, kPatience));
            }
            ASSERT_EQ(0u, qvavi_StopAVI(id));
        };
        record(0, kFrames / 2);
        EXPECT_EQ(QV_ERR_RECORDING, qvavi_SetImageSize(id, 1, 160, 120, 0, 0, 0));
        EXPECT_EQ(QV_ERR_RECORDING, qvavi_SetImageSize(id, 1, kWidth, 120, 0, 0, 0));
        record(kFrames / 2, kFrames);
        EXPECT_EQ(static_cast<uint32_t>(kFrames), rec.Compressed());
        EXPECT_EQ(0u, rec.Lost());
        ASSERT_EQ(0u, qvavi_CloseAVI(id));
        ASSERT_EQ(0u, qvavi_ExitEvent(id, QV_EVENT_FRAME));
        CloseHandle(event);
    }

    const recorder_test::AviContents file = recorder_test::ReadAvi(path);
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(static_cast<uint32_t>(kWidth), Le32(file.avih.data() + 32));
    EXPECT_EQ(static_cast<uint32_t>(kHeight), Le32(file.avih.data() + 36));
    EXPECT_EQ(static_cast<uint32_t>(kWidth), Le16(file.strh.data() + 52));
    EXPECT_EQ(static_cast<uint32_t>(kHeight), Le16(file.strh.data() + 54));
    EXPECT_EQ(static_cast<uint32_t>(kWidth), Le32(file.strf.data() + 4));
    EXPECT_EQ(static_cast<uint32_t>(kHeight), Le32(file.strf.data() + 8));
    EXPECT_EQ(static_cast<uint32_t>(kWidth * kHeight * 3), Le32(file.strf.data() + 20));
    ASSERT_EQ(static_cast<size_t>(kFrames), file.frames.size());
    for (size_t i = 0; i < file.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::make_pair(uint32_t{kWidth}, uint32_t{kHeight}), JpegSize(file.frames[i]));
    }

    if (!recorder_test::HaveProgram("ffprobe") || !recorder_test::HaveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffprobe or ffmpeg not at hand: the file is not checked by them";
    }
    EXPECT_EQ("width=320\nheight=240\nnb_read_frames=4\n",
              Probe(path, "stream=width,height,nb_read_frames"));
    int status = 0;
    const std::string errors =
        recorder_test::RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("", errors);
}

TEST(RecorderApi, FileNames) {
    TempDir dir;
    Recorder rec;
    const uint32_t id = rec.Id();
    const std::string path = dir.File("named.avi");
    ASSERT_EQ(0u, qvavi_OpenAVIW(id, Utf16(path).c_str()));
    EXPECT_EQ(path.size() + 1, qvavi_GetAVIFileNameW(id, nullptr));
    WideText wide(path.size() + 1, '?');
    ASSERT_EQ(0u, qvavi_GetAVIFileNameW(id, wide.data()));
    EXPECT_EQ(Utf16(path) + QVWCHAR{0}, wide);
    std::string narrow(path.size() + 1, '?');
    ASSERT_EQ(0u, qvavi_GetAVIFileName(id, narrow.data()));
    EXPECT_EQ(path + '\0', narrow);
    ASSERT_EQ(0u, qvavi_CloseAVI(id));
    EXPECT_EQ(path.size() + 1, qvavi_GetAVIFileNameW(id, nullptr));  // kept after the close

    // The length query answers the length plus one, whatever that number means elsewhere.
    const std::string longer = recorder_test::LongPath(dir.Path(), 305);
    ASSERT_EQ(0u, qvavi_OpenAVIW(id, Utf16(longer).c_str()));
    EXPECT_EQ(306u, qvavi_GetAVIFileNameW(id, nullptr));
    ASSERT_EQ(0u, qvavi_CloseAVI(id));

    // A file that cannot be created: 302, counters cleared, the name reported.
    const std::string missing = dir.File("missing/x.avi");
    EXPECT_EQ(QV_ERR_NO_MEMORY, qvavi_OpenAVI(id, missing.c_str()));
    EXPECT_EQ(missing.size() + 1, qvavi_GetAVIFileNameW(id, nullptr));
    EXPECT_EQ(0u, rec.Lost());
}

// Names that the recording could keep only cut short are refused; no file is
// made, under the whole name or a cut one.
TEST(RecorderApi, NamesTooLongAreRefused) {
    struct Case {
        bool wide;
        size_t length;
        uint32_t result;
    };
    for (const Case& c : {Case{false, 259, 0},
                          {false, 260, QV_ERR_NO_MEMORY},
                          {true, 515, 0},
                          {true, 516, QV_ERR_NO_MEMORY}}) {
        SCOPED_TRACE((c.wide ? "wide " : "8-bit ") + std::to_string(c.length));
        TempDir dir;
        const std::string path = recorder_test::LongPath(dir.Path(), c.length);
        ASSERT_EQ(c.length, path.size());
        Recorder rec;
        const uint32_t r = c.wide ? qvavi_OpenAVIW(rec.Id(), Utf16(path).c_str())
                                  : qvavi_OpenAVI(rec.Id(), path.c_str());
        EXPECT_EQ(c.result, r);
        qvavi_CloseAVI(rec.Id());
        EXPECT_EQ(c.result == 0, recorder_test::FileExists(path));
        const size_t cut = c.wide ? 515 : 259;
        if (c.result != 0) {
            EXPECT_FALSE(recorder_test::FileExists(path.substr(0, cut)));
        }
    }
}

// Keeps the process in a locale for a test's life. The library converts with
// the same run-time library's locale as the test program (msvcrt.dll on Windows).
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : m_set(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
    bool Set() const { return m_set; }

  private:
    bool m_set;
};

// The caller sizes the 8-bit buffer from the wide length query. A name whose
// 8-bit form takes more bytes (one wide unit may take several in a multibyte
// locale) is answered 304 with an empty string, and nothing is written past
// the buffer.
TEST(RecorderApi, EightBitNameStaysWithinTheWideLengthQuery) {
#if defined(_WIN32)
    // Code page 932, in which a kanji takes two bytes: U+6F22 alone, then six
    // (U+6F22 U+5B57 U+8868 U+8A18 U+540D U+524D).
    ScopedLocale locale(".932");
    const std::string one = "\xE6\xBC\xA2";
    const std::string many =
        "\xE6\xBC\xA2\xE5\xAD\x97\xE8\xA1\xA8\xE8\xA8\x98\xE5\x90\x8D\xE5\x89\x8D";
#else
    // UTF-8, in which U+00E4 takes two bytes: once, then 40 times.
    ScopedLocale locale("C.UTF-8");
    const std::string one = "\xC3\xA4";
    std::string many;
    for (int i = 0; i < 40; ++i) many += one;
#endif
    ASSERT_TRUE(locale.Set());
    struct Case {
        std::string name;
        uint32_t result;
    };
    for (const Case& c : {Case{"plain.avi", 0},
                          {one + ".avi", QV_ERR_INVALID_PARAMETER},
                          {many + ".avi", QV_ERR_INVALID_PARAMETER}}) {
        TempDir dir;
        const std::string path = dir.File(c.name);
        SCOPED_TRACE(path);
        Recorder rec;
        ASSERT_EQ(0u, qvavi_OpenAVIW(rec.Id(), Utf16(path).c_str()));
        const uint32_t length = qvavi_GetAVIFileNameW(rec.Id(), nullptr);
        ASSERT_EQ(Utf16(path).size() + 1, length);
        constexpr size_t kGuard = 64;
        std::string buffer(length + kGuard, '#');
        EXPECT_EQ(c.result, qvavi_GetAVIFileName(rec.Id(), buffer.data()));
        EXPECT_EQ(std::string(kGuard, '#'), buffer.substr(length)) << "written past the buffer";
        EXPECT_EQ(c.result == 0 ? path : std::string(), buffer.substr(0, buffer.find('\0')));
        ASSERT_EQ(0u, qvavi_CloseAVI(rec.Id()));
    }
}

// A byte that has no wide form is refused rather than opened as another name.
// In the C locale every byte converts on Windows (to the character of its
// number), so there the Japanese code page, which has no character 0xFF, shows it.
TEST(RecorderApi, NameThatDoesNotConvertIsRefused) {
#if defined(_WIN32)
    ScopedLocale locale(".932");
    ASSERT_TRUE(locale.Set());
#endif
    TempDir dir;
    Recorder rec;
    const std::string path = dir.File("bad\xFF.avi");
    EXPECT_EQ(QV_ERR_NO_MEMORY, qvavi_OpenAVI(rec.Id(), path.c_str()));
    EXPECT_EQ(0u, qvavi_GetAVIFileNameW(rec.Id(), nullptr));
    EXPECT_TRUE(recorder_test::FolderIsEmpty(dir.Path()));
}

// The working folder of a test, given back at its end.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& path) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }

  private:
    std::filesystem::path m_previous;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each spelling of a name, with a file of bytes beside it: only a name whose
// last part is empty or '.' is refused, as a folder is, and it neither creates
// nor truncates anything; the others open the file they name and no other.
TEST(RecorderApi, NamesAreOpenedAsTheySpellOrRefusedAsFolders) {
    enum Opener { kNarrow, kWide, kRaw };
    struct Case {
        const char* name;  // below the test's folder, which is the working folder too
        bool absolute;
        const char* created;  // the file made, or null when the name is refused
    };
    const Case cases[] = {
        {"keep.txt/", true, nullptr},
        {"newdir/", true, nullptr},
        {"sub/keep.txt/", false, nullptr},
#if !defined(_WIN32)
        // Windows' own path rules take a closing '.' away: there the name is
        // the file's.
        {"keep.txt/.", true, nullptr},
        {"keep.txt/.", false, nullptr},
#endif
        {"/rec.avi", true, "rec.avi"},
        {"sub//rec.avi", true, "sub/rec.avi"},
        {"./rec.avi", true, "rec.avi"},
        {"sub/./rec.avi", true, "sub/rec.avi"},
        {"sub/../rec.avi", true, "rec.avi"},
        {"rec.avi", false, "rec.avi"},
        {"./sub/../sub//rec.avi", false, "sub/rec.avi"},
    };
    const std::string kept = "kept bytes\n";
    for (Opener opener : {kNarrow, kWide, kRaw}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (c.absolute ? " absolute" : " relative") +
                         " opener " + std::to_string(opener));
            TempDir dir;
            WorkingFolder here(dir.Path());
            std::filesystem::create_directory(dir.File("sub"));
            for (const std::string& keep : {dir.File("keep.txt"), dir.File("sub/keep.txt")}) {
                std::FILE* f = std::fopen(keep.c_str(), "wb");
                ASSERT_NE(nullptr, f);
                std::fputs(kept.c_str(), f);
                std::fclose(f);
            }
            const std::vector<std::string> before = FolderEntries(dir.Path());
            const std::string name = c.absolute ? dir.Path() + "/" + c.name : c.name;
            uint32_t r;
            if (opener == kRaw) {
                uint32_t file = 0;
                ASSERT_EQ(0u, qvraw_InitFile(&file, 1));
                ASSERT_EQ(0u, qvraw_SetImageInfo(file, 4, 4, 8));
                r = qvraw_OpenFile(file, name.c_str());
                EXPECT_EQ(0u, qvraw_ExitFile(file));
            } else {
                Recorder rec;
                ASSERT_EQ(0u, qvavi_SetImageSize(rec.Id(), 1, 16, 16, 0, 0, 0));
                r = opener == kWide ? qvavi_OpenAVIW(rec.Id(), Utf16(name).c_str())
                                    : qvavi_OpenAVI(rec.Id(), name.c_str());
                EXPECT_EQ(0u, qvavi_CloseAVI(rec.Id()));
            }
            const uint32_t refused = opener == kRaw ? 325u : QV_ERR_NO_MEMORY;
            EXPECT_EQ(c.created == nullptr ? refused : 0u, r);
            for (const char* keep : {"keep.txt", "sub/keep.txt"}) {
                const std::vector<uint8_t> bytes = recorder_test::ReadFileBytes(dir.File(keep));
                EXPECT_EQ(kept, std::string(bytes.begin(), bytes.end())) << keep;
            }
            std::vector<std::string> expected = before;
            if (c.created != nullptr) {
                expected.push_back(c.created);
                std::sort(expected.begin(), expected.end());
                EXPECT_LT(0u, recorder_test::ReadFileBytes(dir.File(c.created)).size());
            }
            EXPECT_EQ(expected, FolderEntries(dir.Path()));
        }
    }
}

}  // namespace
