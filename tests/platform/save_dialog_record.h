// The save dialog's record as the recorder fills it, for the dialog tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dialogs.h"
#include "platform/wide.h"

namespace oxel::test {

// Pairs of label and pattern, each ended by a zero. The literal's implicit terminator supplies the
// second zero that closes the list.
constexpr WCHAR kSaveFilter[] = OXEL_WIDE("AVI Datei (*.AVI)\0*.avi\0");
constexpr WCHAR kSaveTitle[] = OXEL_WIDE("Oxel save test");

inline std::string Narrow(const WCHAR* text) {
    std::string out;
    EXPECT_TRUE(oxel::platform::Utf16ToUtf8(text, oxel::platform::WideLength(text), out));
    return out;
}

struct DialogRecord {
    WCHAR file[520] = {};
    OPENFILENAMEW record{};
    explicit DialogRecord(const WCHAR* initialDir = nullptr) {
        record.lStructSize = 136;
        record.lpstrFilter = kSaveFilter;
        // Points into this same object, so a copied DialogRecord would still write to the
        // original's buffer.
        record.lpstrFile = file;
        record.nMaxFile = 516;
        record.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        record.lpstrDefExt = OXEL_WIDE("avi");
        // Only the pointer is kept; the caller's string must outlive the record's use.
        record.lpstrInitialDir = initialDir;
        record.lpstrTitle = kSaveTitle;
    }
};

}  // namespace oxel::test
