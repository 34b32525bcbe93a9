// The stand-in's own handling of wide names (POSIX only): Windows takes a
// name's 16-bit units as they stand and answers the current folder for an
// empty one.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/crt_io.h"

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

}  // namespace
