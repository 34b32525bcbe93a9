// One file, one writer: while the library holds a file open, in either
// family, no open for writing under any of the file's names may truncate it.
// The holder goes on writing and its file stays whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "oxel_events.h"
#include "qvavi.h"
#include "qvraw.h"
#include "temp_dir.h"

namespace {

using oxel::test::TempDir;

constexpr uint32_t kCamera = 1;  // one of the simulated cameras
constexpr DWORD kPatience = 20000;
constexpr uint32_t kSide = 16;
constexpr uint32_t kFrameBytes = kSide * kSide;  // the raw files' 8-bit frames

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// The temporary folders hold ASCII names only, so each byte is one unit.
std::basic_string<QVWCHAR> Widen(const std::string& path) {
    return std::basic_string<QVWCHAR>(path.begin(), path.end());
}

// A recorder with a file of its own, fed small frames.
class Recording {
  public:
    Recording() {
        EXPECT_EQ(QV_SUCCESS, qvavi_InitAVI(&id_, kCamera));
        EXPECT_EQ(QV_SUCCESS, qvavi_SetImageSize(id_, QV_COLOUR_BGR24, kSide, kSide, 0, 0, 0));
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    ~Recording() {
        qvavi_ExitAVI(id_);
        CloseHandle(event_);
    }
    uint32_t Open(const std::string& path) { return qvavi_OpenAVIW(id_, Widen(path).c_str()); }
    void Start() {
        ASSERT_EQ(QV_SUCCESS, qvavi_InitEvent(id_, event_, QV_EVENT_FRAME));
        ASSERT_EQ(QV_SUCCESS, qvavi_EnableEvent(id_, QV_EVENT_FRAME));
        ASSERT_EQ(QV_SUCCESS, qvavi_StartAVI(id_));
    }
    void Add(uint32_t frames) {
        std::vector<uint8_t> frame(kSide * kSide * 3, 0x80);
        for (uint32_t i = 0; i < frames; ++i) {
            frame[i % frame.size()] = static_cast<uint8_t>(i);
            ASSERT_EQ(QV_SUCCESS, qvavi_AddFrame(id_, frame.data()));
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event_, kPatience));
        }
    }
    void Close() {
        EXPECT_EQ(QV_SUCCESS, qvavi_StopAVI(id_));
        EXPECT_EQ(QV_SUCCESS, qvavi_CloseAVI(id_));
    }

  private:
    uint32_t id_ = 0;
    HANDLE event_ = nullptr;
};

// A raw file object, for writing or for reading.
class RawFile {
  public:
    explicit RawFile(bool writing) {
        EXPECT_EQ(QV_SUCCESS, qvraw_InitFile(&id_, writing ? QVRAW_FLAG_WRITE : 0));
        if (writing) {
            EXPECT_EQ(QV_SUCCESS, qvraw_SetImageInfo(id_, kSide, kSide, 8));
        }
    }
    ~RawFile() { qvraw_ExitFile(id_); }
    uint32_t Open(const std::string& path) { return qvraw_OpenFile(id_, path.c_str()); }
    void Add(uint32_t frames) {
        std::vector<uint8_t> frame(kFrameBytes);
        for (uint32_t i = 0; i < frames; ++i, ++added_) {
            frame.assign(kFrameBytes, static_cast<uint8_t>(added_ + 1));
            ASSERT_EQ(QV_SUCCESS, qvraw_AddFrame(id_, frame.data(), added_));
        }
    }
    // The frames read from the start: each must carry its number.
    uint32_t CountFrames() {
        std::vector<uint8_t> frame(kFrameBytes);
        uint64_t tag = 0;
        uint32_t n = 0;
        while (qvraw_GetFrame(id_, frame.data(), &tag) == QV_SUCCESS) {
            EXPECT_EQ(n, tag);
            EXPECT_EQ(std::vector<uint8_t>(kFrameBytes, static_cast<uint8_t>(n + 1)), frame);
            ++n;
        }
        return n;
    }
    void Close() { EXPECT_EQ(QV_SUCCESS, qvraw_CloseFile(id_)); }

  private:
    uint32_t id_ = 0;
    uint32_t added_ = 0;
};

// A whole recording: the RIFF size covers the file, and the main header
// counts every frame.
void ExpectWholeRecording(const std::string& path, uint32_t frames) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 56u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    EXPECT_EQ(bytes.size(), Le32(bytes, 4) + 8u);
    EXPECT_EQ(frames, Le32(bytes, 48));  // avih: dwTotalFrames
}

void ExpectWholeRawFile(const std::string& path, uint32_t frames) {
    RawFile reader(false);
    ASSERT_EQ(QV_SUCCESS, reader.Open(path));
    EXPECT_EQ(frames, reader.CountFrames());
}

// The first holder of a file: it writes before and after the refused open,
// then closes, so that its file shows whether anything was lost.
struct Holder {
    const char* name;
    std::function<void(const std::string& path, const std::function<void()>& meanwhile)> hold;
};

void HoldRecording(const std::string& path, const std::function<void()>& meanwhile) {
    Recording recording;
    ASSERT_EQ(QV_SUCCESS, recording.Open(path));
    recording.Start();
    recording.Add(3);
    meanwhile();
    recording.Add(2);
    recording.Close();
    ExpectWholeRecording(path, 5);
}

void HoldRawWriter(const std::string& path, const std::function<void()>& meanwhile) {
    RawFile writer(true);
    ASSERT_EQ(QV_SUCCESS, writer.Open(path));
    writer.Add(2);
    meanwhile();
    writer.Add(1);
    writer.Close();
    ExpectWholeRawFile(path, 3);
}

void HoldRawReader(const std::string& path, const std::function<void()>& meanwhile) {
    {
        RawFile writer(true);
        ASSERT_EQ(QV_SUCCESS, writer.Open(path));
        writer.Add(2);
    }
    RawFile reader(false);
    ASSERT_EQ(QV_SUCCESS, reader.Open(path));
    meanwhile();
    EXPECT_EQ(2u, reader.CountFrames());
}

// The second opener: its open for writing under another name, and the
// answer that refuses it.
struct Opener {
    const char* name;
    uint32_t refused;
    std::function<uint32_t(const std::string& path)> open;
};

uint32_t OpenRecording(const std::string& path) { return Recording().Open(path); }
uint32_t OpenRawWriter(const std::string& path) { return RawFile(true).Open(path); }

// Another name of the file at path, made once the file exists.
struct Spelling {
    const char* name;
    std::function<std::string(const std::string& path)> make;
};

std::vector<Spelling> Spellings() {
    std::vector<Spelling> spellings = {{"the same name", [](const std::string& p) { return p; }}};
    spellings.push_back({"a hard link", [](const std::string& p) {
                             const std::string link = p + ".hard";
                             std::filesystem::create_hard_link(p, link);
                             return link;
                         }});
#if defined(_WIN32)
    // The system's own form of the name, with '\' alone.
    auto native = [](const std::string& p) {
        return std::filesystem::absolute(std::filesystem::path(p)).make_preferred().string();
    };
    spellings.push_back({"another case", [native](std::string p) {
                             p = native(p);
                             for (char& c : p) c = static_cast<char>(std::toupper(c));
                             return p;
                         }});
    spellings.push_back(
        {"\\\\?\\ and the name", [native](const std::string& p) { return "\\\\?\\" + native(p); }});
    spellings.push_back(
        {"\\\\.\\ and the name", [native](const std::string& p) { return "\\\\.\\" + native(p); }});
    spellings.push_back({"the short name", [native](const std::string& p) {
                             char shortName[MAX_PATH] = {};
                             const DWORD n =
                                 GetShortPathNameA(native(p).c_str(), shortName, MAX_PATH);
                             return n > 0 && n < MAX_PATH ? std::string(shortName) : native(p);
                         }});
#else
    spellings.push_back({"a symbolic link", [](const std::string& p) {
                             const std::string link = p + ".link";
                             std::filesystem::create_symlink(p, link);
                             return link;
                         }});
#endif
    return spellings;
}

TEST(OneWriter, NoSecondWriterUnderAnyNameTruncatesAnOpenFile) {
    const Holder recording{"a recording", HoldRecording};
    const Holder rawWriter{"a raw writer", HoldRawWriter};
    const Holder rawReader{"a raw reader", HoldRawReader};
    const Opener recorder{"a recorder", QV_ERR_NO_MEMORY, OpenRecording};
    const Opener rawOpener{"a raw writer", QV_ERR_FILE_NOT_OPEN, OpenRawWriter};
    struct Pair {
        const Opener& second;
        const Holder& first;
    };
    for (const Spelling& spelling : Spellings()) {
        for (const Pair& pair : {Pair{recorder, recording},
                                 {rawOpener, rawWriter},
                                 {rawOpener, rawReader},
                                 {rawOpener, recording},
                                 {recorder, rawWriter}}) {
            SCOPED_TRACE(std::string(pair.second.name) + " over " + pair.first.name + " by " +
                         spelling.name);
            TempDir dir;
            // A long name, so that the volume makes a short one for it.
            const std::string path = dir.File("held file with a long name.dat");
            std::string other;
            pair.first.hold(path, [&] {
                other = spelling.make(path);
                const std::vector<uint8_t> before = ReadBytes(path);
                ASSERT_FALSE(before.empty());
                EXPECT_EQ(pair.second.refused, pair.second.open(other));
                EXPECT_EQ(before, ReadBytes(path));
            });
            // Closed, the file takes a writer again under the same name.
            EXPECT_EQ(QV_SUCCESS, pair.second.open(other));
        }
    }
}

TEST(OneWriter, ReadersShareAFileWithItsWriter) {
    TempDir dir;
    const std::string path = dir.File("shared.raw");
    RawFile writer(true);
    ASSERT_EQ(QV_SUCCESS, writer.Open(path));
    writer.Add(2);
    RawFile first(false), second(false);
    EXPECT_EQ(QV_SUCCESS, first.Open(path));
    EXPECT_EQ(QV_SUCCESS, second.Open(path));
    EXPECT_EQ(2u, first.CountFrames());
    EXPECT_EQ(2u, second.CountFrames());
}

}  // namespace
