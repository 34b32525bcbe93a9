/*
 * Drives the recorder through opening, naming and closing its AVI file, and checks what ends up on
 * disk. A SaveDialogAnswer replaces the save dialog for a scope, so a test can cancel or choose a
 * name and then look at the record the dialog was given. Tests that check headers let the recorder
 * go out of scope before ReadAvi parses the finished file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dialogs.h"
#include "platform/wide.h"
#include "qverrors.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"

namespace {

using oxel::platform::WideString;
using recorder_test::TempDir;
using recorder_test::Utf16;

// Stands in for the user at the save dialog for the test's life.
class SaveDialogAnswer {
  public:
    explicit SaveDialogAnswer(std::function<BOOL(OPENFILENAMEW*)> answer) {
        // The handler captures this, so the object must stay where it is until the destructor
        // takes the handler out. The record is copied before the answer runs and so shows what was
        // passed in; the copy is shallow, and its string pointers still lead to the caller's text.
        oxel::platform::SetSaveDialogForTesting([this, answer](OPENFILENAMEW* dialog) {
            ++m_shown;
            m_record = *dialog;
            return answer(dialog);
        });
    }
    ~SaveDialogAnswer() { oxel::platform::SetSaveDialogForTesting(nullptr); }
    int Shown() const { return m_shown; }
    const OPENFILENAMEW& Record() const { return m_record; }

  private:
    int m_shown = 0;
    OPENFILENAMEW m_record{};
};

BOOL Cancel(OPENFILENAMEW*) { return FALSE; }

std::function<BOOL(OPENFILENAMEW*)> Choose(const WideString& name) {
    return [name](OPENFILENAMEW* dialog) {
        // copy writes no terminator, so the zero is set by hand. The name must be shorter than the
        // dialog's buffer, whose size is not looked at here.
        name.copy(dialog->lpstrFile, name.size());
        dialog->lpstrFile[name.size()] = 0;
        return TRUE;
    };
}

// The caller owns the result; the tests put it in a unique_ptr.
COxelAvi* NewRecorder(int32_t width = 32, int32_t height = 16) {
    auto* recorder = new COxelAvi(1);
    recorder->Init(COxelAvi::kModeRecord);
    recorder->SetParameter(COxelAvi::PARAM_WIDTH, width);
    recorder->SetParameter(COxelAvi::PARAM_HEIGHT, height);
    return recorder;
}

TEST(COxelAviFile, SaveDialogIsShownWithoutAName) {
    // A null pointer and an empty text must act alike: the dialog appears once, and cancelling it
    // leaves neither name nor file, so Start fails too.
    for (const WCHAR* name : {static_cast<const WCHAR*>(nullptr), OXEL_WIDE("")}) {
        SCOPED_TRACE(name == nullptr ? "null" : "empty");
        std::unique_ptr<COxelAvi> recorder(NewRecorder());
        SaveDialogAnswer dialog(Cancel);
        EXPECT_EQ(QV_ERR_AVI_FILE, recorder->Open(name));
        EXPECT_EQ(1, dialog.Shown());
        EXPECT_TRUE(recorder->FileName().empty());
        EXPECT_FALSE(recorder->HasAviFile());
        EXPECT_EQ(QV_ERR_AVI_FILE, recorder->Start());

        const OPENFILENAMEW& record = dialog.Record();
        EXPECT_EQ(136u, record.lStructSize);
        EXPECT_EQ(nullptr, record.hwndOwner);
        EXPECT_EQ(516u, record.nMaxFile);
        EXPECT_EQ(6u, record.Flags);
        EXPECT_EQ(WideString(OXEL_WIDE("avi")), record.lpstrDefExt);
        // The filter list: description, pattern, each ending in a zero, then one more.
        const WideString filter(record.lpstrFilter, 25);
        // 25 units: 17 of description and a zero, 5 of pattern and a zero, and the literal's own
        // terminator as the last zero.
        EXPECT_EQ(WideString(OXEL_WIDE("AVI Datei (*.AVI)\0*.avi\0"), 25), filter);
    }
}

TEST(COxelAviFile, NameChosenInTheDialogIsKeptWhole) {
    TempDir dir;
    const std::string path = recorder_test::LongPath(dir.Path(), 300);
    ASSERT_EQ(300u, path.size());
    std::unique_ptr<COxelAvi> recorder(NewRecorder());
    // 300 characters pass the classic Windows limit of 260, so a name cut there would show.
    SaveDialogAnswer dialog(Choose(Utf16(path)));
    ASSERT_EQ(0u, recorder->Open(nullptr));
    EXPECT_EQ(Utf16(path), recorder->FileName());
    EXPECT_TRUE(recorder->HasAviFile());
    recorder->Close();
    EXPECT_TRUE(recorder_test::FileExists(path));
}

TEST(COxelAviFile, OpenRefusals) {
    TempDir dir;
    std::unique_ptr<COxelAvi> recorder(NewRecorder());
    const WideString first = Utf16(dir.File("first.avi"));
    ASSERT_EQ(0u, recorder->Open(first.c_str()));
    // While a file is attached, a second name and a codec change are both refused, and the first
    // name and codec stay.
    EXPECT_EQ(QV_ERR_RECORDING, recorder->Open(Utf16(dir.File("second.avi")).c_str()));
    EXPECT_EQ(first, recorder->FileName());
    CodecInfo raw{};
    raw.codecType = CODEC_RAW;
    EXPECT_EQ(QV_ERR_RECORDING, recorder->SetCodec(&raw));
    EXPECT_EQ(uint32_t{CODEC_MJPEG}, recorder->GetCodecType());

    // A file that cannot be created: counters cleared, name kept, nothing attached.
    ASSERT_EQ(0u, recorder->Start());
    recorder->AddFrame(nullptr);
    ASSERT_EQ(0u, recorder->Stop());
    EXPECT_EQ(QV_ERR_FRAME_REFUSED, recorder->AddFrame("x"));
    // The counter must stand at 1 here, or its zero after the failed Open below would show no
    // reset.
    EXPECT_EQ(1u, recorder->LostFrames());
    ASSERT_EQ(0u, recorder->Close());
    const WideString missing = Utf16(dir.File("missing/x.avi"));
    EXPECT_EQ(QV_ERR_COMPRESS, recorder->Open(missing.c_str()));
    EXPECT_EQ(missing, recorder->FileName());
    EXPECT_FALSE(recorder->HasAviFile());
    EXPECT_EQ(0u, recorder->LostFrames());
}

TEST(COxelAviFile, CodecTypeOutsideTheTwoChangesNothing) {
    COxelAvi recorder(1);
    CodecInfo unknown{};
    unknown.codecType = 5;
    // An unknown type is not reported as an error: the call answers 0 and the codec stays MJPEG.
    EXPECT_EQ(0u, recorder.SetCodec(&unknown));
    EXPECT_EQ(uint32_t{CODEC_MJPEG}, recorder.GetCodecType());
}

TEST(COxelAviFile, OpenBeforeTheGeometryWritesZeroSizes) {
    TempDir dir;
    const std::string path = dir.File("nogeometry.avi");
    {
        COxelAvi recorder(1);
        recorder.Init(COxelAvi::kModeRecord);
        ASSERT_EQ(0u, recorder.Open(Utf16(path).c_str()));
        EXPECT_EQ(0u, recorder.Close());
        EXPECT_EQ(0u, recorder.Close());  // nothing left to close
        EXPECT_EQ(Utf16(path), recorder.FileName());
    }
    const recorder_test::AviContents file = recorder_test::ReadAvi(path);
    ASSERT_TRUE(file.parsed);
    // In the main AVI header the width is the 32-bit number at offset 32 and the height the one at
    // 36.
    EXPECT_EQ(0u, recorder_test::Le32(file.avih.data() + 32));
    EXPECT_EQ(0u, recorder_test::Le32(file.avih.data() + 36));
}

// Before the first frame is in the file, every header that states the size
// follows the recorder's buffers and the codec, also after a step that
// changed one side only.
TEST(COxelAviFile, GeometryChangedBeforeTheFirstFrameReachesTheFileHeaders) {
    TempDir dir;
    const std::string path = dir.File("resized.avi");
    {
        std::unique_ptr<COxelAvi> recorder(NewRecorder(32, 16));
        ASSERT_EQ(0u, recorder->Open(Utf16(path).c_str()));
        ASSERT_EQ(0u, recorder->SetParameter(COxelAvi::PARAM_WIDTH, 64));
        ASSERT_EQ(0u, recorder->SetParameter(COxelAvi::PARAM_HEIGHT, 48));
        // Only the width changes here, and the height of 15 is refused next, so the size must
        // settle at 80 x 48 and the buffer at 80 * 48 * 3 = 11520 bytes.
        ASSERT_EQ(0u, recorder->SetParameter(COxelAvi::PARAM_WIDTH, 80));
        EXPECT_EQ(QV_ERR_IMAGE_SIZE, recorder->SetParameter(COxelAvi::PARAM_HEIGHT, 15));
        EXPECT_EQ(80 * 48 * 3, recorder->CompressedCapacity());
        EXPECT_EQ(80, recorder->GetFormat()->biWidth);
        EXPECT_EQ(48, recorder->GetFormat()->biHeight);
        ASSERT_EQ(0u, recorder->Close());
    }
    const recorder_test::AviContents file = recorder_test::ReadAvi(path);
    ASSERT_TRUE(file.parsed);
    EXPECT_EQ(80u, recorder_test::Le32(file.avih.data() + 32));
    EXPECT_EQ(48u, recorder_test::Le32(file.avih.data() + 36));
    // The stream header ends with the frame rectangle in 16-bit numbers: right edge at 52, bottom
    // at 54.
    EXPECT_EQ(80u, recorder_test::Le16(file.strh.data() + 52));
    EXPECT_EQ(48u, recorder_test::Le16(file.strh.data() + 54));
    // strf holds a BITMAPINFOHEADER; 24 bytes cover biWidth at 4, biHeight at 8 and biSizeImage at
    // 20, the last field read.
    ASSERT_GE(file.strf.size(), 24u);
    EXPECT_EQ(80u, recorder_test::Le32(file.strf.data() + 4));
    EXPECT_EQ(48u, recorder_test::Le32(file.strf.data() + 8));
    EXPECT_EQ(80u * 48u * 3u, recorder_test::Le32(file.strf.data() + 20));
}

}  // namespace
