/*
 * Converts text between the current locale's multibyte encoding and UTF-16, in both directions,
 * and checks what is refused. The fixture switches LC_CTYPE before a test and restores it
 * afterwards. The tables differ by platform to suit the locale in kLocale, while the test bodies
 * are shared.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using oxel::platform::WideString;

struct Conversion {
    const char* name;
    // Bytes in the encoding of kLocale, so the same text is spelled differently in the two tables.
    const char* multiByte;
    WideString wide;
};

#if defined(_WIN32)
// The run-time has no UTF-8 locale; a code-page locale converts through its code page.
constexpr char kLocale[] = ".1252";
const std::vector<Conversion> kConversions = {
    {"ascii", "clip.avi", OXEL_WIDE("clip.avi")},
    {"code page 1252", "Z\xFCrich \x80", OXEL_WIDE("Z\u00FCrich \u20AC")},
    {"empty", "", OXEL_WIDE("")},
};
// Empty, so the loop over refused multibyte input does nothing on Windows.
const std::vector<const char*> kBadMultiByte = {};
// Beside the lone surrogates: a character the code page has no byte for.
const std::vector<WideString> kBadWide = {OXEL_WIDE("\u65E5")};
#else
constexpr char kLocale[] = "C.UTF-8";
const std::vector<Conversion> kConversions = {
    {"ascii", "clip.avi", OXEL_WIDE("clip.avi")},
    {"latin", "Z\xC3\xBCrich \xE2\x82\xAC", OXEL_WIDE("Z\u00FCrich \u20AC")},
    {"outside the basic plane", "\xF0\x9D\x84\x9E", OXEL_WIDE("\U0001D11E")},
    {"empty", "", OXEL_WIDE("")},
};
// Each entry breaks a rule of UTF-8, so the conversion has to fail rather than drop or replace
// bytes.
const std::vector<const char*> kBadMultiByte = {"\xC3", "a\xFF", "\xED\xA0\x80", "\xC0\xAF"};
const std::vector<WideString> kBadWide = {};
#endif

// The conversions follow the current locale.
class LocaleText : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string because the next setlocale call may overwrite the text it returned.
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, kLocale) == nullptr) GTEST_SKIP() << "no locale " << kLocale;
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }
    std::string previous_;
};

TEST_F(LocaleText, RoundTripsThroughUtf16) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.name);
        WideString wide;
        ASSERT_TRUE(oxel::platform::MultiByteToWide(c.multiByte, wide));
        EXPECT_EQ(c.wide, wide);
        std::string back;
        ASSERT_TRUE(oxel::platform::WideToMultiByte(wide.c_str(), back));
        EXPECT_EQ(c.multiByte, back);
    }
}

TEST_F(LocaleText, RefusesWhatDoesNotConvert) {
    WideString wide;
    for (const char* bad : kBadMultiByte) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(oxel::platform::MultiByteToWide(bad, wide));
    }
    std::string narrow;
    // A high surrogate is valid only with a low one right after it, and here a plain letter
    // follows. Together, 0xD834 and 0xDD1E would form the valid pair for U+1D11E; each alone must
    // be refused.
    const WCHAR loneHigh[] = {OXEL_WIDE('a'), 0xD834, OXEL_WIDE('b'), 0};
    const WCHAR loneLow[] = {0xDD1E, 0};
    EXPECT_FALSE(oxel::platform::WideToMultiByte(loneHigh, narrow));
    EXPECT_FALSE(oxel::platform::WideToMultiByte(loneLow, narrow));
    for (const WideString& bad : kBadWide)
        EXPECT_FALSE(oxel::platform::WideToMultiByte(bad.c_str(), narrow));
    // Null is answered with false, unlike the empty string, which converts to an empty result.
    EXPECT_FALSE(oxel::platform::MultiByteToWide(nullptr, wide));
    EXPECT_FALSE(oxel::platform::WideToMultiByte(nullptr, narrow));
}

}  // namespace
