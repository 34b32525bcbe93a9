// The stand-in's own handling of wide names (POSIX only): Windows takes a
// name's 16-bit units as they stand and answers the current folder for an
// empty one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/crt_io.h"
#include "temp_dir.h"

namespace {

TEST(CrtIoPosix, OpenRefusesPathsThatAreNotUtf16) {
    const WCHAR lone[] = {u'/', u't', 0xD800, u'x', 0};
    errno = 0;
    EXPECT_EQ(-1, _wopen(lone, _O_RDWR | _O_CREAT, _S_IREAD | _S_IWRITE));
    EXPECT_EQ(EINVAL, errno);
}

TEST(CrtIoPosix, EmptyPathHasNoFullForm) {
    WCHAR buffer[_MAX_PATH];
    EXPECT_EQ(nullptr, _wfullpath(buffer, u"", _MAX_PATH));
}

// A name ending in a separator names a folder here: its open neither creates
// nor truncates the file that the name without the separator spells. Windows
// keeps its own rules, which take a closing '.' away.
TEST(CrtIoPosix, NameThatEndsInASeparatorIsOpenedAsAFolder) {
    oxel::test::TempDir dir;
    const std::string keep = dir.File("keep.txt");
    std::FILE* f = std::fopen(keep.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("kept", f);
    std::fclose(f);
    for (const std::string& name : {keep + "/", keep + "/.", dir.File("newdir/"),
                                    dir.File("newdir/."), dir.File("newdir//")}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(-1, _wopen(oxel::test::Widen(name).c_str(),
                             _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE));
        EXPECT_EQ(EACCES, errno);
        EXPECT_EQ(4u, std::filesystem::file_size(keep));
        EXPECT_FALSE(std::filesystem::exists(dir.File("newdir")));
    }
}

}  // namespace
