/*
 * Tests the two-step size protocol of GetWindowsDirectoryA and compares GetLocalTime with a local
 * time worked out separately. The directory test relies on a first answer that counts the
 * terminator and a final one that does not.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace {

TEST(SystemInfo, WindowsDirectoryAnswersTheSizeItNeedsThenItself) {
    char probe[2];
    const uint32_t needed = GetWindowsDirectoryA(probe, sizeof probe);
    // A result above 2 shows that the probe was too small, so needed is a size with the terminator
    // and not a length.
    ASSERT_GT(needed, 2u);
    std::string directory(needed, '\0');
    EXPECT_EQ(needed, GetWindowsDirectoryA(&directory[0], needed - 1)) << "one unit short";
    EXPECT_EQ(needed - 1, GetWindowsDirectoryA(&directory[0], needed));
    EXPECT_EQ(needed - 1, std::char_traits<char>::length(directory.c_str()));
}

// The local time of a moment, broken down by the system's own rules.
struct LocalFields {
    int year, month, day, hour, minute, second;
};

LocalFields LocalTimeOf(std::time_t seconds) {
#if defined(_WIN32)
    // Through the system's time zone, not the run-time's reading of TZ.
    const uint64_t ticks = (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;
    // FILETIME counts steps of 100 ns from 1601, hence the added seconds and the factor above. The
    // casts split the 64-bit count into its low and high halves.
    const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    FILETIME localFile{};
    SYSTEMTIME local{};
    EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &localFile) &&
                FileTimeToSystemTime(&localFile, &local));
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
#else
    struct tm local {};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the plain year and
    // months from 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
#endif
}

TEST(LocalTime, MatchesTheClockWithMilliseconds) {
    auto now = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    const std::time_t before = now();
    SYSTEMTIME local;
    GetLocalTime(&local);
    const std::time_t after = now();
    auto matches = [&local](std::time_t seconds) {
        const LocalFields f = LocalTimeOf(seconds);
        return local.wSecond == f.second && local.wMinute == f.minute && local.wHour == f.hour &&
               local.wDay == f.day && local.wMonth == f.month && local.wYear == f.year;
    };
    // The second may change between the calls: with before at 10:00:59 and the other two at
    // 10:01:00, only after matches.
    EXPECT_TRUE(matches(before) || matches(after));
    EXPECT_LT(local.wMilliseconds, 1000);
}

}  // namespace
