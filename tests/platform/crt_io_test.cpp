#include "platform/crt_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

using oxel::platform::WideString;
using oxel::test::Widen;

std::string Narrow(const WideString& wide) {
    std::string out;
    oxel::platform::Utf16ToUtf8(wide.data(), wide.size(), out);
    return out;
}

class CrtIo : public testing::Test {
  protected:
    void TearDown() override { oxel::platform::ClearWriteFaults(); }
    WideString Path(const std::string& name) const { return dir_.WideFile(name); }

    oxel::test::TempDir dir_;
};

TEST_F(CrtIo, FullPathIsAbsoluteAndNormalisedByTheTextAlone) {
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::string path, expected;
    };
#if defined(_WIN32)
    // A rooted path takes the current drive; a trailing separator stays.
    const std::string drive = here.substr(0, 2);
    const Case cases[] = {
        {"/a/b/c.avi", drive + "\\a\\b\\c.avi"},
        {"/a//b///c.avi", drive + "\\a\\b\\c.avi"},
        {"/a/./b/../c.avi", drive + "\\a\\c.avi"},
        {"/../../x", drive + "\\x"},
        {"/a/b/", drive + "\\a\\b\\"},
        {"/", drive + "\\"},
        {"C:/x/../y", "C:\\y"},
        {"missing/dir/../f.avi", here + "\\missing\\f.avi"},
        {"./f.avi", here + "\\f.avi"},
    };
#else
    const std::string cwd = here == "/" ? "" : here;
    const Case cases[] = {
        {"/a/b/c.avi", "/a/b/c.avi"},
        {"/a//b///c.avi", "/a/b/c.avi"},
        {"/a/./b/../c.avi", "/a/c.avi"},
        {"/../../x", "/x"},
        {"/a/b/", "/a/b/"},
        {"/a/b/.", "/a/b/"},
        {"/a/b//", "/a/b/"},
        {"/a/b/..", "/a"},
        {"/", "/"},
        {"missing/dir/../f.avi", cwd + "/missing/f.avi"},
        {"./f.avi", cwd + "/f.avi"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WCHAR buffer[_MAX_PATH];
        WideString path = Widen(c.path);
        ASSERT_EQ(buffer, _wfullpath(buffer, path.c_str(), _MAX_PATH));
        EXPECT_EQ(c.expected, Narrow(buffer));
    }
}

TEST_F(CrtIo, FullPathLongerThanTheLimitFails) {
#if defined(_WIN32)
    const std::string root = "C:\\";
#else
    const std::string root = "/";
#endif
    // Full forms of 259 and 260 units: the second leaves no room for the terminator.
    WCHAR buffer[_MAX_PATH];
    const WideString fits = Widen(root + std::string(259 - root.size(), 'a'));
    const WideString tooLong = Widen(root + std::string(260 - root.size(), 'a'));
    EXPECT_NE(nullptr, _wfullpath(buffer, fits.c_str(), _MAX_PATH));
    EXPECT_EQ(nullptr, _wfullpath(buffer, tooLong.c_str(), _MAX_PATH));
    EXPECT_EQ(nullptr, _wfullpath(buffer, OXEL_WIDE("/abc"), 4)) << "no room for the terminator";

    // Names beyond the limit still have a full form to be told apart by.
    WideString full;
    ASSERT_TRUE(oxel::platform::FullPathOfAnyLength(tooLong.c_str(), full));
#if defined(_WIN32)
    // Of one case there, as the system tells names apart.
    const std::string expected = root + std::string(260 - root.size(), 'A');
#else
    const std::string expected = Narrow(tooLong);
#endif
    EXPECT_EQ(expected, Narrow(full));
    EXPECT_FALSE(oxel::platform::FullPathOfAnyLength(OXEL_WIDE(""), full));
    EXPECT_FALSE(oxel::platform::FullPathOfAnyLength(nullptr, full));
}

TEST_F(CrtIo, OpenFlagsAndFolders) {
    const WideString file = Path("f.bin");
    errno = 0;
    EXPECT_EQ(-1, _wopen(file.c_str(), _O_RDONLY, 0));
    EXPECT_EQ(ENOENT, errno);
    int fd = _wopen(file.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_SEQUENTIAL,
                    _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(5, _write(fd, "hello", 5));
    EXPECT_EQ(5, _filelengthi64(fd));
    EXPECT_EQ(1, _eof(fd));
    EXPECT_EQ(1, _lseeki64(fd, 1, SEEK_SET));
    EXPECT_EQ(0, _eof(fd));
    EXPECT_EQ(0, _chsize_s(fd, 2));
    EXPECT_EQ(2, _filelengthi64(fd));
    EXPECT_EQ(0, _close(fd));

    fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_RANDOM, 0);
    ASSERT_GE(fd, 0);
    char buffer[4] = {};
    EXPECT_EQ(2, _read(fd, buffer, 4));
    EXPECT_EQ(-1, _write(fd, "x", 1)) << "opened read-only";
    _close(fd);

    errno = 0;
    EXPECT_EQ(-1, _wopen(Widen(dir_.Path()).c_str(), _O_RDONLY, 0));
    EXPECT_EQ(EACCES, errno) << "a folder is not a file";
    EXPECT_EQ(-1, _wopen(Widen(dir_.Path()).c_str(), _O_RDWR | _O_CREAT, _S_IREAD | _S_IWRITE));
    EXPECT_EQ(EACCES, errno);
}

TEST_F(CrtIo, WriteFaultsFailOrCutShortThePlannedWrites) {
    const WideString file = Path("f.bin");
    int fd = _wopen(file.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    oxel::platform::InjectWriteFaults({1, 2, EIO, 0});
    EXPECT_EQ(4, _write(fd, "abcd", 4)) << "the first passes";
    errno = 0;
    EXPECT_EQ(-1, _write(fd, "efgh", 4));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(-1, _write(fd, "efgh", 4));
    EXPECT_EQ(4, _write(fd, "ijkl", 4)) << "the plan is spent";
    EXPECT_EQ(4u, oxel::platform::WriteCallsSinceReset());

    oxel::platform::InjectWriteFaults({0, 1, 0, 3});
    EXPECT_EQ(3, _write(fd, "mnop", 4));
    oxel::platform::ClearWriteFaults();
    EXPECT_EQ(4, _write(fd, "qrst", 4));
    EXPECT_EQ(15, _filelengthi64(fd)) << "a short write's bytes reach the file";
    _close(fd);
}

}  // namespace
