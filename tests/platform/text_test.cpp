#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The conversions follow the current locale; these cases need a UTF-8 one.
class LocaleText : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }
    std::string previous_;
};

TEST_F(LocaleText, RoundTripsThroughUtf16) {
    struct Case {
        const char* name;
        const char* multiByte;
        std::u16string wide;
    };
    for (const Case& c : {Case{"ascii", "clip.avi", u"clip.avi"},
                          {"latin", "Z\xC3\xBCrich \xE2\x82\xAC", u"Z\u00FCrich \u20AC"},
                          {"outside the basic plane", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
                          {"empty", "", u""}}) {
        SCOPED_TRACE(c.name);
        oxel::platform::WideString wide;
        ASSERT_TRUE(oxel::platform::MultiByteToWide(c.multiByte, wide));
        EXPECT_EQ(c.wide, wide);
        std::string back;
        ASSERT_TRUE(oxel::platform::WideToMultiByte(wide.c_str(), back));
        EXPECT_EQ(c.multiByte, back);
    }
}

TEST_F(LocaleText, RefusesWhatDoesNotConvert) {
    oxel::platform::WideString wide;
    for (const char* bad : {"\xC3", "a\xFF", "\xED\xA0\x80", "\xC0\xAF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(oxel::platform::MultiByteToWide(bad, wide));
    }
    std::string narrow;
    const char16_t loneHigh[] = {u'a', 0xD834, u'b', 0};
    const char16_t loneLow[] = {0xDD1E, 0};
    EXPECT_FALSE(oxel::platform::WideToMultiByte(loneHigh, narrow));
    EXPECT_FALSE(oxel::platform::WideToMultiByte(loneLow, narrow));
    EXPECT_FALSE(oxel::platform::MultiByteToWide(nullptr, wide));
    EXPECT_FALSE(oxel::platform::WideToMultiByte(nullptr, narrow));
}

}  // namespace
