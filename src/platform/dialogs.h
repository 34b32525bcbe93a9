// The common save dialog.
#pragma once

#include <functional>

#if defined(_WIN32)
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

namespace oxel::platform {
// The system's save dialog behind the test seam below.
BOOL SaveFileNameThroughSeam(OPENFILENAMEW* dialog);
}  // namespace oxel::platform
#undef GetSaveFileName
#define GetSaveFileNameW ::oxel::platform::SaveFileNameThroughSeam
#else
#include <cstdint>

#include "oxel_events.h"
#include "platform/messages.h"
#include "platform/wide.h"

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    void* hInstance;
    const WCHAR* lpstrFilter;
    WCHAR* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    WCHAR* lpstrFile;
    DWORD nMaxFile;
    WCHAR* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const WCHAR* lpstrInitialDir;
    const WCHAR* lpstrTitle;
    DWORD Flags;
    uint16_t nFileOffset;
    uint16_t nFileExtension;
    const WCHAR* lpstrDefExt;
    intptr_t lCustData;
    void* lpfnHook;
    const WCHAR* lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};

#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u

// Asks the user for a file name to save under and writes it, zero-terminated,
// into lpstrFile (at most nMaxFile units with the zero). FALSE when the user
// cancels, when the name does not fit, or when no dialog can be shown here.
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);
#endif

namespace oxel::platform {

// Lets a test stand in for the user; an empty function restores the real dialog.
using SaveDialog = std::function<BOOL(OPENFILENAMEW*)>;
void SetSaveDialogForTesting(SaveDialog dialog);

}  // namespace oxel::platform
