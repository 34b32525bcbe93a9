/*
 * Checks how a table of open AVI files hands out, shares and releases handles, using real files in
 * a temporary folder. A handle is the slot index plus one, so 0 can mean none, while slot look-ups
 * answer the bare index or -1. The tests compare result codes, the handle written back, what is on
 * disk and, for many refusals, the log texts added since a mark. The mark has to be taken right
 * before the calls whose texts are compared.
 */
#include "avilib/avi_file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "avilib/avi_file.h"
#include "avilib/avi_manager_support.h"

namespace {

using oxel::test::LogMark;
using oxel::test::LogTextsSince;
using oxel::test::TempDir;

// A manager of the test's own, so the slots of the library's stay untouched.
class FileManager : public ::testing::Test {
  protected:
    // Builds the text Open is expected to log: method name, a fixed 0, the file name, mode, stream
    // count and result. The format must take its arguments in this order, and text past 511
    // characters is cut, so a very long name would not match.
    std::string line(const char* format, const std::string& name, int mode, int streams,
                     int result) const {
        char text[512];
        std::snprintf(text, sizeof text, format, "CAviFileManager::Open", 0, name.c_str(), mode,
                      streams, result);
        return text;
    }
    // Opens for writing. A stream count of 1 or more creates the file, while 0 would ask for an
    // append to an existing one.
    int32_t create(uint32_t* handle, const std::string& name, uint32_t streams = 1) {
        return manager_.Open(handle, dir_.WideFile(name).c_str(), true, streams);
    }

    // Members are destroyed in reverse order, so the manager goes first and can complete files
    // left open while the folder object still exists.
    TempDir dir_;
    CAviFileManager manager_;
};

const char OPEN_LINE[] = "Error: FM::%s(%d, %s, %d, %d) returned %d ";

TEST_F(FileManager, AllSlotsInUseRefuseTheNextOpenAndFreedSlotsAreReusedLowestFirst) {
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < AVI_MAX_FILES; ++i) {
        uint32_t handle = 0;
        ASSERT_EQ(ZRAVI_OK, create(&handle, "f" + std::to_string(i) + ".avi"));
        ASSERT_EQ(i + 1, handle);
        handles.push_back(handle);
    }
    uint32_t mark = LogMark();
    // The refused open has to write 0 over this value.
    uint32_t handle = 99;
    EXPECT_EQ(ZRAVI_ERR_TOOMANY, create(&handle, "one-too-many.avi"));
    EXPECT_EQ(0u, handle);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("one-too-many.avi"))) << "nothing on disk";
    // The slot search logs its own failure first and Open adds its result after it, so the order
    // of the two texts matters.
    EXPECT_EQ((std::vector<std::string>{"Error: FM::CAviFileManager::FindFreeHandle returned -1 ",
                                        line(OPEN_LINE, dir_.File("one-too-many.avi"), 1, 1, 502)}),
              LogTextsSince(mark));

    // Released as 200 then 10 but handed out as 10 then 200, so the search goes by slot number and
    // not by which was freed first.
    EXPECT_EQ(ZRAVI_OK, manager_.Close(200));
    EXPECT_EQ(ZRAVI_OK, manager_.Close(10));
    EXPECT_EQ(ZRAVI_OK, create(&handle, "again.avi"));
    EXPECT_EQ(10u, handle);
    EXPECT_EQ(ZRAVI_OK, create(&handle, "again2.avi"));
    EXPECT_EQ(200u, handle);
}

TEST_F(FileManager, ReadOpensShareTheSlotUntilTheLastRelease) {
    uint32_t writer = 0;
    ASSERT_EQ(ZRAVI_OK, create(&writer, "shared.avi"));
    uint32_t reader = 0, reader2 = 0;
    ASSERT_EQ(ZRAVI_OK, manager_.Open(&reader, dir_.WideFile("shared.avi").c_str(), false, 0));
    // Even a stream count of 7 is accepted, because a read open of a name already in the table
    // just adds a reference.
    ASSERT_EQ(ZRAVI_OK, manager_.Open(&reader2, dir_.WideFile("shared.avi").c_str(), false, 7));
    EXPECT_EQ(writer, reader);
    EXPECT_EQ(writer, reader2);
    CAviFile* file = manager_.FromHandle(writer);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->IsWritable()) << "shared in the mode it was opened in";

    // One create and two read opens make three references, and each needs its own Close on the
    // common handle.
    EXPECT_EQ(ZRAVI_OK, manager_.Close(writer));
    EXPECT_EQ(ZRAVI_OK, manager_.Close(writer));
    EXPECT_EQ(file, manager_.FromHandle(writer)) << "still open for the last reference";
    EXPECT_EQ(ZRAVI_OK, manager_.Close(writer));  // the last: closes and completes the file
    EXPECT_EQ(252u, oxel::test::ReadWholeFile(dir_.File("shared.avi")).size());

    uint32_t mark = LogMark();
    // A fourth Close finds slot 0 empty. Only the start of the text is compared, since what
    // follows LE: is not fixed here.
    EXPECT_EQ(ZRAVI_ERR_HANDLE, manager_.Close(writer));
    std::vector<std::string> lines = LogTextsSince(mark);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("Error: FM::CAviFileManager::Close2(0) LE: ")) << lines[0];
}

TEST_F(FileManager, AWriteOpenOfAnOpenNameIsRefusedWhateverTheSpelling) {
    uint32_t handle = 0;
    ASSERT_EQ(ZRAVI_OK, create(&handle, "taken.avi"));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // The relative spelling names the taken file only from inside its folder. The working
    // directory belongs to the whole process, so it is put back below; the loop uses EXPECT so
    // that a mismatch cannot skip that.
    ASSERT_EQ(0, chdir(dir_.Path().c_str()));
    struct Case {
        const char* name;
        std::string spelling;
        uint32_t streams;
    };
    // The test never makes the folder sub, so matching the dot steps cannot depend on it being
    // there.
    const Case cases[] = {
        {"same name, create", dir_.File("taken.avi"), 1},
        {"same name, append", dir_.File("taken.avi"), 0},
        {"relative name", "taken.avi", 1},
        {"dot steps", dir_.Path() + "/./sub/../taken.avi", 2},
#if defined(_WIN32)
        // Names that differ in case or in the kind of separator name one file there.
        {"other case", dir_.File("TAKEN.Avi"), 1},
        {"back slash", dir_.Path() + "\\taken.avi", 1},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t mark = LogMark();
        uint32_t other = 5;
        EXPECT_EQ(ZRAVI_ERR_ACCESS,
                  manager_.Open(&other, oxel::test::Widen(c.spelling).c_str(), true, c.streams));
        EXPECT_EQ(0u, other);
        // The log keeps the caller's spelling, even though names are matched in a common form.
        EXPECT_EQ(std::vector<std::string>{line(OPEN_LINE, c.spelling, 1,
                                                static_cast<int>(c.streams), 501)},
                  LogTextsSince(mark));
    }
    ASSERT_EQ(0, chdir(cwd));
    // This look-up answers the slot index, 0 for handle 1, and -1 for a name that is not open.
    EXPECT_EQ(0, manager_.HandleFromName(dir_.WideFile("taken.avi").c_str()));
    EXPECT_EQ(-1, manager_.HandleFromName(dir_.WideFile("other.avi").c_str()));
}

TEST_F(FileManager, FailedOpensTakeNoSlotAndReportTheFilesCode) {
    struct Case {
        const char* name;
        std::string file;
        bool mode;
        uint32_t streams;
        int32_t result;
        bool leavesEmptyFile;
    };
    // Five streams fail only after the file was created, so an empty file stays behind; the other
    // cases leave nothing on disk.
    const Case cases[] = {
        {"five streams", dir_.File("five.avi"), true, 5, ZRAVI_ERR_HEADER, true},
        {"append to a missing file", dir_.File("missing.avi"), true, 0, ZRAVI_ERR_OPEN, false},
        {"read a missing file", dir_.File("missing.avi"), false, 0, ZRAVI_ERR_OPEN, false},
        {"create in a missing folder", dir_.File("no/such.avi"), true, 1, ZRAVI_ERR_NOTFOUND,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t mark = LogMark();
        uint32_t handle = 77;
        EXPECT_EQ(c.result,
                  manager_.Open(&handle, oxel::test::Widen(c.file).c_str(), c.mode, c.streams));
        EXPECT_EQ(0u, handle);
        // Slot 0 is still the lowest free one, so the failed open kept nothing.
        EXPECT_EQ(0, manager_.FindFreeHandle());
        EXPECT_EQ(std::vector<std::string>{line(OPEN_LINE, c.file, c.mode ? 1 : 0,
                                                static_cast<int>(c.streams), c.result)},
                  LogTextsSince(mark));
        EXPECT_EQ(c.leavesEmptyFile, std::filesystem::exists(c.file));
        if (c.leavesEmptyFile) {
            EXPECT_EQ("", oxel::test::ReadWholeFile(c.file));
        }
    }
}

TEST_F(FileManager, ReadOpenOfAFileNotYetOpenParsesIt) {
    uint32_t handle = 0;
    ASSERT_EQ(ZRAVI_OK, create(&handle, "closed.avi"));
    ASSERT_EQ(ZRAVI_OK, manager_.Close(handle));
    // The first handle is gone, so there is nothing to share: the file is opened anew, this time
    // read-only.
    ASSERT_EQ(ZRAVI_OK, manager_.Open(&handle, dir_.WideFile("closed.avi").c_str(), false, 0));
    CAviFile* file = manager_.FromHandle(handle);
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->IsWritable());
    avi::AVIMAINHEADER header;
    EXPECT_TRUE(file->GetMainHeader(&header));
    EXPECT_EQ(ZRAVI_OK, manager_.Close(handle));
}

TEST_F(FileManager, LookUpsOutsideTheTableAnswerNothingAndSayWhich) {
    struct Case {
        uint32_t handle;
        const char* fromHandleLine;
        const char* closeLinePrefix;
    };
    // Look-ups use handle - 1: 0 becomes -1 and 257 becomes 256, both outside the table, while 3
    // becomes slot 2, inside but empty. Close logs the first kind as Close1 and the second as
    // Close2.
    const Case cases[] = {
        {0, "Error: FM::CAviFileManager::FromHandle(-1) returned NULL ",
         "Error: FM::CAviFileManager::Close1(-1) LE: "},
        {257, "Error: FM::CAviFileManager::FromHandle(256) returned NULL ",
         "Error: FM::CAviFileManager::Close1(256) LE: "},
        {3, "Error: FM::CAviFileManager::FromHandle(2) returned NULL ",
         "Error: FM::CAviFileManager::Close2(2) LE: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        uint32_t mark = LogMark();
        EXPECT_EQ(nullptr, manager_.FromHandle(c.handle));
        EXPECT_EQ(ZRAVI_ERR_HANDLE, manager_.Close(c.handle));
        std::vector<std::string> lines = LogTextsSince(mark);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(c.fromHandleLine, lines[0]);
        EXPECT_EQ(0u, lines[1].find(c.closeLinePrefix)) << lines[1];
    }
}

TEST_F(FileManager, NullArgumentsAreRefusedAsInvalid) {
    uint32_t handle = 3;
    // A null name still clears the handle. A null handle pointer is refused before a file is made,
    // as the last check shows.
    EXPECT_EQ(ZRAVI_ERR_INVALID, manager_.Open(&handle, nullptr, true, 1));
    EXPECT_EQ(0u, handle);
    EXPECT_EQ(ZRAVI_ERR_INVALID, manager_.Open(nullptr, dir_.WideFile("x.avi").c_str(), true, 1));
    EXPECT_EQ(-1, manager_.HandleFromName(nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("x.avi")));
}

TEST_F(FileManager, DestructionCompletesEveryFileStillOpen) {
    std::string name = dir_.File("left-open.avi");
    {
        // Local to this block, so that its destructor runs at the closing brace and the completed
        // file can be read afterwards.
        CAviFileManager manager;
        uint32_t handle = 0;
        ASSERT_EQ(ZRAVI_OK, manager.Open(&handle, oxel::test::Widen(name).c_str(), true, 1));
        uint32_t sizes[] = {100};
        uint32_t written[1] = {0};
        uint32_t* writtenArray = written;
        std::vector<uint8_t> bytes(100, 0xAB);
        const void* data[] = {bytes.data()};
        ASSERT_EQ(ZRAVI_OK,
                  manager.FromHandle(handle)->SetData(1, data, sizes, &writtenArray, nullptr));
        // The chunk went over the empty index's header at 244; no index yet.
        EXPECT_EQ(244u + 8 + 100, oxel::test::ReadWholeFile(name).size());
    }
    // The data ended at 244 + 8 + 100 = 352; there the destructor puts an 8-byte index header and
    // one 16-byte entry.
    std::string bytes = oxel::test::ReadWholeFile(name);
    EXPECT_EQ(352u + 8 + 16, bytes.size()) << "the index follows the chunk";
    EXPECT_EQ("idx1", bytes.substr(352, 4));
}

}  // namespace

namespace {

// A name whose full path is longer than the 260 units a file keeps of it is
// still found open: a second create of it would otherwise truncate the file
// the first handle writes.
TEST_F(FileManager, ALongNameIsStillFoundOpen) {
    // Parts of 200 and 104 characters pass 260 together, while each stays within the 255 that
    // common file systems allow for one name.
    const std::string folder = dir_.File(std::string(200, 'd'));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string name = folder + "/" + std::string(100, 'n') + ".avi";
    const oxel::platform::WideString wide = oxel::test::Widen(name);
    uint32_t first = 0, second = 0, reader = 0;
    ASSERT_EQ(ZRAVI_OK, manager_.Open(&first, wide.c_str(), true, 1));
    EXPECT_EQ(ZRAVI_ERR_ACCESS, manager_.Open(&second, wide.c_str(), true, 1));
    EXPECT_EQ(ZRAVI_OK, manager_.Open(&reader, wide.c_str(), false, 0));
    EXPECT_EQ(first, reader);
    EXPECT_EQ(ZRAVI_OK, manager_.Close(reader));
    EXPECT_EQ(ZRAVI_OK, manager_.Close(first));
    // Released, the name opens again.
    EXPECT_EQ(ZRAVI_OK, manager_.Open(&second, wide.c_str(), true, 1));
    EXPECT_EQ(ZRAVI_OK, manager_.Close(second));
}

}  // namespace
