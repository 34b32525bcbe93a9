/*
 * Shows the save dialog through a replaceable function: one that is set answers alone, otherwise
 * the system's dialog opens.
 */
#include "platform/dialogs.h"

#include "platform/test_seam.h"

// The system's own dialog, below the seam.
#undef GetSaveFileNameW

namespace oxel::platform {

void SetSaveDialogForTesting(SaveDialog dialog) {
    TestSeam<SaveDialog>::Instance().Set(std::move(dialog));
}

BOOL SaveFileNameThroughSeam(OPENFILENAMEW* dialog) {
    try {
        if (auto replacement = TestSeam<SaveDialog>::Instance().Get())
            return (*replacement)(dialog);
    } catch (...) {
        // An exception ends here and reads as a dialog without a chosen name.
        return FALSE;
    }
    return GetSaveFileNameW(dialog);
}

}  // namespace oxel::platform
