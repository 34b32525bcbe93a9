/*
 * Checks the handlers that turn AVI records into chunk bytes and back, mostly on RIFFchunk objects
 * held in memory. A test gives a chunk its id, list type and form type, lets a handler set its
 * data, then looks at cksize, at the bytes or at what the getters answer. Two tests use real
 * files, because Serialize moves data between a chunk and an open CFile64. Handlers and chunks are
 * local to a test, so the tests can run in any order. Several outputs are filled with a marker
 * value first, so that a field left untouched shows up.
 */
#include "avilib/avi_chunk_handlers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "avi_core_support.h"
#include "avilib/descriptor_file.h"
#include "avilib/riff_chunk.h"
#include "avilib/riff_format.h"

namespace {

using avitest::Bytes;
using avitest::Fourcc;

// Places the chunk in a 'strl' list of an AVI form. No data is given here, so a test sets it
// through a handler, ResizeData or cksize.
RIFFchunk StrlChunk(avi::FOURCC ckid) { return RIFFchunk(1, ckid, riff::kStrl, riff::kFormAvi); }

TEST(AviChunkHandlers, DefaultsFillEveryField) {
    avi::AVIMAINHEADER main;
    // The 0xFF filler makes a field that the defaults skip read as all ones, so the zero checks
    // below prove that the field was written.
    std::memset(&main, 0xFF, sizeof main);
    RIFFavihHandler::DefaultMainHeader(&main);
    EXPECT_EQ(0x810u, main.dwFlags);
    EXPECT_EQ(1u, main.dwStreams);
    EXPECT_EQ(0u, main.dwReserved[3]);

    avi::AVISTREAMHEADER stream;
    std::memset(&stream, 0xFF, sizeof stream);
    RIFFstrhHandler::DefaultStreamHeader(&stream);
    EXPECT_EQ(riff::kVids, stream.fccType);
    EXPECT_EQ(riff::kMjpg, stream.fccHandler);
    EXPECT_EQ(1u, stream.dwScale);
    EXPECT_EQ(25u, stream.dwRate);
    EXPECT_EQ(0, stream.rcFrame.bottom);

    avi::BITMAPINFOHEADER video;
    RIFFstrfHandler::DefaultVideoFormat(&video);
    EXPECT_EQ(40u, video.biSize);
    EXPECT_EQ(1, video.biPlanes);
    EXPECT_EQ(24, video.biBitCount);

    avi::WAVEFORMATEX audio;
    std::memset(&audio, 0xFF, sizeof audio);
    RIFFstrfHandler::DefaultAudioFormat(&audio);
    EXPECT_EQ(1, audio.wFormatTag);
    EXPECT_EQ(2, audio.nChannels);
    EXPECT_EQ(44100u, audio.nSamplesPerSec);
    EXPECT_EQ(0u, audio.nAvgBytesPerSec);
    // Block align follows from the two fields around it: 2 channels of 16 bits are 2 * 16 / 8 = 4
    // bytes. The byte rate is expected to stay 0 and is not worked out from them.
    EXPECT_EQ(4, audio.nBlockAlign);
    EXPECT_EQ(16, audio.wBitsPerSample);
    // The OR is 0 only when both padding bytes are 0.
    EXPECT_EQ(0, audio.padding[0] | audio.padding[1]);
}

// Looks at the raw bytes, since a set followed by a get would also agree if both used the same
// wrong layout.
TEST(AviChunkHandlers, RecordsAreLittleEndianAtTheirOffsets) {
    RIFFstrhHandler strh(nullptr);
    RIFFchunk chunk = StrlChunk(riff::kStrh);
    avi::AVISTREAMHEADER header;
    RIFFstrhHandler::DefaultStreamHeader(&header);
    header.dwLength = 0x01020304;
    // A negative value in a 16-bit field: -2 is 0xFFFE, so byte 52 holds 0xFE and byte 53 holds
    // 0xFF.
    header.rcFrame.right = -2;
    ASSERT_TRUE(strh.SetHeader(chunk, &header));
    ASSERT_EQ(56u, chunk.cksize);
    Bytes data(chunk.data, chunk.data + 56);
    EXPECT_EQ(Fourcc("vids"), avitest::U32At(data, 0));
    EXPECT_EQ(0x01020304u, avitest::U32At(data, 32));
    EXPECT_EQ(0xFE, data[52]);
    EXPECT_EQ(0xFF, data[53]);
}

// One 'strf' chunk can hold either format, and its size decides whether a video format can be
// read. The 20 audio bytes are fewer than the 40 of a BITMAPINFOHEADER, so GetFormat refuses and
// leaves the output alone; SetFormat then replaces them with a 40-byte record.
TEST(AviChunkHandlers, AudioSizedFormatIsNoVideoFormatUntilSet) {
    RIFFstrfHandler strf(nullptr);
    RIFFchunk chunk = StrlChunk(riff::kStrf);
    avi::WAVEFORMATEX audio;
    RIFFstrfHandler::DefaultAudioFormat(&audio);
    ASSERT_TRUE(strf.SetAudioFormat(chunk, &audio));
    EXPECT_EQ(20u, chunk.cksize);
    avi::BITMAPINFOHEADER out;
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_FALSE(strf.GetFormat(chunk, &out));
    EXPECT_EQ(0x5A5A5A5Au, out.biSize) << "left as it was";
    EXPECT_NE(nullptr, strf.AudioFormatData(chunk));

    avi::BITMAPINFOHEADER video;
    RIFFstrfHandler::DefaultVideoFormat(&video);
    ASSERT_TRUE(strf.SetFormat(chunk, &video));
    EXPECT_EQ(40u, chunk.cksize);
    EXPECT_TRUE(strf.GetFormat(chunk, &out));
}

// A 'strf' chunk may be longer than its 40-byte record. Reading and writing must carry the
// remaining 1024 bytes along, while SetFormat cuts the chunk back to the record alone.
TEST(AviChunkHandlers, LongerFormatIsReadWrittenWholeAndSetShort) {
    avitest::TempDir dir;
    Bytes payload(1064);
    // As 7 is odd, the pattern runs through 256 different byte values before it repeats, so bytes
    // lost or moved by a small distance show in the comparison.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    avitest::WriteFileBytes(dir.File("in"), payload);
    RIFFstrfHandler strf(nullptr);
    RIFFchunk chunk = StrlChunk(riff::kStrf);
    // The size has to be set before the read, because Serialize takes from it how many bytes
    // belong to the chunk; the file holds the payload without a chunk header.
    chunk.cksize = 1064;
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("in").c_str(), _O_RDWR | _O_BINARY));
    ASSERT_EQ(0u, strf.Serialize(chunk, file, false));
    avi::BITMAPINFOHEADER out;
    ASSERT_TRUE(strf.GetFormat(chunk, &out));
    // The first payload bytes are 0, 7, 14 and 21, so biSize comes back as 0x150E0700: GetFormat
    // hands it out as stored and does not insist on 40.
    EXPECT_EQ(avitest::U32At(payload, 0), out.biSize);

    CFile64 copy;
    ASSERT_TRUE(copy.Open(dir.WideFile("out").c_str(), _O_RDWR | _O_CREAT | _O_BINARY));
    ASSERT_EQ(0u, strf.Serialize(chunk, copy, true));
    // Closed before the file is read back through a second stream, so that the whole payload is in
    // it.
    copy.Close();
    EXPECT_EQ(payload, avitest::ReadFileBytes(dir.File("out")));

    ASSERT_TRUE(strf.SetFormat(chunk, &out));
    EXPECT_EQ(40u, chunk.cksize);
}

TEST(AviChunkHandlers, ShortHeaderIsNotPresent) {
    RIFFstrhHandler strh(nullptr);
    RIFFchunk chunk = StrlChunk(riff::kStrh);
    // One byte less than the 56-byte record. A partial record counts as none: the getters and
    // CountChunk answer false, and an output keeps its old value, here 77.
    ASSERT_TRUE(chunk.ResizeData(55));
    EXPECT_EQ(nullptr, strh.HeaderData(chunk));
    avi::AVISTREAMHEADER out;
    EXPECT_FALSE(strh.GetHeader(chunk, &out));
    uint32_t length = 77;
    EXPECT_FALSE(strh.GetLength(chunk, &length));
    EXPECT_EQ(77u, length);
    RIFFchunk data(1, Fourcc("00dc"), riff::kMovi, riff::kFormAvi);
    EXPECT_FALSE(strh.CountChunk(chunk, data));
}

// The largest size stands in the middle, so keeping the first or the last size would fail: the
// length goes 1, 2, 3 while the suggested buffer size goes 100, 300, 300.
TEST(AviChunkHandlers, CountChunkKeepsLengthAndLargestChunk) {
    RIFFstrhHandler strh(nullptr);
    RIFFchunk chunk = StrlChunk(riff::kStrh);
    avi::AVISTREAMHEADER header;
    RIFFstrhHandler::DefaultStreamHeader(&header);
    ASSERT_TRUE(strh.SetHeader(chunk, &header));
    for (uint32_t size : {100u, 300u, 200u}) {
        RIFFchunk data(1, Fourcc("00dc"), riff::kMovi, riff::kFormAvi);
        // A size without data is enough here, as the count and the maximum need nothing else from
        // the chunk.
        data.cksize = size;
        ASSERT_TRUE(strh.CountChunk(chunk, data));
    }
    uint32_t length = 0, largest = 0;
    ASSERT_TRUE(strh.GetLength(chunk, &length));
    ASSERT_TRUE(strh.GetSuggestedBufferSize(chunk, &largest));
    EXPECT_EQ(3u, length);
    EXPECT_EQ(300u, largest);
}

// The number comes from the first two characters and the code from the last two. Ids without
// digits still give a fixed answer: 105 for 'JUNK' agrees with the low four bits of 'J' (0x4A, 10)
// and 'U' (0x55, 5) as 10 * 10 + 5, whereas subtracting '0' would give 297.
TEST(AviChunkHandlers, StreamNumberAndTwoCC) {
    struct Case {
        const char* id;
        int stream;
        const char* code;
    };
    for (const Case& c :
         {Case{"00dc", 0, "dc"}, {"13wb", 13, "wb"}, {"07pc", 7, "pc"}, {"JUNK", 105, "NK"}}) {
        SCOPED_TRACE(c.id);
        avi::FOURCC id = avitest::U32At(Bytes(c.id, c.id + 4), 0);
        EXPECT_EQ(c.stream, RIFFstreamHandler::StreamNumber(id));
        EXPECT_EQ(riff::MakeTwoCC(c.code[0], c.code[1]), RIFFstreamHandler::TwoCC(id));
    }
}

// A handler takes a chunk only if id, list and form all fit, so a row marked false differs from an
// accepted one in one of the three. For stream data the last two characters are free ('02xx' is
// accepted), but 'ix00', which does not start with a number, is refused.
TEST(AviChunkHandlers, AcceptanceLooksAtIdFormAndList) {
    RIFFavihHandler avih(nullptr);
    RIFFstrhHandler strh(nullptr);
    RIFFstrfHandler strf(nullptr);
    RIFFstrnHandler strn(nullptr);
    RIFFstreamHandler stream(nullptr);
    struct Case {
        const char* name;
        RIFFhandler* handler;
        avi::FOURCC ckid, listType, formType;
        bool accepted;
    };
    const avi::FOURCC avi = riff::kFormAvi;
    const Case cases[] = {
        {"avih in hdrl", &avih, riff::kAvih, riff::kHdrl, avi, true},
        {"avih in strl", &avih, riff::kAvih, riff::kStrl, avi, false},
        {"strh in strl", &strh, riff::kStrh, riff::kStrl, avi, true},
        {"strh of another form", &strh, riff::kStrh, riff::kStrl, Fourcc("WAVE"), false},
        {"strf in strl", &strf, riff::kStrf, riff::kStrl, avi, true},
        {"strn in strl", &strn, riff::kStrn, riff::kStrl, avi, true},
        {"strn in hdrl", &strn, riff::kStrn, riff::kHdrl, avi, false},
        {"07pc in rec", &stream, Fourcc("07pc"), riff::kRec, avi, true},
        {"00dc in movi", &stream, Fourcc("00dc"), riff::kMovi, avi, true},
        {"02xx in movi", &stream, Fourcc("02xx"), riff::kMovi, avi, true},
        {"00dc in hdrl", &stream, Fourcc("00dc"), riff::kHdrl, avi, false},
        {"ix00 in movi", &stream, Fourcc("ix00"), riff::kMovi, avi, false},
        {"00dc of another form", &stream, Fourcc("00dc"), riff::kMovi, Fourcc("AVIX"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RIFFchunk chunk(1, c.ckid, c.listType, c.formType);
        EXPECT_EQ(c.accepted, c.handler->Accepts(chunk));
    }
}

// The stored size counts the closing zero: an empty name takes 1 byte, and the default name takes
// 11 characters plus 1.
TEST(AviChunkHandlers, StreamNameKeepsItsZero) {
    RIFFstrnHandler strn(nullptr);
    struct Case {
        const char* text;
        uint32_t size;
    };
    for (const Case& c : {Case{"", 1}, {kDefaultStreamName, 12}}) {
        SCOPED_TRACE(c.text);
        RIFFchunk chunk = StrlChunk(riff::kStrn);
        ASSERT_TRUE(strn.SetName(chunk, c.text));
        EXPECT_EQ(c.size, chunk.cksize);
        EXPECT_EQ(0, chunk.data[c.size - 1]);
    }
}

TEST(AviChunkHandlers, DumpLines) {
    RIFFstrnHandler strn(nullptr);
    RIFFstreamHandler stream(nullptr);
    RIFFchunk empty = StrlChunk(riff::kStrn);
    RIFFchunk named = StrlChunk(riff::kStrn);
    ASSERT_TRUE(strn.SetName(named, "cam"));
    RIFFchunk data(1, Fourcc("13wb"), riff::kMovi, riff::kFormAvi);
    // Capturing starts after the ASSERT above, since leaving the test between the two capture
    // calls would keep stdout redirected for the tests that follow.
    testing::internal::CaptureStdout();
    strn.Dump(empty);
    strn.Dump(named);
    stream.Dump(data);
    EXPECT_EQ("\n\n\t\tSTRN=cam\n -> STREAM NB=13 , TWOCC='wb'\n",
              testing::internal::GetCapturedStdout());
}

// Reading stream data must move past it without loading it: from position 0 a 6-byte chunk leaves
// the file at 6, short of its end at 10, and the data pointer stays null.
TEST(AviChunkHandlers, StreamDataIsSkippedOnReading) {
    avitest::TempDir dir;
    avitest::WriteFileBytes(dir.File("in"), Bytes(10, 1));
    RIFFstreamHandler stream(nullptr);
    RIFFchunk chunk(1, Fourcc("00dc"), riff::kMovi, riff::kFormAvi);
    chunk.cksize = 6;
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("in").c_str(), _O_RDONLY | _O_BINARY));
    EXPECT_EQ(0u, stream.Serialize(chunk, file, false));
    EXPECT_EQ(nullptr, chunk.data);
    EXPECT_EQ(6, file.Tell());
}

}  // namespace
