#include "platform/wide.h"

#include <gtest/gtest.h>

namespace {

using oxel::platform::Utf16ToUtf8;
using oxel::platform::Utf8ToUtf16;
using oxel::platform::WideString;

TEST(WideText, RoundTripsEveryPlane) {
    const WideString samples[] = {OXEL_WIDE(""), OXEL_WIDE("plain.avi"),
                                  OXEL_WIDE("Gr\u00fc\u00dfe"), OXEL_WIDE("\u65e5\u672c"),
                                  OXEL_WIDE("\U0001F3A5 clip")};
    for (const WideString& text : samples) {
        std::string utf8;
        ASSERT_TRUE(Utf16ToUtf8(text.data(), text.size(), utf8));
        WideString back;
        ASSERT_TRUE(Utf8ToUtf16(utf8.data(), utf8.size(), back));
        EXPECT_EQ(text, back);
    }
}

TEST(WideText, MalformedTextIsRefused) {
    std::string utf8;
    const WCHAR loneHigh[] = {0xD800, OXEL_WIDE('a')};
    EXPECT_FALSE(Utf16ToUtf8(loneHigh, 2, utf8));
    const WCHAR loneLow[] = {0xDC00};
    EXPECT_FALSE(Utf16ToUtf8(loneLow, 1, utf8));
    WideString wide;
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80", "\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Utf8ToUtf16(bad, std::char_traits<char>::length(bad), wide));
    }
}

}  // namespace
