/*
 * Drives the ZRAVI handle functions against real files in a temporary directory and checks their
 * result codes, the log lines they leave and the bytes on disk. Tests of the log take LogMark just
 * before a call and LogTextsSince after it, so lines of earlier calls don't count. The fixture
 * keeps a list of handles still to be closed, while g_AviFileManager and its slots are shared by
 * the whole process, so a handle left open by one test takes a slot from the next. The later tests
 * are sweeps: they fail the first allocation of a call, then the second and so on, until the call
 * finishes without reaching the chosen one.
 */
#include "avilib/zravi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "avi_core_support.h"
#include "avilib/avi_file_manager.h"
#include "avilib/avi_manager_support.h"
#include "failing_allocator.h"
#include "platform/crt_io.h"
#include "platform/sync.h"

namespace {

using oxel::test::LogMark;
using oxel::test::LogTextsSince;
using oxel::test::TempDir;

// Gives an address in the form the log prints it: a literal "0x0" and then upper-case hex digits
// without padding, so a logged value of 0x1A2B reads "0x01A2B". With 32-bit values the text needs
// at most 12 bytes with its terminator, which fits the 16.
std::string hex(const void* address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x0%X", oxel::avilib::AddressForLog(address));
    return text;
}

// A failure line up to its last error, which belongs to no one in particular.
void ExpectLine(const std::string& withoutLastError, const std::string& line) {
    const std::string lead = withoutLastError + " (LE: ";
    // The size test asks for at least one character between the lead and the closing bracket:
    // "(LE: )" fails and "(LE: 5)" passes. A line shorter than the lead already fails the compare,
    // so the substr below always starts inside the line.
    bool matches = line.compare(0, lead.size(), lead) == 0 && line.size() > lead.size() + 1 &&
                   line.back() == ')';
    if (matches) {
        // The last error depends on what the system did before, so only its characters are
        // checked: digits, and a minus sign because it may be printed as a negative number.
        const std::string number = line.substr(lead.size(), line.size() - lead.size() - 1);
        matches = number.find_first_not_of("-0123456789") == std::string::npos;
    }
    EXPECT_TRUE(matches) << "expected " << withoutLastError << " (LE: n)\n   found " << line;
}

avi::AVIMAINHEADER mainHeader() { return oxel::test::TestMainHeader(1); }
avi::AVISTREAMHEADER videoHeader() { return oxel::test::TestVideoHeader(); }
avi::BITMAPINFOHEADER videoFormat() { return oxel::test::TestVideoFormat(); }

// GoogleTest builds a new fixture object for each test, so dir_ and open_ start fresh every time.
// Only the manager's slots carry over, which is why TearDown must close what a test leaves behind.
class HandleFunctions : public ::testing::Test {
  protected:
    // Runs also after an ASSERT has ended a test early. Write faults are cleared first, because
    // closing a file still writes to it, and the closes come before dir_ is destroyed, so no file
    // is open when the directory object goes.
    void TearDown() override {
        oxel::platform::ClearWriteFaults();
        for (uint32_t handle : open_) ZRAVICloseFile(handle);
    }
    // Creates a file for writing and records its handle for TearDown. The check is an EXPECT
    // because an ASSERT can't be used in a function that returns a value; a caller that depends on
    // the file has to test the handle itself.
    uint32_t create(const std::string& name, uint32_t streams = 1) {
        uint32_t handle = 0;
        EXPECT_EQ(ZRAVI_OK, ZRAVICreateFileW(dir_.WideFile(name).c_str(), streams, &handle));
        open_.push_back(handle);
        return handle;
    }
    // Call this before a test closes a handle itself, or TearDown would close the number a second
    // time. The handle must have been recorded by then, since erase needs an iterator to a real
    // element.
    void forget(uint32_t handle) { open_.erase(std::find(open_.begin(), open_.end(), handle)); }

    TempDir dir_;
    // Handles that TearDown still has to close; a handle opened without create() is covered only
    // if the test adds it here.
    std::vector<uint32_t> open_;
};

TEST_F(HandleFunctions, ARecordingCourseWritesAFileThatReadsBack) {
    uint32_t handle = create("course.avi");
    const avi::AVIMAINHEADER main = mainHeader();
    const avi::AVISTREAMHEADER stream = videoHeader();
    const avi::BITMAPINFOHEADER format = videoFormat();
    ASSERT_EQ(ZRAVI_OK, ZRAVISetMainHeader(handle, &main));
    ASSERT_EQ(ZRAVI_OK, ZRAVISetStreamFormat(handle, 0, &format));
    ASSERT_EQ(ZRAVI_OK, ZRAVISetStreamHeader(handle, 0, &stream));
    // An odd size makes the pad byte matter: RIFF chunks are aligned to even offsets, so 1001
    // bytes take 1002 on disk while the reported sizes must stay 1001.
    std::vector<uint8_t> frame(1001, 0x5A);
    for (int32_t i = 0; i < 3; ++i) {
        const void* data[] = {frame.data()};
        uint32_t sizes[] = {static_cast<uint32_t>(frame.size())};
        uint32_t written[] = {0};
        // The function takes a pointer to a pointer for the written counts. The address of the
        // array itself has another type, so a separate pointer variable is needed.
        uint32_t* writtenArray = written;
        ASSERT_EQ(ZRAVI_OK, ZRAVISetData(handle, 1, i, data, sizes, &writtenArray));
        EXPECT_EQ(frame.size(), written[0]);
    }
    avi::AVISTREAMHEADER back{};
    ASSERT_EQ(ZRAVI_OK, ZRAVIGetStreamHeader(handle, 0, &back));
    // The header was set before any frame went in, so the length of 3 shows that the data calls
    // count frames into it. The buffer size is the frame's 1001 bytes without padding.
    EXPECT_EQ(3u, back.dwLength);
    EXPECT_EQ(1001u, back.dwSuggestedBufferSize);
    forget(handle);
    ASSERT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));

    // Read back through a read open, which only the manager offers.
    uint32_t reader = 0;
    ASSERT_EQ(ZRAVI_OK,
              g_AviFileManager.Open(&reader, dir_.WideFile("course.avi").c_str(), false, 0));
    avi::AVIMAINHEADER mainBack{};
    avi::BITMAPINFOHEADER formatBack{};
    EXPECT_EQ(ZRAVI_OK, ZRAVIGetMainHeader(reader, &mainBack));
    EXPECT_EQ(3u, mainBack.dwTotalFrames);
    EXPECT_EQ(16u, mainBack.dwWidth);
    EXPECT_EQ(ZRAVI_OK, ZRAVIGetStreamFormat(reader, 0, &formatBack));
    EXPECT_EQ(avi::MakeFourCC("MJPG"), formatBack.biCompression);
    EXPECT_EQ(ZRAVI_OK, ZRAVIGetStreamHeader(reader, 0, &back));
    EXPECT_EQ(3u, back.dwLength);
    // The reader is not in open_, so this close is the only one it gets. The checks since the open
    // are EXPECTs, and a failed one doesn't skip it.
    EXPECT_EQ(ZRAVI_OK, ZRAVICloseFile(reader));
}

// Each function with a handle and the failure line it writes, up to "(LE: n)".
struct Call {
    const char* name;
    std::function<int32_t(uint32_t handle)> run;
    // Takes the handle and the result as arguments, so that one table can serve several handles
    // and the expected text is built only when they are known.
    std::function<std::string(uint32_t handle, int32_t result)> line;
};

// The records are static because the returned lambdas outlive this function, and because the
// address passed by run must be the same one that line prints. The table can be built again for
// each handle without changing those addresses.
std::vector<Call> callsWithHandle() {
    static avi::AVIMAINHEADER main = mainHeader();
    static avi::AVISTREAMHEADER stream = videoHeader();
    static avi::BITMAPINFOHEADER format = videoFormat();
    static uint8_t byte = 1;
    static const void* data[] = {&byte};
    static uint32_t sizes[] = {1};
    // A value the call would not produce for one byte. The expected ZRAVISetData line ends in
    // 4242, so a refused call must log the count as the caller left it, not a cleared one.
    static uint32_t written[] = {4242};
    static uint32_t* writtenArray = written;
    auto mainLine = [](const char* name, const void* record) {
        // Captures by copy, since the outer lambda's parameters are gone when the inner one runs.
        // Only the pointers are copied, which is enough because the names are string literals and
        // the records are static.
        return [=](uint32_t h, int32_t r) {
            return std::string("Error: ") + name + "(" + std::to_string(static_cast<int>(h)) +
                   ", " + hex(record) + ") returned " + std::to_string(r);
        };
    };
    auto streamLine = [](const char* name, uint32_t s, const void* record) {
        return [=](uint32_t h, int32_t r) {
            // Handle and stream number are logged as signed integers, so the casts are part of the
            // expected text: a stream of 0xFFFFFFFF has to appear as -1.
            return std::string("Error: ") + name + "(" + std::to_string(static_cast<int>(h)) +
                   ", " + std::to_string(static_cast<int>(s)) + ", " + hex(record) + ") returned " +
                   std::to_string(r);
        };
    };
    return {
        {"ZRAVICloseFile", [](uint32_t h) { return ZRAVICloseFile(h); },
         [](uint32_t h, int32_t r) {
             return "Error: ZRAVICloseFile(" + std::to_string(static_cast<int>(h)) + ") returned " +
                    std::to_string(r);
         }},
        {"ZRAVISetMainHeader", [](uint32_t h) { return ZRAVISetMainHeader(h, &main); },
         mainLine("ZRAVISetMainHeader", &main)},
        {"ZRAVIGetMainHeader", [](uint32_t h) { return ZRAVIGetMainHeader(h, &main); },
         mainLine("ZRAVIGetMainHeader", &main)},
        {"ZRAVISetStreamHeader", [](uint32_t h) { return ZRAVISetStreamHeader(h, 0, &stream); },
         streamLine("ZRAVISetStreamHeader", 0, &stream)},
        {"ZRAVIGetStreamHeader", [](uint32_t h) { return ZRAVIGetStreamHeader(h, 0, &stream); },
         streamLine("ZRAVIGetStreamHeader", 0, &stream)},
        {"ZRAVISetStreamFormat", [](uint32_t h) { return ZRAVISetStreamFormat(h, 0, &format); },
         streamLine("ZRAVISetStreamFormat", 0, &format)},
        {"ZRAVIGetStreamFormat", [](uint32_t h) { return ZRAVIGetStreamFormat(h, 0, &format); },
         streamLine("ZRAVIGetStreamFormat", 0, &format)},
        {"ZRAVISetData",
         [](uint32_t h) { return ZRAVISetData(h, 1, -7, data, sizes, &writtenArray); },
         [](uint32_t h, int32_t r) {
             // The -7 shows that the third argument is logged with its sign. After the address of
             // the first chunk come its size, 1, and its written count.
             return "Error: ZRAVISetData(" + std::to_string(static_cast<int>(h)) + ", 1, -7, " +
                    hex(&byte) + ", 1, 4242) returned " + std::to_string(r);
         }},
    };
}

TEST_F(HandleFunctions, HandlesOutsideTheTableAnswer1002WithTheManagersLineFirst) {
    for (uint32_t handle : {0u, 257u}) {
        // Handles count from 1 and the manager's slots from 0, so its own lines show one less:
        // handle 0 is logged as slot -1 and handle 257 as slot 256. The handle function's line
        // shows the number as the caller gave it.
        const std::string slot = std::to_string(static_cast<int>(handle) - 1);
        for (const Call& call : callsWithHandle()) {
            SCOPED_TRACE(std::string(call.name) + " with handle " + std::to_string(handle));
            uint32_t mark = LogMark();
            EXPECT_EQ(ZRAVI_ERR_HANDLE, call.run(handle));
            std::vector<std::string> lines = LogTextsSince(mark);
            ASSERT_EQ(2u, lines.size());
            // A close is refused by a check of its own, whose line ends in a last error that can't
            // be foretold, so only its start is compared. The other functions go through
            // FromHandle, whose line is fixed and compared whole, with its trailing space.
            if (std::string(call.name) == "ZRAVICloseFile")
                EXPECT_EQ(0u,
                          lines[0].find("Error: FM::CAviFileManager::Close1(" + slot + ") LE: "))
                    << lines[0];
            else
                EXPECT_EQ("Error: FM::CAviFileManager::FromHandle(" + slot + ") returned NULL ",
                          lines[0]);
            ExpectLine(call.line(handle, ZRAVI_ERR_HANDLE), lines[1]);
        }
    }
}

TEST_F(HandleFunctions, AReleasedHandleIsNoLongerValid) {
    uint32_t handle = create("released.avi");
    forget(handle);
    ASSERT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));
    uint32_t mark = LogMark();
    EXPECT_EQ(ZRAVI_ERR_HANDLE, ZRAVICloseFile(handle));
    std::vector<std::string> lines = LogTextsSince(mark);
    ASSERT_EQ(2u, lines.size());
    // The digit tells which check refused the handle: Close1 for a number outside the table, as in
    // the test above, and Close2 here for one inside it whose slot has been emptied.
    EXPECT_EQ(0u, lines[0].find("Error: FM::CAviFileManager::Close2(" + std::to_string(handle - 1) +
                                ") LE: "))
        << lines[0];
    ExpectLine("Error: ZRAVICloseFile(" + std::to_string(handle) + ") returned 1002", lines[1]);
}

TEST_F(HandleFunctions, StreamNumbersFromFourOnAnswer100) {
    uint32_t handle = create("streams.avi");
    // 4 is the first number past the highest stream, 3. 0xFFFFFFFF is -1 when read as signed, so
    // it would slip through a bound that compared signed values and only looked at the upper end.
    for (uint32_t stream : {4u, 0xFFFFFFFFu}) {
        avi::AVISTREAMHEADER header = videoHeader();
        avi::BITMAPINFOHEADER format = videoFormat();
        const avi::AVISTREAMHEADER before = header;
        struct Case {
            const char* name;
            std::function<int32_t()> run;
            const void* record;
        };
        // The lambdas capture the two records by reference, so they must run within this pass of
        // the outer loop, where the records still exist and keep the addresses that hex prints.
        const Case cases[] = {
            {"ZRAVISetStreamHeader", [&] { return ZRAVISetStreamHeader(handle, stream, &header); },
             &header},
            {"ZRAVIGetStreamHeader", [&] { return ZRAVIGetStreamHeader(handle, stream, &header); },
             &header},
            {"ZRAVISetStreamFormat", [&] { return ZRAVISetStreamFormat(handle, stream, &format); },
             &format},
            {"ZRAVIGetStreamFormat", [&] { return ZRAVIGetStreamFormat(handle, stream, &format); },
             &format},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " stream " + std::to_string(stream));
            uint32_t mark = LogMark();
            EXPECT_EQ(ZRAVI_ERR_NOCHUNK, c.run());
            std::vector<std::string> lines = LogTextsSince(mark);
            // One line only: the handle is valid, so the manager has nothing to report before the
            // function's own line.
            ASSERT_EQ(1u, lines.size());
            ExpectLine(std::string("Error: ") + c.name + "(" + std::to_string(handle) + ", " +
                           std::to_string(static_cast<int>(stream)) + ", " + hex(c.record) +
                           ") returned 100",
                       lines[0]);
        }
        EXPECT_EQ(before.dwRate, header.dwRate) << "a refused get leaves the record alone";
    }
}

// A name whose last part is empty or '.' names a folder: its create answers as
// a folder's does, and neither touches the file the name spells without the
// separator nor shares that file while it is open.
TEST_F(HandleFunctions, NameEndingInASeparatorIsCreatedAsAFolder) {
    const std::string keep = dir_.File("keep.avi");
    {
        // Plain text in place of an AVI file: a create that truncated or rewrote keep.avi would
        // change these ten bytes at once.
        std::FILE* f = std::fopen(keep.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs("kept bytes", f);
        std::fclose(f);
    }
    uint32_t open = 0;
    // Held open during the whole loop, so that the name "open.avi/" meets a file that is already
    // among the open ones.
    ASSERT_EQ(ZRAVI_OK, ZRAVICreateFileW(dir_.WideFile("open.avi").c_str(), 1, &open));
    std::vector<std::string> names = {dir_.Path(), keep + "/", dir_.File("new/"),
                                      dir_.File("open.avi/")};
#if !defined(_WIN32)
    // Windows' own path rules take a closing '.' away, so there the name is
    // the file's; here it names a folder.
    names.push_back(keep + "/.");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A start value other than 0 makes the check below mean something: a refused create must
        // overwrite it with 0, not leave the caller's old number.
        uint32_t handle = 12;
        const uint32_t result = ZRAVICreateFileW(oxel::test::Widen(name).c_str(), 1, &handle);
#if defined(_WIN32)
        // The system's own answer for a name it cannot create as a file.
        EXPECT_NE(ZRAVI_OK, result);
#else
        EXPECT_EQ(ZRAVI_ERR_ACCESS, result);
#endif
        EXPECT_EQ(0u, handle);
        std::FILE* f = std::fopen(keep.c_str(), "rb");
        ASSERT_NE(nullptr, f);
        // The buffer is cleared and larger than the content, so the ten bytes read are followed by
        // a zero and can be compared as a string. A longer file would show in the count from
        // fread.
        char bytes[32] = {};
        EXPECT_EQ(10u, std::fread(bytes, 1, sizeof bytes, f));
        std::fclose(f);
        EXPECT_EQ(std::string("kept bytes"), bytes);
        // The attempt on "new/" must leave neither a file nor a folder of that name behind.
        EXPECT_NE(0, access(dir_.File("new").c_str(), F_OK));
    }
    EXPECT_EQ(ZRAVI_OK, ZRAVICloseFile(open));
}

TEST_F(HandleFunctions, ACreationFailureWritesTheManagersLineThenItsOwn) {
    struct Case {
        const char* name;
        std::string file;
        uint32_t streams;
        int32_t result;
    };
    // The three cases fail at different depths: the first can't make a file, the second makes it
    // and then refuses more than four streams, and the third asks with 0 streams for an append,
    // which needs a file that exists.
    const Case cases[] = {
        {"missing folder", dir_.File("none/x.avi"), 1, ZRAVI_ERR_NOTFOUND},
        {"five streams", dir_.File("five.avi"), 5, ZRAVI_ERR_HEADER},
        {"append to a missing file", dir_.File("absent.avi"), 0, ZRAVI_ERR_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t mark = LogMark();
        uint32_t handle = 12;
        EXPECT_EQ(c.result,
                  ZRAVICreateFileW(oxel::test::Widen(c.file).c_str(), c.streams, &handle));
        EXPECT_EQ(0u, handle);
        std::vector<std::string> lines = LogTextsSince(mark);
        ASSERT_EQ(2u, lines.size());
        const std::string streams = std::to_string(c.streams);
        const std::string result = std::to_string(c.result);
        EXPECT_EQ("Error: FM::CAviFileManager::Open(0, " + c.file + ", 1, " + streams +
                      ") returned " + result + " ",
                  lines[0]);
        // The last argument in the line is the handle. It reads 0 although the variable held 12,
        // so the function has to clear it before it formats the failure.
        ExpectLine("Error: ZRAVICreateFileW(" + c.file + ", " + streams + ", 0) returned " + result,
                   lines[1]);
    }
    // The file the failed creation made is held by nobody: it takes a writer.
    uint32_t handle = 0;
    EXPECT_EQ(ZRAVI_OK,
              ZRAVICreateFileW(oxel::test::Widen(dir_.File("five.avi")).c_str(), 1, &handle));
    EXPECT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));
}

TEST_F(HandleFunctions, ALongNameCutsTheLineAfter127CharactersOnly) {
    // 150 characters are more than a whole line of 127, so the cut falls inside the line however
    // short the temporary directory's path is. The result and the last error are lost with the
    // rest, which is why only length and start are compared.
    const std::string name(150, 'n');
    uint32_t mark = LogMark();
    uint32_t handle = 0;
    EXPECT_EQ(ZRAVI_ERR_NOTFOUND,
              ZRAVICreateFileW(dir_.WideFile("none/" + name).c_str(), 1, &handle));
    std::vector<std::string> lines = LogTextsSince(mark);
    ASSERT_EQ(2u, lines.size());
    for (const std::string& line : lines) {
        EXPECT_EQ(127u, line.size());
        EXPECT_EQ(0u, line.find("Error: "));
    }
    // The operation itself took the whole name.
    handle = create(name);
    EXPECT_TRUE(std::filesystem::exists(dir_.File(name)));
}

TEST_F(HandleFunctions, AllSlotsInUseGiveThreeLines) {
    std::vector<uint32_t> handles;
    // Needs an empty table: a handle still open from elsewhere would make the last create fail
    // here, not the one under test. TearDown gives all the slots back.
    for (uint32_t i = 0; i < AVI_MAX_FILES; ++i) {
        uint32_t handle = create("slot" + std::to_string(i) + ".avi");
        ASSERT_NE(0u, handle);
    }
    const std::string name = dir_.File("full.avi");
    uint32_t mark = LogMark();
    uint32_t handle = 1;
    EXPECT_EQ(ZRAVI_ERR_TOOMANY, ZRAVICreateFileW(oxel::test::Widen(name).c_str(), 1, &handle));
    EXPECT_EQ(0u, handle);
    std::vector<std::string> lines = LogTextsSince(mark);
    ASSERT_EQ(3u, lines.size());
    // The lines come from the inside out, as each level logs after the one below it has returned:
    // the search for a slot, the manager's open, then the handle function.
    EXPECT_EQ("Error: FM::CAviFileManager::FindFreeHandle returned -1 ", lines[0]);
    EXPECT_EQ("Error: FM::CAviFileManager::Open(0, " + name + ", 1, 1) returned 502 ", lines[1]);
    ExpectLine("Error: ZRAVICreateFileW(" + name + ", 1, 0) returned 502", lines[2]);
}

TEST_F(HandleFunctions, DataForAFileOpenedForReadingIsRefused) {
    uint32_t writer = create("readonly.avi");
    forget(writer);
    ASSERT_EQ(ZRAVI_OK, ZRAVICloseFile(writer));
    uint32_t reader = 0;
    ASSERT_EQ(ZRAVI_OK,
              g_AviFileManager.Open(&reader, dir_.WideFile("readonly.avi").c_str(), false, 0));
    // Recorded at once, because the ASSERT on the number of lines could end the test before a
    // close written at its end.
    open_.push_back(reader);
    uint8_t bytes[10] = {};
    const void* data[] = {bytes};
    uint32_t sizes[] = {10};
    // Neither 0 nor the chunk's size, so that the 31 at the end of the expected line can only be
    // the caller's own value, left alone by the refused call.
    uint32_t written[] = {31};
    uint32_t* writtenArray = written;
    uint32_t mark = LogMark();
    EXPECT_EQ(ZRAVI_ERR_ACCESS, ZRAVISetData(reader, 1, 77, data, sizes, &writtenArray));
    std::vector<std::string> lines = LogTextsSince(mark);
    ASSERT_EQ(1u, lines.size());
    ExpectLine("Error: ZRAVISetData(" + std::to_string(reader) + ", 1, 77, " + hex(bytes) +
                   ", 10, 31) returned 501",
               lines[0]);
}

TEST_F(HandleFunctions, NullPointersAreAnsweredAsInvalid) {
    uint32_t handle = create("nulls.avi");
    uint8_t byte = 0;
    const void* data[] = {&byte};
    // A valid array whose one entry is null, although its size says there is a byte to write. This
    // and noArray test the inner level of the pointers, beside the cases where the array argument
    // itself is null.
    const void* noData[] = {nullptr};
    uint32_t sizes[] = {1};
    uint32_t written[] = {0};
    uint32_t* writtenArray = written;
    uint32_t* noArray = nullptr;
    struct Case {
        const char* name;
        std::function<int32_t()> run;
    };
    const Case cases[] = {
        {"create without a name",
         [] {
             uint32_t h = 5;
             return ZRAVICreateFileW(nullptr, 1, &h);
         }},
        {"create without a handle",
         [this] { return ZRAVICreateFileW(dir_.WideFile("n.avi").c_str(), 1, nullptr); }},
        {"set main header", [=] { return ZRAVISetMainHeader(handle, nullptr); }},
        {"get main header", [=] { return ZRAVIGetMainHeader(handle, nullptr); }},
        {"set stream header", [=] { return ZRAVISetStreamHeader(handle, 0, nullptr); }},
        {"get stream header", [=] { return ZRAVIGetStreamHeader(handle, 0, nullptr); }},
        {"set stream format", [=] { return ZRAVISetStreamFormat(handle, 0, nullptr); }},
        {"get stream format", [=] { return ZRAVIGetStreamFormat(handle, 0, nullptr); }},
        {"data without data",
         [&] { return ZRAVISetData(handle, 1, 0, nullptr, sizes, &writtenArray); }},
        {"data without sizes",
         [&] { return ZRAVISetData(handle, 1, 0, data, nullptr, &writtenArray); }},
        {"data without written", [&] { return ZRAVISetData(handle, 1, 0, data, sizes, nullptr); }},
        {"data without a written array",
         [&] { return ZRAVISetData(handle, 1, 0, data, sizes, &noArray); }},
        {"data with a null chunk",
         [&] { return ZRAVISetData(handle, 1, 0, noData, sizes, &writtenArray); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t mark = LogMark();
        EXPECT_EQ(ZRAVI_ERR_INVALID, c.run());
        std::vector<std::string> lines = LogTextsSince(mark);
        // The number of lines is left open because it isn't the same concern for each function;
        // the last one must be there and carry 509.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(std::string::npos, lines.back().find("returned 509")) << lines.back();
    }
    // A missing handle pointer has to be noticed before anything is opened, or a file would remain
    // that nobody can close.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("n.avi")));
    // Nothing reached the file: it is still the bare tree at the close.
    forget(handle);
    EXPECT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));
    // 252 bytes are the header tree of one stream, 244, and an index chunk with only its 8-byte
    // header. Any data chunk let through would have made the file longer.
    EXPECT_EQ(252u, oxel::test::ReadWholeFile(dir_.File("nulls.avi")).size());
}

TEST_F(HandleFunctions, AFullDiskAtTheLastReleaseStillFreesTheHandle) {
    uint32_t handle = create("full-disk.avi");
    // Forgotten before the close although the close is expected to fail: an error at the last
    // release doesn't entitle the caller to a second try.
    forget(handle);
    oxel::platform::WriteFaultPlan plan;
    // The count is meant to be far more than a close writes, so that no write gets through after
    // the first failure. The plan goes in after the create, which must still succeed.
    plan.count = 1000;
    plan.error = 28;  // ENOSPC
    oxel::platform::InjectWriteFaults(plan);
    uint32_t mark = LogMark();
    EXPECT_EQ(ZRAVI_ERR_DISKFULL, ZRAVICloseFile(handle));
    oxel::platform::ClearWriteFaults();
    std::vector<std::string> lines = LogTextsSince(mark);
    ASSERT_EQ(1u, lines.size());
    ExpectLine("Error: ZRAVICloseFile(" + std::to_string(handle) + ") returned 503", lines[0]);
    EXPECT_EQ(nullptr, g_AviFileManager.FromHandle(handle));
}

// Recordings on several threads, each on its own handle, while another thread
// keeps asking for a handle that is not there: every file comes out whole.
TEST_F(HandleFunctions, HandlesOnSeveralThreadsWorkApart) {
    constexpr int kThreads = 4;
    constexpr uint32_t kChunks = 300;
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the test reads them after the joins, so no lock
    // is needed. The -1 stays if a thread never gets to its end.
    std::vector<int32_t> results(kThreads, -1);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t, &results] {
            // The handle is kept local and create() is not used, because open_ has no lock and
            // must not be changed from several threads.
            uint32_t handle = 0;
            const oxel::platform::WideString name = dir_.WideFile("t" + std::to_string(t) + ".avi");
            int32_t result = ZRAVICreateFileW(name.c_str(), 1, &handle);
            // Both size and content depend on the thread: 100 to 103 bytes give padded and
            // unpadded chunks, and a file that received another thread's chunks would come out
            // with a different length.
            std::vector<uint8_t> chunk(100 + t, static_cast<uint8_t>(t));
            const void* data[] = {chunk.data()};
            uint32_t sizes[] = {static_cast<uint32_t>(chunk.size())};
            uint32_t written[] = {0};
            uint32_t* writtenArray = written;
            for (uint32_t i = 0; i < kChunks && result == ZRAVI_OK; ++i)
                result =
                    ZRAVISetData(handle, 1, static_cast<int32_t>(i), data, sizes, &writtenArray);
            if (result == ZRAVI_OK) result = ZRAVICloseFile(handle);
            results[t] = result;
        });
    // Ends by itself after 200 calls, so it needs no signal to stop. The record may stay
    // uninitialised, as the call is refused and nothing reads it afterwards.
    std::thread prober([] {
        for (int i = 0; i < 200; ++i) {
            avi::AVIMAINHEADER header;
            ZRAVIGetMainHeader(250, &header);
        }
    });
    for (std::thread& thread : threads) thread.join();
    prober.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ZRAVI_OK, results[t]);
        // The bare tree less the empty index header, the padded chunks, the index.
        const size_t chunkSpace = (100 + t + 9) & ~size_t{1};
        // For t = 1 a chunk takes (101 + 9) & ~1 = 110 bytes: 8 of header, 101 of data and 1 of
        // padding. The file is then 244 + 300 * 110 + 8 + 300 * 16 = 38052 bytes. For t = 0 there
        // is no padding and a chunk takes 108.
        EXPECT_EQ(244 + kChunks * chunkSpace + 8 + kChunks * 16,
                  oxel::test::ReadWholeFile(dir_.File("t" + std::to_string(t) + ".avi")).size());
    }
}

// count frames of size bytes through the handle functions.
void writeFrames(uint32_t handle, int32_t count, uint32_t size) {
    const std::vector<uint8_t> frame(size, 0x5A);
    // The index starts at 0 again on each call, also when the handle already has frames.
    for (int32_t i = 0; i < count; ++i) {
        const void* data[] = {frame.data()};
        uint32_t sizes[] = {size};
        uint32_t written[] = {0};
        uint32_t* writtenArray = written;
        // A failed ASSERT leaves only this helper; the calling test goes on, and its later checks
        // run on a file with fewer frames.
        ASSERT_EQ(ZRAVI_OK, ZRAVISetData(handle, 1, i, data, sizes, &writtenArray));
    }
}

// Compares whole lines, so the trailing space of the manager's lines has to be part of the text
// looked for.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The debugger text can be read where debug output reaches the standard error
// stream (the Linux build); on Windows it goes to a debugger only.
bool DebugOutputReachesStderr() {
    // GoogleTest allows one capture of the stream at a time, so this must not be called while
    // another is active. The sweep below asks once, before its loop.
    testing::internal::CaptureStderr();
    OutputDebugStringA("probe");
    return testing::internal::GetCapturedStderr() == "probe";
}

// Fails each allocation of a creation in turn. The name lies in a missing
// folder, so the call fails at the open after the file object was made and then
// formats its failure lines, which allocate too: whatever fails, no slot is
// taken, nothing is lost (the sanitizer build checks leaks), and the failure is
// logged in the form of the place that caught it.
TEST_F(HandleFunctions, AllocationFailuresInACreationTakeNoSlotAndAreLogged) {
    // Taken while nothing has failed yet. A slot lost by a failed create would move the first free
    // one, and the comparison in the loop would show it.
    const int32_t firstFree = g_AviFileManager.FindFreeHandle();
    const bool debugTextSeen = DebugOutputReachesStderr();
    bool sawNoMemory = false, sawManagerException = false, sawOwnException = false;
    const std::string folder = dir_.Path() + "/missing/";
    // If the call makes 37 allocations, pass 37 fails the last of them, and pass 38 counts 37 < 38
    // and ends the sweep. The limit of 10000 only keeps a call that never settles from looping for
    // ever.
    for (uint64_t n = 1; n < 10000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const std::string name = folder + "alloc" + std::to_string(n) + ".avi";
        const oxel::platform::WideString wide = oxel::test::Widen(name);
        const uint32_t mark = LogMark();
        uint32_t handle = 0;
        testing::internal::CaptureStderr();
        // Only the call under test stands between arming and disarming. The name is widened and
        // the capture started before, and the captured text is fetched after, so that none of
        // their allocations is counted or failed.
        oxel::test::FailAllocationOnThisThread(n);
        const int32_t result = ZRAVICreateFileW(wide.c_str(), 1, &handle);
        const uint64_t made = oxel::test::AllocationsOnThisThread();
        oxel::test::FailAllocationOnThisThread(0);
        const std::string debugText = testing::internal::GetCapturedStderr();
        if (result == ZRAVI_OK) {
            EXPECT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));
        }
        if (made < n) break;  // the call needs fewer allocations: all were tried
        if (result == ZRAVI_OK || result == ZRAVI_ERR_NOTFOUND) continue;  // absorbed
        EXPECT_EQ(0u, handle);
        EXPECT_EQ(firstFree, g_AviFileManager.FindFreeHandle());
        const std::vector<std::string> lines = LogTextsSince(mark);
        // The manager's catch and the handle function's catch both answer ZRAVI_ERR_EXCEPTION, so
        // the result can't tell them apart; the logged line can. It is therefore tested first in
        // the branches below.
        const bool ownCatch = contains(lines, "Error: Exception inside ZRAVICreateFileW()");
        if (debugTextSeen) {
            // Only the handle function's catch writes debugger text, and it does so without the W
            // of the function's name. For the other failures the stream must stay silent.
            EXPECT_EQ(ownCatch ? "Exception in ZRAVICreateFile\n" : "", debugText);
        }
        if (ownCatch) {
            sawOwnException = true;
            EXPECT_EQ(ZRAVI_ERR_EXCEPTION, result);
        } else if (result == ZRAVI_ERR_EXCEPTION) {
            sawManagerException = true;
            EXPECT_TRUE(contains(lines, "Error: Exception in FM::CAviFileManager::Open"));
        } else {
            // Here no exception was thrown: the file object could not be made, and the manager
            // reports it as an ordinary failure with result 1 in its usual line.
            EXPECT_EQ(ZRAVI_ERR_NOMEM, result);
            sawNoMemory = true;
            EXPECT_TRUE(contains(
                lines, "Error: FM::CAviFileManager::Open(0, " + name + ", 1, 1) returned 1 "));
        }
    }
    // The three flags keep the sweep honest: without them it would pass even if the failures had
    // been absorbed and no error path had run.
    EXPECT_TRUE(sawNoMemory) << "the file object's own allocation never failed";
    EXPECT_TRUE(sawManagerException) << "no exception reached the manager's catch";
    EXPECT_TRUE(sawOwnException) << "no exception reached the handle function's catch";
}

// The same sweep where the creation succeeds unless an allocation fails: the
// header tree built half-way is dropped whole (the sanitizer build checks leaks)
// and a failed creation takes no slot.
TEST_F(HandleFunctions, AllocationFailuresWhileTheTreeIsBuiltLoseNothing) {
    const int32_t firstFree = g_AviFileManager.FindFreeHandle();
    for (uint64_t n = 1; n < 10000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const oxel::platform::WideString wide =
            oxel::test::Widen(dir_.Path() + "/tree" + std::to_string(n) + ".avi");
        uint32_t handle = 0;
        testing::internal::CaptureStderr();
        oxel::test::FailAllocationOnThisThread(n);
        // Four streams, the most a file can have, give the largest tree and so the most places to
        // fail half-way.
        const int32_t result = ZRAVICreateFileW(wide.c_str(), 4, &handle);
        const uint64_t made = oxel::test::AllocationsOnThisThread();
        oxel::test::FailAllocationOnThisThread(0);
        testing::internal::GetCapturedStderr();
        if (result == ZRAVI_OK) {
            EXPECT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));
        }
        // Checked before the loop may end, so it also covers the last pass. A create that
        // succeeded in spite of a failed allocation has been closed by now and must have given its
        // slot back too.
        EXPECT_EQ(firstFree, g_AviFileManager.FindFreeHandle());
        if (made < n) break;  // the call needs fewer allocations: all were tried
    }
}

struct SweptCreate {
    int32_t result;
    uint64_t allocations;  // made by the call, up to the one that failed
};

// ZRAVICreateFileW with the n-th allocation of this thread failing; the
// debugger text of a caught exception is kept off the test's output.
SweptCreate createFailingAllocation(const oxel::platform::WideString& name, uint32_t streams,
                                    uint64_t n, uint32_t* handle) {
    testing::internal::CaptureStderr();
    oxel::test::FailAllocationOnThisThread(n);
    const int32_t result = ZRAVICreateFileW(name.c_str(), streams, handle);
    const uint64_t made = oxel::test::AllocationsOnThisThread();
    oxel::test::FailAllocationOnThisThread(0);
    testing::internal::GetCapturedStderr();
    // The count goes back with the result because the result alone doesn't show whether the n-th
    // allocation was reached; made < n means that nothing was failed.
    return {result, made};
}

// Fails each allocation of a create of an open name in turn, also the look-up's
// own: a look-up that fails must end the call, or the create would find the
// name not open and truncate the file that the first handle writes.
TEST_F(HandleFunctions, AllocationFailuresNeverLetAnOpenNameBeCreatedAgain) {
    const uint32_t first = create("open.avi");
    writeFrames(first, 2, 100);
    const avitest::Bytes before = avitest::ReadFileBytes(dir_.File("open.avi"));
    ASSERT_FALSE(before.empty());
    const oxel::platform::WideString wide = dir_.WideFile("open.avi");
    for (uint32_t streams : {1u, 0u}) {
        SCOPED_TRACE(streams == 0 ? "append" : "create");
        // Set anew for create and for append, so each of them has to show a failed look-up by
        // itself.
        bool sawException = false;
        for (uint64_t n = 1; n < 10000; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            uint32_t handle = 0;
            const auto [result, made] = createFailingAllocation(wide, streams, n, &handle);
            if (result == ZRAVI_OK) {
                // The shared file is already damaged at this point, so the test stops; the second
                // handle is recorded first to have it closed.
                ADD_FAILURE() << "the open name was created again";
                open_.push_back(handle);
                return;
            }
            EXPECT_EQ(0u, handle);
            if (result == ZRAVI_ERR_EXCEPTION) {
                sawException = true;
            } else {
                // The ordinary answer for a name that is already open. It must also come from the
                // last pass, where no allocation fails.
                EXPECT_EQ(ZRAVI_ERR_ACCESS, result);
            }
            EXPECT_EQ(before, avitest::ReadFileBytes(dir_.File("open.avi")));
            if (made < n) break;  // the call needs fewer allocations: all were tried
        }
        EXPECT_TRUE(sawException) << "no allocation of the look-up was failed";
    }
    // The first handle has to be usable after all the refused calls, not just the bytes on disk
    // unchanged.
    writeFrames(first, 1, 100);
    // HandleFromName gives a slot counted from 0, hence the 1 added to compare it with a handle.
    EXPECT_EQ(first, g_AviFileManager.HandleFromName(wide.c_str()) + 1u) << "still the one file";
}

// Fails each allocation of an append open in turn. A header chunk left without
// its data would be written back shorter by the first data call, and 'movi'
// would move over the old frames: the open fails and leaves the file byte for
// byte, or it succeeds and the appended file is whole.
TEST_F(HandleFunctions, AllocationFailuresInAnAppendOpenLeaveTheFileOrAWholeOne) {
    const uint32_t writer = create("in.avi");
    writeFrames(writer, 3, 101);
    forget(writer);
    ASSERT_EQ(ZRAVI_OK, ZRAVICloseFile(writer));
    const std::string name = dir_.File("in.avi");
    const oxel::platform::WideString wide = dir_.WideFile("in.avi");
    const avitest::Bytes original = avitest::ReadFileBytes(name);
    // The starting file is checked before the sweep, so that a problem found later comes from the
    // append and not from the recording.
    ASSERT_EQ("", avitest::WholeAviProblem(original, 3));

    bool sawParseFailure = false, sawSuccess = false;
    for (uint64_t n = 1; n < 10000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // A pass that succeeds leaves five frames in the file. Writing the original back lets
        // every pass start from three, so that 3 + 2 = 5 holds each time.
        avitest::WriteFileBytes(name, original);
        uint32_t handle = 0;
        const auto [result, made] = createFailingAllocation(wide, 0, n, &handle);
        if (result == ZRAVI_OK) {
            sawSuccess = true;
            // The failing allocation is disarmed by now, so these writes run normally and show
            // whether the open left a damaged tree behind.
            writeFrames(handle, 2, 50);
            ASSERT_EQ(ZRAVI_OK, ZRAVICloseFile(handle));
            EXPECT_EQ("", avitest::WholeAviProblem(avitest::ReadFileBytes(name), 5));
        } else {
            EXPECT_EQ(0u, handle);
            // 500: the file opened, but its entry among the open files found no room.
            EXPECT_TRUE(result == ZRAVI_ERR_PARSE || result == ZRAVI_ERR_EXCEPTION ||
                        result == ZRAVI_ERR_NOMEM || result == ZRAVI_ERR_OPEN)
                << result;
            if (result == ZRAVI_ERR_PARSE) sawParseFailure = true;
            EXPECT_EQ(original, avitest::ReadFileBytes(name)) << "left as it was";
        }
        // Comes after the checks, so the pass without a failed allocation is checked as well: it
        // must open, append and leave a whole file.
        if (made < n) break;  // the call needs fewer allocations: all were tried
    }
    // At least one failure has to hit the buffer of a header chunk, the case this sweep exists
    // for; the open reports it as a parse error.
    EXPECT_TRUE(sawParseFailure) << "no header chunk went without its buffer";
    EXPECT_TRUE(sawSuccess);
}

}  // namespace
