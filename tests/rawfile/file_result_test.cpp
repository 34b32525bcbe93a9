#include "rawfile/file_result.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qverrors.h"
#include "rawfile/raw_test_support.h"

namespace {

using namespace oxelFile;

TEST(FileResult, TableHoldsExactlyTheNineRows) {
    using Row = std::pair<int32_t, int32_t>;
    const std::vector<Row> expected = {{0, 0},   {2, 325}, {3, 324}, {4, 304}, {5, 314},
                                       {6, 326}, {7, 327}, {8, 328}, {16, 323}};
    const std::vector<Row> rows(g_FileResultMap.begin(), g_FileResultMap.end());
    EXPECT_EQ(expected, rows);
}

TEST(FileResult, TranslatesEveryResult) {
    struct Case {
        int32_t result;
        uint32_t exported;
    };
    for (const Case& c : {Case{RAWFILE_OK, QV_SUCCESS},
                          {RAWFILE_NOT_OPEN, QV_ERR_FILE_NOT_OPEN},
                          {RAWFILE_WRONG_MODE, QV_ERR_FILE_MODE},
                          {RAWFILE_NO_INFO, QV_ERR_INVALID_PARAMETER},
                          {RAWFILE_BAD_ARGUMENT, QV_ERR_INVALID_VALUE},
                          {RAWFILE_WRITE_ERROR, QV_ERR_FILE_WRITE},
                          {RAWFILE_READ_ERROR, QV_ERR_FILE_READ},
                          {RAWFILE_SEEK_ERROR, QV_ERR_FILE_SEEK},
                          {16, QV_ERR_INTERNAL},
                          {1, QV_ERR_INTERNAL},
                          {-1, QV_ERR_INTERNAL},
                          {9, QV_ERR_INTERNAL},
                          {INT32_MIN, QV_ERR_INTERNAL}}) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(c.exported, TranslateFileResult(c.result));
    }
}

TEST(FileResult, LooksUpAndOpensThroughTheManager) {
    oxel::test::TempDir dir;
    CFileManager manager;
    uint32_t id = 0;
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
    EXPECT_FALSE(GetRawFile(&manager, id + 1));
    const boost::shared_ptr<IFile> file = GetRawFile(&manager, id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file, manager.GetFile(id));
    std::string path = dir.File("opened.raw");
    EXPECT_EQ(RAWFILE_OK, OpenRawFile(file, path));
    EXPECT_EQ(32u, rawtest::ReadBytes(path).size());
    EXPECT_EQ(RAWFILE_BAD_ARGUMENT, OpenRawFile(file, std::string()));
}

}  // namespace
