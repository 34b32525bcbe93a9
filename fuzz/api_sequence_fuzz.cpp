// Decodes its input into a sequence of the 31 exported calls, made as one
// application thread makes them: ids valid, stale, 0 and out of range, null
// pointers, sizes and positions at and beyond their limits, odd frame rates,
// frames after stop, close and exit, events closed while enabled, and names of
// every kind. Each answer must be one the call may give; files beside the ones
// a handle writes must not change, and nothing may appear outside the scratch
// folder. Any other answer aborts, as a crash or a sanitizer report does.
//
// A one-shot slow encode keeps a worker busy past its stop's 1000 ms, so calls
// that change what the worker reads must be seen to wait for it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "oxel_events.h"
#include "platform/dialogs.h"
#include "platform/jpeg_encoder.h"
#include "platform/wide.h"
#include "qvavi.h"
#include "qverrors.h"
#include "qvraw.h"
#include "rawfile/raw_records.h"
#include "recorder/recorder_table.h"

namespace fs = std::filesystem;

namespace {

// Each input byte taken as an opcode leads to CallRecorder, CallRaw or CallOther, which draw their
// arguments from the same Input and make one call. State holds a small model of each handle; the
// model decides which answers are allowed and how large a frame buffer must be, and is updated
// from the answer. CheckFiles runs after every call, and Finish exits what is still live and
// resets the state, so that one input does not lead into the next. Initialise must have run first,
// since it creates the scratch folder, sets g_state and installs the dialog and encoder hooks.
constexpr uint32_t kCamera = 1;
// Largest frame handed to a call, 1 MiB. Sizes above it are either shrunk beforehand or lead to a
// call without a frame.
constexpr size_t kMaxFrameBytes = 1 << 20;
constexpr int kMaxCalls = 200;
const std::string kKept = "kept bytes\n";

// Aborts rather than exits, so that the fuzzer records the input as a crash.
void Fail(const char* what, uint32_t answer) {
    std::fprintf(stderr, "api_sequence_fuzz: %s answered %u\n", what, answer);
    std::abort();
}

void Expect(const char* what, uint32_t answer, std::initializer_list<uint32_t> allowed) {
    if (std::find(allowed.begin(), allowed.end(), answer) == allowed.end()) Fail(what, answer);
}

// Reads past the end give 0 instead of failing, so a call whose arguments are cut off still runs,
// with zeros for the rest.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        // The least significant byte comes first: 01 02 00 00 gives 0x0201.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    template <class T>
    T Pick(std::initializer_list<T> values) {
        const uint8_t b = U8();
        // A byte below the list's size is an index, 0xFF takes the next four bytes as the value,
        // and any other byte is itself the value. With the seven modes of qvavi_SetImageSize, 3
        // gives 11, 9 gives 9, and FF 05 00 00 00 gives 5.
        if (b >= values.size()) return static_cast<T>(b == 0xFF ? U32() : b);
        return values.begin()[b];
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// What the target knows of one recorder, as the application would.
struct RecorderModel {
    bool live = false;
    bool recording = false;
    // Mode -1 stands for no mode stored yet, for which FrameBytes answers 0.
    int32_t width = 0, height = 0, padding = 0, posX = 0, posY = 0, mode = -1;
    bool fileOpen = false;
};

struct RawModel {
    bool live = false;
    bool writer = false;
    bool open = false;
    uint32_t width = 0, height = 0, bits = 0;  // set values of a writer
    bool infoSet = false;
    // UINT64_MAX means that the size is not known; it exceeds kMaxFrameBytes, so no buffer is made
    // from it.
    uint64_t frameBytes = UINT64_MAX;  // of the open file, fixed when it was opened
    std::string path;
};

struct State {
    fs::path root, scratch, startFolder;
    std::vector<std::string> startEntries;
    // One element more than there are slots, because ids start at 1 and element 0 stays unused.
    RecorderModel recorders[RecorderTable::kSlots + 1];  // by id
    // The ids most recently handed out, by slot. A recorder whose id is overwritten here stays
    // live in the model and is exited by Finish.
    uint32_t ids[3] = {};
    // Until a recorder has been exited, the stale choice of PickId yields this value.
    uint32_t lastExited = 48;
    std::map<uint32_t, RawModel> raws;
    uint32_t rawIds[3] = {};
    uint32_t lastRawExited = 0;
    HANDLE events[2] = {};
    std::vector<uint8_t> frame;
    std::map<std::string, std::vector<uint8_t>> closedFiles;
    bool dialogCancels = true;
};

// Lets the exit handler and the dialog hook, which capture nothing, reach the state.
State* g_state = nullptr;

// The one-shot slow encode: armed with the frame buffer of one recorder; while
// it runs, g_busySource names that buffer.
std::atomic<const uint8_t*> g_slowSource{nullptr};
// Set by the thread that encodes and read by the one that makes the calls, hence atomic.
std::atomic<const uint8_t*> g_busySource{nullptr};

// A file that can't be opened reads as empty, so a deleted keep.txt fails the comparison in
// CheckFiles just as a changed one does.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

void WriteKept(const fs::path& path) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fputs(kKept.c_str(), f);
    std::fclose(f);
}

// Sorted because directory iteration has no specified order, and the lists are compared element by
// element.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files beside the ones a handle writes keep their bytes; nothing appears
// outside the scratch folder.
void CheckFiles(const State& s) {
    for (const char* name : {"keep.txt", "sub/keep.txt"}) {
        const std::vector<uint8_t> bytes = ReadAll(s.scratch / name);
        if (std::string(bytes.begin(), bytes.end()) != kKept) {
            std::fprintf(stderr, "api_sequence_fuzz: %s changed\n", name);
            std::abort();
        }
    }
    // The root may hold nothing but the scratch folder "s", so a name that climbs one level out of
    // it shows up here. The start folder is compared by its entry names.
    if (Entries(s.root) != std::vector<std::string>{"s"} ||
        Entries(s.startFolder) != s.startEntries) {
        std::fprintf(stderr, "api_sequence_fuzz: a file appeared outside the scratch folder\n");
        std::abort();
    }
}

// Removal errors are ignored, but WriteKept aborts if the two kept files can't be written again,
// since CheckFiles depends on them.
void ResetScratch(State& s) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(s.scratch))
        fs::remove_all(entry.path(), ignored);
    fs::create_directory(s.scratch / "sub");
    WriteKept(s.scratch / "keep.txt");
    WriteKept(s.scratch / "sub/keep.txt");
}

void Initialise() {
    // Static, so it outlives every input. The exit handler below is registered after its
    // construction and therefore runs before its destructor, while root is still usable.
    static State state;
    g_state = &state;
    // A folder nobody else holds: creating it fails when it exists.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && state.root.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() /
            ("api_sequence_fuzz_" + std::to_string(random() % 1000000000000ull));
        // create_directory returns false for a folder that already exists, in which case another
        // random name is tried, up to 100 times.
        if (fs::create_directory(candidate)) state.root = candidate;
    }
    if (state.root.empty()) std::abort();
    state.scratch = state.root / "s";
    fs::create_directory(state.scratch);
    state.startFolder = fs::current_path();
    // Taken before any exported call is made, as the reference for CheckFiles.
    state.startEntries = Entries(state.startFolder);
    ResetScratch(state);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_state->root, ignored);
    });
    oxel::platform::SetSaveDialogForTesting([](OPENFILENAMEW* dialog) -> BOOL {
        if (g_state->dialogCancels) return FALSE;
        const WCHAR chosen[] = OXEL_WIDE("dialog.avi");
        // The count includes the terminating zero, which the copied name needs.
        std::copy(chosen, chosen + sizeof chosen / sizeof chosen[0], dialog->lpstrFile);
        return TRUE;
    });
    oxel::platform::SetJpegEncodeHookForTesting([](const oxel::platform::JpegProperties& p) {
        const uint8_t* source = p.source;
        // While nothing is armed g_slowSource is null, so a null source has to be turned away
        // first or it would match. The exchange disarms in the same step, so one arming slows a
        // single encode even if several workers arrive together.
        if (source == nullptr || !g_slowSource.compare_exchange_strong(source, nullptr)) return;
        g_busySource = p.source;
        // Longer than the 1000 ms a stop waits, so the worker can still be encoding when the stop
        // has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        g_busySource = nullptr;
    });
}

// ------------------------------------------------------------------ names

std::string Name(Input& in, const State& s) {
    const std::string dir = s.scratch.string();
    // Values 0 to 18 choose a fixed name; 19 takes one more byte and gives g0.avi to g3.avi, few
    // enough that handles often meet on the same file.
    switch (in.U8() % 20) {
        case 0:
            return "a.avi";
        case 1:
            return dir + "/b.avi";
        case 2:
            // A trailing separator after an existing regular file: whatever the call answers,
            // keep.txt has to keep its bytes.
            return dir + "/keep.txt/";
        case 3:
#if defined(_WIN32)
            // Windows' own path rules take a closing '.' away: there the name
            // is the file's, and the closing separator of its own kind stands.
            return "keep.txt\\";
#else
            return "keep.txt/.";
#endif
        case 4:
            return dir + "/newdir/";
        case 5:
            return dir + "//sub//c.avi";
        case 6:
            return "./sub/./d.avi";
        case 7:
            // Climbs out of sub again and so names e.avi in the scratch folder itself.
            return "sub/../e.avi";
        case 8:
            return "";
        case 9:
            return dir + "/sub";
        case 10:
            return "missing/f.avi";
        case 11:
            // 304 characters in one path component, above the usual limit of 255.
            return std::string(300, 'l') + ".avi";
        case 12:
            // 251 characters fit the usual limit of 255 for a component, and a four-character
            // extension added to them would just reach it.
            return "sub/" + std::string(251, 'n');
        case 13:
            // The byte 0xFF occurs in no valid UTF-8 text, so this name can't be converted cleanly
            // to UTF-16.
            return "bad\xFF.avi";
        case 14:
            return "sub/keep.txt/";
        case 15:
            return "raw.raw";
        case 16:
            return dir + "/";
        case 17:
            return ".";
        case 18:
            return "dialog.avi";
        default:
            return "g" + std::to_string(in.U8() % 4) + ".avi";
    }
}

// ------------------------------------------------------------------- ids

// A known id, a stale one, 0, out of range or any byte.
uint32_t PickId(Input& in, const uint32_t (&known)[3], uint32_t stale) {
    // Three of eight remainders give a remembered id, which is 0 while its slot is unfilled. Byte
    // 12 has remainder 4 and gives the stale id; remainder 7 takes the next byte as the id.
    const uint8_t b = in.U8();
    switch (b % 8) {
        case 0:
        case 1:
        case 2:
            return known[b % 8];
        case 3:
            return 0;
        case 4:
            return stale;
        case 5:
            return 49;
        case 6:
            return 0xFFFFFFFFu;
        default:
            return in.U8();
    }
}

uint32_t RecorderId(Input& in, const State& s) { return PickId(in, s.ids, s.lastExited); }

// An id that names nothing is answered with 306 alone.
void ExpectFor(bool valid, const char* what, uint32_t answer,
               std::initializer_list<uint32_t> allowed) {
    if (!valid) {
        if (answer != QV_ERR_INVALID_ID) Fail(what, answer);
        return;
    }
    Expect(what, answer, allowed);
}

RecorderModel* Live(State& s, uint32_t id) {
    // The subtraction is unsigned, so id 0 wraps to 0xFFFFFFFF and one comparison rejects both 0
    // and ids above kSlots before the array is indexed.
    if (id - 1 >= RecorderTable::kSlots || !s.recorders[id].live) return nullptr;
    return &s.recorders[id];
}

// The bytes a frame of the recorder's window takes, or 0 when nothing is copied.
uint64_t FrameBytes(const RecorderModel& r) {
    if (r.width == 0 || r.height == 0) return 0;
    // An unset or unlisted mode counts as nothing copied, the same as a side of 0.
    if (r.mode != 0 && r.mode != 1 && r.mode != 6 && r.mode != 11) return 0;
    // Bytes per pixel: 4 for mode 0, 3 for mode 1, and 1 for modes 6 and 11.
    const double b = r.mode == 0 ? 4 : r.mode == 1 ? 3 : 1;
    const double line = static_cast<double>(r.width) + r.padding;
    // Counts full lines down to the window's last row and, in that row, only up to the window's
    // right edge. Mode 1 with a 16 x 16 window at (1, 8) and padding 8 gives 3 * (24 * 23 + 1 +
    // 16) = 1707. Doubles are used because positions near INT32_MAX would overflow 32-bit sums.
    const double bytes =
        b * (line * (static_cast<double>(r.posY) + r.height - 1) + r.posX + r.width);
    // Compared before the cast, since converting a double too large for uint64_t is undefined.
    return bytes > static_cast<double>(kMaxFrameBytes) ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

// Bytes of a packed picture, in floating point: the sides' product may
// exceed 64 bits.
double PictureBytes(int64_t w, int64_t h) {
    return 3.0 * static_cast<double>(w) * static_cast<double>(h);
}

bool BufferFits(int64_t w, int64_t h) {
    // The limit is INT32_MAX bytes at 3 bytes a pixel. A 16 x 44739242 picture takes 2147483616
    // bytes and fits; one row more makes 2147483664 and does not. A side of 0 means not set yet
    // and passes.
    return w == 0 || h == 0 || PictureBytes(w, h) <= 2147483647.0;
}

// What qvavi_SetImageSize stores, step by step until the first refusal.
void ModelImageSize(RecorderModel& r, int32_t mode, int32_t w, int32_t h, int32_t x, int32_t y,
                    int32_t pad) {
    // Values taken before a refusal stay stored. With width 32 and height 15 the width becomes 32
    // while the height, padding, position and mode keep their old values.
    if (w < 16 || w % 8 != 0 || r.recording) return;
    r.width = w;
    // The width is already stored at this point, so it survives when it does not fit the old
    // height.
    if (r.height != 0 && !BufferFits(r.width, r.height)) return;
    if (r.recording || h < 16) return;
    r.height = h;
    if (!BufferFits(r.width, r.height)) return;
    if (pad < 0) return;
    r.padding = pad;
    if (x < 0) return;
    r.posX = x;
    if (y < 0) return;
    r.posY = y;
    // An unlisted mode leaves the previous one in force, although everything before it has been
    // stored.
    if (mode == 0 || mode == 1 || mode == 6 || mode == 11) r.mode = mode;
}

const uint8_t* FrameBufferOf(uint32_t id) {
    COxelAvi* recorder = RecorderTable::Find(id);
    // The address is used only for comparison and for arming the slow encode; nothing is read
    // through it here.
    return recorder != nullptr ? recorder->FrameBuffer() : nullptr;
}

// A worker still busy after its stop must have ended once a call on its
// recorder that changes what it reads returns; before is the recorder's frame
// buffer when the call began, which no other recorder's worker can be using.
void CheckWorkerWaitedFor(const uint8_t* before, const char* what) {
    // Works on the address taken before the call, because the call may have released or replaced
    // the buffer. Null means there was no buffer a worker could be encoding from.
    if (before != nullptr && g_busySource.load() == before) {
        std::fprintf(stderr, "api_sequence_fuzz: %s returned while the worker still encoded\n",
                     what);
        std::abort();
    }
}

// Remembered only while no other handle has a file open, since names of
// different spellings may name one file.
void RememberClosedFile(State& s, const std::string& path) {
    if (path.empty()) return;
    for (uint32_t id = 1; id <= RecorderTable::kSlots; ++id)
        if (s.recorders[id].live && s.recorders[id].fileOpen) return;
    for (const auto& [id, f] : s.raws)
        if (f.live && f.open) return;
    const fs::path full = fs::path(path).is_absolute() ? fs::path(path) : s.scratch / path;
    std::error_code error;
    if (fs::is_regular_file(full, error))
        s.closedFiles[full.lexically_normal().string()] = ReadAll(full);
}

std::string RecorderFileName(uint32_t id) {
    COxelAvi* recorder = RecorderTable::Find(id);
    if (recorder == nullptr) return std::string();
    std::string narrow;
    // The recorder is asked for the name, since the one given to the open call may be null or
    // differ from the one in use.
    oxel::platform::Utf16ToUtf8(recorder->FileName().data(), recorder->FileName().size(), narrow);
    return narrow;
}

// ------------------------------------------------------------ the calls

void CallRecorder(Input& in, State& s, uint8_t op) {
    // qvavi_InitAVI takes no id, so no byte is spent on one.
    const uint32_t id = op == 0 ? 0 : RecorderId(in, s);
    RecorderModel* r = Live(s, id);
    const bool valid = r != nullptr;
    // Must be read before the call: after an exit the id no longer leads to this recorder.
    const uint8_t* before = FrameBufferOf(id);
    // Holds valid by value, so the answer is judged by the state before the call even if the model
    // changes later in the case.
    auto expect = [valid](const char* what, uint32_t answer,
                          std::initializer_list<uint32_t> allowed) {
        ExpectFor(valid, what, answer, allowed);
    };
    switch (op) {
        case 0: {  // qvavi_InitAVI
            // One byte carries three choices: bit 0x10 an arbitrary camera handle, bit 0x20 a null
            // pointer for the id, and the remainder by 3 the slot in ids. 0x04 means camera 1, a
            // real pointer and slot 1.
            const uint8_t b = in.U8();
            const uint32_t camera = (b & 0x10) ? in.U32() : kCamera;
            uint32_t newId = 0xDEAD;
            const uint32_t answer = qvavi_InitAVI((b & 0x20) ? nullptr : &newId, camera);
            Expect("qvavi_InitAVI", answer, {0, 302, 304, 305, 320});
            if (answer == 0) {
                // The id given out must lie in 1 to kSlots and must not belong to a recorder that
                // is still live. The check comes first because newId indexes the array right after
                // it.
                if (newId - 1 >= RecorderTable::kSlots || s.recorders[newId].live)
                    Fail("qvavi_InitAVI id", newId);
                s.recorders[newId] = RecorderModel{};
                s.recorders[newId].live = true;
                s.ids[b % 3] = newId;
            }
            break;
        }
        case 1: {
            const std::string name = valid && r->fileOpen ? RecorderFileName(id) : std::string();
            const uint32_t answer = qvavi_ExitAVI(id);
            expect("qvavi_ExitAVI", answer, {0});
            if (valid) {
                CheckWorkerWaitedFor(before, "qvavi_ExitAVI");
                RememberClosedFile(s, name);
                *r = RecorderModel{};
                s.lastExited = id;
            }
            break;
        }
        case 2:
        case 19: {  // qvavi_OpenAVI, qvavi_OpenAVIW
            const bool wide = op == 19;
            const uint8_t how = in.U8();
            const std::string name = Name(in, s);
            s.closedFiles.clear();
            uint32_t answer;
            if (wide) {
                oxel::platform::WideString w;
                oxel::platform::Utf8ToUtf16(name.data(), name.size(), w);
                // A high surrogate with no partner is invalid UTF-16, and the conversion above
                // would not produce one by itself.
                if (how % 5 == 1) w.push_back(static_cast<WCHAR>(0xD800));  // a lone surrogate
                answer = qvavi_OpenAVIW(id, how % 5 == 0 ? nullptr : w.c_str());
            } else {
                answer = qvavi_OpenAVI(id, how % 5 == 0 ? nullptr : name.c_str());
            }
            expect(wide ? "qvavi_OpenAVIW" : "qvavi_OpenAVI", answer, {0, 301, 302, 303, 309});
            if (valid) {
                // Answer 303 is modelled as leaving a file open, the same as success.
                if (answer == 0 || answer == 303) r->fileOpen = true;
                // What an open attaches, it attaches only once the worker has ended.
                if (answer == 0 || answer == 303) CheckWorkerWaitedFor(before, "an open");
            }
            break;
        }
        case 3: {
            const uint32_t answer = qvavi_StartAVI(id);
            expect("qvavi_StartAVI", answer, {0, 301, 309});
            // A refused start changes nothing in the model, and it isn't required to have waited
            // for the worker.
            if (valid && answer == 0) {
                CheckWorkerWaitedFor(before, "qvavi_StartAVI");
                r->recording = true;
            }
            break;
        }
        case 4: {
            const uint32_t answer = qvavi_StopAVI(id);
            expect("qvavi_StopAVI", answer, {0, 310});
            // Recording counts as ended even when the answer is 310. The wait is not checked here,
            // because a stop may return while the slow encode is still running.
            if (valid) r->recording = false;
            break;
        }
        case 5: {  // qvavi_AddFrame, with a frame that holds the window, or none
            const uint8_t how = in.U8();
            const void* frame = nullptr;
            if (valid && how % 4 != 0) {
                const uint64_t bytes = FrameBytes(*r);
                if (bytes != UINT64_MAX) {
                    // The extra byte keeps the vector non-empty when the window takes 0 bytes, so
                    // data() is not null and the call isn't mistaken for one without a frame.
                    s.frame.assign(static_cast<size_t>(bytes) + 1, static_cast<uint8_t>(how));
                    frame = s.frame.data();
                }
            } else if (!valid && how % 4 != 0) {
                // An id that names nothing must be refused whatever the buffer holds, so a small
                // one is enough.
                s.frame.assign(16, 0);
                frame = s.frame.data();
            }
            expect("qvavi_AddFrame", qvavi_AddFrame(id, frame), {0, 307, 317});
            break;
        }
        case 6: {
            const double rates[] = {25.0,   0.0,      -0.0,      std::nan(""), -1.0, 1e300,
                                    1e-300, HUGE_VAL, -HUGE_VAL, 1000001.0,    30.0, 4.9e-324};
            const uint8_t b = in.U8();
            double rate = rates[b % 12];
            // From 0xF0 on, eight further input bytes become the bit pattern of the rate, which
            // reaches NaNs, infinities and subnormals outside the table.
            if (b >= 0xF0) {
                const uint64_t bits = (static_cast<uint64_t>(in.U32()) << 32) | in.U32();
                std::memcpy(&rate, &bits, sizeof rate);
            }
            expect("qvavi_SetFrameRate", qvavi_SetFrameRate(id, rate), {0, 301, 314});
            break;
        }
        case 7: {
            const int32_t q = in.Pick<int32_t>({75, 0, 1, 100, 101, -1, INT32_MIN, INT32_MAX});
            expect("qvavi_SetImageQuality", qvavi_SetImageQuality(id, q), {0, 314});
            break;
        }
        case 8: {
            float kilobytes;
            expect("qvavi_GetAVISize", qvavi_GetAVISize(id, (in.U8() & 1) ? nullptr : &kilobytes),
                   {0, 304});
            break;
        }
        case 9: {  // qvavi_GetAVIFileName, into a buffer sized from the length query
            const bool null = in.U8() & 1;
            // With a null buffer the call returns the length, terminator included, in 16-bit
            // units.
            const uint32_t length = valid ? qvavi_GetAVIFileNameW(id, nullptr) : 0;
            // Exactly that: a name whose 8-bit form is longer is refused.
            std::vector<char> buffer(length == 0 ? 1 : length);
            expect("qvavi_GetAVIFileName", qvavi_GetAVIFileName(id, null ? nullptr : buffer.data()),
                   {0, 304});
            break;
        }
        case 10: {  // qvavi_SetImageSize
            const int32_t mode = in.Pick<int32_t>({1, 0, 6, 11, 2, -1, 4});
            int32_t w = in.Pick<int32_t>(
                {16, 24, 32, 64, 8, 20, -16, 0, 2147483640, INT32_MAX, 65536, 715827880});
            int32_t h =
                in.Pick<int32_t>({16, 17, 32, 15, INT32_MAX, 44739243, 10923, -1, 0, 2147483640});
            const int32_t x = in.Pick<int32_t>({0, 1, 8, -1, INT32_MAX, INT32_MIN});
            const int32_t y = in.Pick<int32_t>({0, 1, 8, -1, INT32_MAX, INT32_MIN});
            const int32_t pad = in.Pick<int32_t>({0, 8, -1, INT32_MAX, 3});
            // Frames stay small: a geometry that fits one buffer but exceeds
            // what the target allocates is made small instead.
            auto large = [](int64_t a, int64_t b) {
                // Only sizes that the buffer limit admits count as large. One beyond that limit is
                // passed on unchanged, so that its refusal is exercised. 65536 x 16 takes 3145728
                // bytes, fits the limit and exceeds 1 MiB, so it is made smaller.
                return a >= 16 && b >= 16 && BufferFits(a, b) &&
                       PictureBytes(a, b) > kMaxFrameBytes;
            };
            if (valid) {
                // The new width is checked against the stored height as well, because it stays in
                // force when the new height is refused.
                if (large(w, r->height) || large(w, h)) w = 16;
                // In the same way the new height can end up beside the old width when the new
                // width is refused.
                if (large(w, h) || large(r->width, h)) h = 16;
            }
            const uint32_t answer = qvavi_SetImageSize(id, mode, w, h, x, y, pad);
            expect("qvavi_SetImageSize", answer, {0, 301, 309, 315, 316, 318, 319});
            // Once a frame is in the file a new size is refused at its first step.
            if (valid && answer != 309) {
                // A width taken changes the buffers the worker uses.
                if (!r->recording && w >= 16 && w % 8 == 0)
                    CheckWorkerWaitedFor(before, "qvavi_SetImageSize");
                ModelImageSize(*r, mode, w, h, x, y, pad);
            }
            break;
        }
        case 11:
        case 12: {
            uint32_t n;
            uint32_t* out = (in.U8() & 1) ? nullptr : &n;
            const uint32_t answer =
                op == 11 ? qvavi_GetnCompressedFrames(id, out) : qvavi_GetnLostFrames(id, out);
            expect("a frame count", answer, {0, 304});
            break;
        }
        case 13:
            expect("qvavi_ResetFrameCounters", qvavi_ResetFrameCounters(id), {0});
            break;
        case 14: {
            const std::string name = valid && r->fileOpen ? RecorderFileName(id) : std::string();
            expect("qvavi_CloseAVI", qvavi_CloseAVI(id), {0});
            if (valid) {
                CheckWorkerWaitedFor(before, "qvavi_CloseAVI");
                RememberClosedFile(s, name);
                // Closing also ends a recording, so a later size change is modelled as allowed
                // again.
                r->recording = false;
                r->fileOpen = false;
            }
            break;
        }
        case 15: {  // qvavi_InitEvent
            const uint8_t b = in.U8();
            HANDLE event = nullptr;
            if (b % 3 != 0) {
                HANDLE& slot = s.events[b % 3 - 1];
                // Events are created on first use and kept in two slots, so several recorders can
                // be given the same one. The second argument, FALSE, makes them auto-reset.
                if (slot == nullptr) slot = CreateEventA(nullptr, FALSE, FALSE, nullptr);
                event = slot;
            }
            const int32_t number = in.Pick<int32_t>({1, 2, 0, -1});
            expect("qvavi_InitEvent", qvavi_InitEvent(id, event, number), {0, 304});
            break;
        }
        case 16:
        case 17:
        case 18: {
            const int32_t number = in.Pick<int32_t>({1, 2, 0, -1});
            const uint32_t answer = op == 16   ? qvavi_EnableEvent(id, number)
                                    : op == 17 ? qvavi_DisableEvent(id, number)
                                               : qvavi_ExitEvent(id, number);
            expect("an event function", answer, {0, 304});
            break;
        }
        case 20: {  // qvavi_GetAVIFileNameW: the length, then the name into a buffer of it
            const uint32_t length = qvavi_GetAVIFileNameW(id, nullptr);
            if (!valid) {
                // Length and error code share the return value, so for an id that names nothing
                // the number itself has to be 306.
                if (length != QV_ERR_INVALID_ID) Fail("qvavi_GetAVIFileNameW", length);
                break;
            }
            // Filled with '?' so that the terminator found below must have been written by the
            // call.
            std::vector<QVWCHAR> buffer(length + 1, '?');
            expect("qvavi_GetAVIFileNameW", qvavi_GetAVIFileNameW(id, buffer.data()), {0});
            const size_t written = std::char_traits<QVWCHAR>::length(buffer.data());
            // The length counts the terminator except for an empty name: five characters give 6,
            // none give 0.
            if (length != (written == 0 ? 0 : written + 1))
                Fail("qvavi_GetAVIFileNameW length", length);
            break;
        }
    }
}

uint32_t RawId(Input& in, const State& s) { return PickId(in, s.rawIds, s.lastRawExited); }

void CallRaw(Input& in, State& s, uint8_t op) {
    const uint32_t id = op == 21 ? 0 : RawId(in, s);
    auto found = s.raws.find(id);
    // Exited handles stay in the map with live cleared, so finding the id is not enough to make it
    // valid.
    RawModel* f = found != s.raws.end() && found->second.live ? &found->second : nullptr;
    const bool valid = f != nullptr;
    auto expect = [valid](const char* what, uint32_t answer,
                          std::initializer_list<uint32_t> allowed) {
        ExpectFor(valid, what, answer, allowed);
    };
    switch (op) {
        case 21: {
            const uint8_t b = in.U8();
            uint32_t newId = 0;
            // The top three bits are the flags, of which the lowest asks for a writer; bit 0x10
            // passes a null pointer. 0x20 opens a writer and files its id under slot 32 % 3 = 2.
            const uint32_t answer = qvraw_InitFile((b & 0x10) ? nullptr : &newId, b >> 5);
            Expect("qvraw_InitFile", answer, {0, 302, 304});
            if (answer == 0) {
                RawModel model;
                model.live = true;
                model.writer = (b >> 5) & 1;
                s.raws[newId] = model;
                s.rawIds[b % 3] = newId;
            }
            break;
        }
        case 22: {
            const std::string path = valid && f->writer && f->open ? f->path : std::string();
            // Uses Expect and not the local expect: this call has to answer 0 for ids that name
            // nothing, too.
            Expect("qvraw_ExitFile", qvraw_ExitFile(id), {0});
            if (valid) {
                RememberClosedFile(s, path);
                f->live = false;
                s.lastRawExited = id;
            }
            break;
        }
        case 23: {
            const uint32_t w = in.Pick<uint32_t>({4, 1, 16, 0, 0xFFFFFFFFu, 65536});
            const uint32_t h = in.Pick<uint32_t>({4, 1, 16, 0, 0xFFFFFFFFu, 65536});
            const uint32_t bits = in.Pick<uint32_t>({8, 12, 16, 24, 0, 1, 0xFFFFFFFFu});
            const uint32_t answer = qvraw_SetImageInfo(id, w, h, bits);
            expect("qvraw_SetImageInfo", answer, {0, 314, 324});
            // All three values are taken together or not at all, unlike those of
            // qvavi_SetImageSize.
            if (valid && answer == 0) {
                f->width = w;
                f->height = h;
                f->bits = bits;
                f->infoSet = true;
            }
            break;
        }
        case 24: {
            uint32_t w, h, bits;
            const uint8_t b = in.U8();
            expect("qvraw_GetImageInfo",
                   qvraw_GetImageInfo(id, (b & 1) ? nullptr : &w, (b & 2) ? nullptr : &h,
                                      (b & 4) ? nullptr : &bits),
                   {0, 304, 325});
            break;
        }
        case 25: {
            const uint8_t how = in.U8();
            const std::string name = Name(in, s);
            s.closedFiles.clear();
            const uint32_t answer = qvraw_OpenFile(id, how % 6 == 0 ? nullptr : name.c_str());
            expect("qvraw_OpenFile", answer, {0, 304, 314, 325});
            // Answer 304 leaves the handle as it was, while any other failure is modelled as
            // leaving it with no open file.
            if (valid && answer != 304) {
                f->open = answer == 0;
                f->path = name;
                f->frameBytes = UINT64_MAX;
                // Computed once at the open, so a later qvraw_SetImageInfo does not alter the size
                // of the frames this file takes.
                if (f->open && f->writer && f->infoSet)
                    f->frameBytes = oxelFile::RawFrameSize(f->width, f->height, f->bits);
            }
            break;
        }
        case 26: {
            const std::string path = valid && f->writer && f->open ? f->path : std::string();
            expect("qvraw_CloseFile", qvraw_CloseFile(id), {0});
            if (valid) {
                RememberClosedFile(s, path);
                f->open = false;
            }
            break;
        }
        case 27:
        case 28: {  // qvraw_AddFrame, qvraw_GetFrame, with a buffer of one frame or none
            const uint8_t how = in.U8();
            uint64_t bytes = UINT64_MAX;
            if (valid && f->writer && f->open) bytes = f->frameBytes;
            if (valid && !f->writer && f->open) {
                uint32_t w = 0, h = 0, bits = 0;
                // A reader's frame size comes from the file, so the handle is asked; if it gives
                // no answer, the size stays unknown and no buffer is made.
                if (qvraw_GetImageInfo(id, &w, &h, &bits) == 0)
                    bytes = oxelFile::RawFrameSize(w, h, bits);
            }
            uint8_t* data = nullptr;
            if (how % 4 != 0 && bytes <= kMaxFrameBytes) {
                // One byte more than the frame, so that a frame of 0 bytes still has a non-null
                // pointer.
                s.frame.assign(static_cast<size_t>(bytes) + 1, how);
                data = s.frame.data();
            }
            if (op == 27) {
                // A file of a writer is made of what its values say; a frame
                // too large for the target is not given.
                if (data == nullptr && how % 4 != 0) break;
                // The tag repeats the byte in both halves: 5 gives 0x0000050000000005.
                expect("qvraw_AddFrame", qvraw_AddFrame(id, data, (uint64_t{how} << 40) | how),
                       {0, 304, 324, 325, 326});
            } else {
                // Skipped when a buffer was wanted but can't be made, so that a null pointer is
                // passed only where the input asked for one.
                if (data == nullptr && how % 4 != 0) break;
                uint64_t tag;
                expect("qvraw_GetFrame", qvraw_GetFrame(id, data, (how & 4) ? nullptr : &tag),
                       {0, 304, 324, 325, 327});
            }
            break;
        }
        case 29: {
            const uint32_t index = in.Pick<uint32_t>({0, 1, 2, 100, 0xFFFFFFFFu});
            expect("qvraw_SeekFrame", qvraw_SeekFrame(id, index), {0, 324, 325, 328});
            break;
        }
        case 30: {
            float kilobytes;
            // Unlike the other getters, this one has no 304 among its answers, even for a null
            // pointer.
            expect("qvraw_GetSize", qvraw_GetSize(id, (in.U8() & 1) ? nullptr : &kilobytes),
                   {0, 325});
            break;
        }
    }
}

// Calls beside the exported ones: what the application does around them.
void CallOther(Input& in, State& s, uint8_t op) {
    switch (op) {
        case 31: {  // the next encode of a recorder's frame takes 1200 ms
            const uint32_t id = RecorderId(in, s);
            COxelAvi* recorder = RecorderTable::Find(id);
            if (recorder == nullptr || recorder->FrameBuffer() == nullptr) break;
            // Arms the hook with this address; an earlier arming that has not fired yet is
            // replaced.
            g_slowSource = recorder->FrameBuffer();
            break;
        }
        case 32: {  // an event closed while it may still be registered and enabled
            HANDLE& slot = s.events[in.U8() & 1];
            if (slot != nullptr) CloseHandle(slot);
            // Cleared so that the next qvavi_InitEvent creates a new event instead of passing the
            // closed handle again.
            slot = nullptr;
            break;
        }
        case 33:
            s.dialogCancels = (in.U8() & 1) == 0;
            break;
        case 34:  // a short pause, so workers take their frames
            // Between 0 and 7 ms, which varies how far the workers have come when the next call
            // arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(in.U8() % 8));
            break;
    }
}

void Finish(State& s) {
    // Goes through all slots rather than through ids, which no longer lists recorders whose entry
    // was overwritten.
    for (uint32_t id = 1; id <= RecorderTable::kSlots; ++id) {
        if (!s.recorders[id].live) continue;
        const std::string name = s.recorders[id].fileOpen ? RecorderFileName(id) : std::string();
        const uint8_t* before = FrameBufferOf(id);
        Expect("qvavi_ExitAVI", qvavi_ExitAVI(id), {0});
        CheckWorkerWaitedFor(before, "qvavi_ExitAVI");
        RememberClosedFile(s, name);
        s.recorders[id] = RecorderModel{};
    }
    for (auto& [id, f] : s.raws) {
        if (!f.live) continue;
        const std::string path = f.writer && f.open ? f.path : std::string();
        Expect("qvraw_ExitFile", qvraw_ExitFile(id), {0});
        RememberClosedFile(s, path);
    }
    // A file closed by its handle stays as it was closed.
    for (const auto& [path, bytes] : s.closedFiles) {
        if (ReadAll(path) != bytes) {
            std::fprintf(stderr, "api_sequence_fuzz: %s changed after its close\n", path.c_str());
            std::abort();
        }
    }
    CheckFiles(s);
    // Events still held are closed after the recorders have been exited, so no live recorder is
    // left to signal them.
    for (HANDLE& event : s.events) {
        if (event != nullptr) CloseHandle(event);
        event = nullptr;
    }
    s.raws.clear();
    s.closedFiles.clear();
    std::fill(std::begin(s.ids), std::end(s.ids), 0u);
    std::fill(std::begin(s.rawIds), std::end(s.rawIds), 0u);
    s.dialogCancels = true;
    // Disarmed so that an encode that never came can't slow one of the next input, where a new
    // buffer may have the same address.
    g_slowSource = nullptr;
    ResetScratch(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    State& s = *g_state;
    Input in(data, size);
    // Relative names land in the scratch folder while the calls run.
    fs::current_path(s.scratch);
    // Each round takes at least the opcode byte, so the loop ends with the input or after 200
    // calls, which bounds the time of one run.
    for (int calls = 0; calls < kMaxCalls && !in.Empty(); ++calls) {
        // 0 to 20 are recorder calls, 21 to 30 raw file calls, and 31 to 34 actions around them.
        // Byte 40 becomes 5, which is qvavi_AddFrame.
        const uint8_t op = in.U8() % 35;
        if (op <= 20) {
            CallRecorder(in, s, op);
        } else if (op <= 30) {
            CallRaw(in, s, op);
        } else {
            CallOther(in, s, op);
        }
        // Checked after each call and not just at the end, so a stray change is caught close to
        // the call that made it.
        CheckFiles(s);
    }
    Finish(s);
    fs::current_path(s.startFolder);
    return 0;
}
