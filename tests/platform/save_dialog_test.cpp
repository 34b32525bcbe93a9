/*
 * Replaces the save dialog with a function that fills in a path, and checks that GetSaveFileNameW
 * hands it on.
 */
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "save_dialog_record.h"

namespace {

using oxel::platform::WideString;

TEST(SaveDialog, SeamStandsInForTheUser) {
    const WideString chosen = OXEL_WIDE("/tmp/chosen.avi");
    oxel::platform::SetSaveDialogForTesting([&chosen](OPENFILENAMEW* dialog) {
        // The extra unit copies the terminator.
        std::char_traits<WCHAR>::copy(dialog->lpstrFile, chosen.c_str(), chosen.size() + 1);
        return TRUE;
    });
    oxel::test::DialogRecord dialog;
    EXPECT_TRUE(GetSaveFileNameW(&dialog.record));
    EXPECT_EQ(chosen, WideString(dialog.file));
    // The replacement refers to the local chosen, so it must be removed before the test returns.
    oxel::platform::SetSaveDialogForTesting(nullptr);
}

}  // namespace
