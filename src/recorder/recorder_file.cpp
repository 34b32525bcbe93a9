// Choosing the file's name, and opening and closing the recording's AVI file.
#include <algorithm>
#include <new>

#include "platform/dialogs.h"
#include "qverrors.h"
#include "recorder/recorder.h"

namespace {

// The save dialog's record: a 520-unit name buffer of which it may use 516.
constexpr DWORD kDialogStructSize = 136;
constexpr size_t kDialogBufferLength = 520;
constexpr DWORD kDialogMaxFile = 516;
// The filter list: pairs of description and pattern, each zero-terminated, and one more zero.
constexpr WCHAR kAviFilter[] = OXEL_WIDE("AVI Datei (*.AVI)\0*.avi\0");
// The dialog appends this to a typed name that has no extension.
constexpr WCHAR kAviExtension[] = OXEL_WIDE("avi");

}  // namespace

uint32_t COxelAvi::SetCodec(const CodecInfo* info) {
    if (IsRecording() || (m_avi != nullptr && m_avi->IsOpened())) return QV_ERR_RECORDING;
    if (info == nullptr) return QV_ERR_INVALID_PARAMETER;
    // The codec's settings are what a worker that outlived its stop still reads.
    WaitForWorkerEnd();
    CCodec::SetCodec(info);
    return QV_SUCCESS;
}

// Leaves the result in field, which is empty after any failure. A given name is taken as it
// stands.
uint32_t COxelAvi::ChooseFileName(const WCHAR* name, oxel::platform::WideString& field,
                                  bool filterOn) {
    const bool present = name != nullptr && name[0] != 0;
    // Clearing comes before name is read, so name must not point into field.
    field.clear();
    try {
        if (present) {
            field.assign(name);
            return QV_SUCCESS;
        }
        // Zeroed because the dialog takes the buffer's first content as the proposed name.
        WCHAR chosen[kDialogBufferLength] = {};
        OPENFILENAMEW dialog{};
        dialog.lStructSize = kDialogStructSize;
        dialog.hwndOwner = nullptr;
        dialog.lpstrFile = chosen;
        dialog.nMaxFile = kDialogMaxFile;
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        if (filterOn) {
            dialog.lpstrFilter = kAviFilter;
            dialog.lpstrDefExt = kAviExtension;
        }
        // Blocks until the user answers.
        if (!GetSaveFileNameW(&dialog)) return kNotAccepted;
        // The search is bounded, so without a zero the name ends after 515 units.
        WCHAR* end = std::find(chosen, chosen + kDialogMaxFile - 1, WCHAR{0});
        field.assign(chosen, end);
        return QV_SUCCESS;
    } catch (const std::bad_alloc&) {
        field.clear();
        return QV_ERR_NO_MEMORY;
    }
}

uint32_t COxelAvi::Open(const WCHAR* name) {
    if (FileInUse()) return QV_ERR_RECORDING;
    WaitForWorkerEnd();
    if (ChooseFileName(name, m_fileName, true) != QV_SUCCESS) return QV_ERR_AVI_FILE;
    m_avi.reset(new (std::nothrow) CAvi());
    if (m_avi == nullptr) return QV_ERR_NO_MEMORY;
    ResetFrameCounters();
    if (m_avi->Open(m_fileName.c_str(), static_cast<uint32_t>(m_frameTime), m_width, m_height, 1,
                    GetCodecType()) != 0) {
        // Dropping the object makes FileInUse false again, so another open can be tried.
        m_avi.reset();
        return QV_ERR_COMPRESS;
    }
    const uint32_t fourCC = GetFourCC();
    if (Subsampling()) {
        SetImageSize(m_reducedWidth, m_reducedHeight);
    } else {
        SetImageSize(m_width, m_height);
    }
    ResetByteCounter();
    if (m_avi->SetFormatIf(true, &fourCC, GetFormat(), GetFormatSize(true)) != 0) {
        // The file stays attached here, so a further open answers 309 until Close is called.
        return QV_ERR_AVI_HEADER;
    }
    return QV_SUCCESS;
}

uint32_t COxelAvi::Close() {
    // The order matters: WaitForWorkerEnd returns at once while a recording still runs, so it must
    // be stopped first.
    if (IsRecording()) Stop();
    WaitForWorkerEnd();
    if (m_avi != nullptr) {
        CloseAviFile();
        m_kilobytesWritten = 0.0f;
    }
    return QV_SUCCESS;
}

// Does not wait for the worker itself; Close and Cleanup do so before calling it, since a late
// worker may still be writing to the file.
void COxelAvi::CloseAviFile() {
    if (m_avi == nullptr) return;
    m_avi->ClearHeaderFlag();
    m_avi->Close();
    m_avi.reset();
}
