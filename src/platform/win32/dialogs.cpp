#include "platform/dialogs.h"

#include <mutex>

// The system's own dialog, below the seam.
#undef GetSaveFileNameW

namespace oxel::platform {
namespace {

struct DialogOverride {
    std::mutex mutex;
    SaveDialog dialog;
};

DialogOverride& dialogOverride() {
    // Never destroyed: a dialog may still be asked for while the process unloads.
    static DialogOverride* instance = new DialogOverride;
    return *instance;
}

}  // namespace

void SetSaveDialogForTesting(SaveDialog dialog) {
    DialogOverride& o = dialogOverride();
    std::lock_guard<std::mutex> guard(o.mutex);
    o.dialog = std::move(dialog);
}

BOOL SaveFileNameThroughSeam(OPENFILENAMEW* dialog) {
    try {
        SaveDialog replacement;
        {
            DialogOverride& o = dialogOverride();
            std::lock_guard<std::mutex> guard(o.mutex);
            replacement = o.dialog;
        }
        if (replacement) return replacement(dialog);
    } catch (...) {
        return FALSE;
    }
    return GetSaveFileNameW(dialog);
}

}  // namespace oxel::platform
