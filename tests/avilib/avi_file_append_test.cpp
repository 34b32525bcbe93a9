/*
 * Opens existing files through CAviFile, for reading or for appending, and compares the results
 * with file bytes at known positions. Input comes from WriteAvi, which lets the library make a
 * file, or from Hdrl and the RIFF builders, for shapes the library would not write. A typical test
 * opens, writes chunks, closes, and only then reads the bytes, because Close completes the index
 * and the sizes. The table of refused files runs both modes over the same file and also requires
 * that its bytes stay as they were.
 */
#include <gtest/gtest.h>

#include <memory>

#include "avi_core_support.h"
#include "avilib/avi_file.h"
#include "avilib/avi_record_coding.h"
#include "avilib/zravi.h"

namespace {

using avitest::Bytes;
using avitest::ChunkBytes;
using avitest::ChunkBytesWithSize;
using avitest::Concat;
using avitest::Fourcc;
using avitest::ListBytes;
using avitest::TempDir;
using avitest::U32At;

// The mode byte of Open. In these tests kWrite with a stream count makes a new file, while kWrite
// with a count of 0 appends to one that must exist.
constexpr uint8_t kWrite = 1;
constexpr uint8_t kReadOnly = 0;
// Holds for one-stream files written by the library: the 'LIST' id stands at 232, the size at 236
// and the type at 240. With no chunks an empty 'idx1' follows at 244, which gives the 252 bytes
// expected further down.
constexpr size_t kMoviSizeAt = 236;

// SetData takes one pointer and one size per stream, so a single stream passes arrays of one
// element.
int32_t WriteChunk(CAviFile& file, uint32_t size) {
    Bytes data(size, 0x33);
    const void* pointers[] = {data.data()};
    uint32_t written = 0;
    uint32_t* writtenPointer = &written;
    return file.SetData(1, pointers, &size, &writtenPointer, nullptr);
}

// A file of this library with the given chunk sizes, one stream or more.
void WriteAvi(const TempDir& dir, const std::vector<uint32_t>& sizes, uint32_t streams = 1,
              const std::string& name = "in.avi") {
    CAviFile file;
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile(name).c_str(), kWrite, streams));
    for (uint32_t size : sizes) ASSERT_EQ(ZRAVI_OK, WriteChunk(file, size));
    ASSERT_EQ(ZRAVI_OK, file.Close());
}

// Works only if the index is the last chunk and the file holds at least that many entries: 5
// entries are the last 80 bytes.
std::vector<AVIINDEXENTRY> IndexAtEnd(const Bytes& bytes, uint32_t entries) {
    std::vector<AVIINDEXENTRY> index;
    const size_t start = bytes.size() - 16 * entries;
    for (uint32_t i = 0; i < entries; ++i)
        index.push_back(avi::DecodeIndexEntry(bytes.data() + start + 16 * i));
    return index;
}

// The parts of a one-stream file as this library writes it, for files built by hand.
Bytes Hdrl(const std::vector<Bytes>& extra = {}) {
    // An all-zero record apart from the stream type 'vids'. Without extra children the list is 12
    // + 64 + 124 = 200 bytes long; extras go after 'strl'.
    Bytes strh(56, 0);
    strh[0] = 'v', strh[1] = 'i', strh[2] = 'd', strh[3] = 's';
    std::vector<Bytes> children = {
        ChunkBytes("avih", Bytes(56, 0)),
        ListBytes("LIST", "strl", {ChunkBytes("strh", strh), ChunkBytes("strf", Bytes(40, 0))})};
    children.insert(children.end(), extra.begin(), extra.end());
    return ListBytes("LIST", "hdrl", children);
}

TEST(AviFileAppend, ReadOnlyOpenGivesTheRecords) {
    TempDir dir;
    WriteAvi(dir, {10, 20, 30});
    CAviFile file;
    ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("in.avi").c_str(), kReadOnly, 0));
    EXPECT_FALSE(file.IsWritable());
    avi::AVIMAINHEADER main;
    ASSERT_TRUE(file.GetMainHeader(&main));
    EXPECT_EQ(3u, main.dwTotalFrames);
    avi::AVISTREAMHEADER header;
    ASSERT_TRUE(file.GetStreamHeader(0, &header));
    EXPECT_EQ(3u, header.dwLength);
    EXPECT_EQ(30u, header.dwSuggestedBufferSize);
    avi::BITMAPINFOHEADER format;
    EXPECT_TRUE(file.GetStreamFormat(0, &format));
    EXPECT_FALSE(file.GetStreamHeader(1, &header));
    EXPECT_EQ(3u, file.idx1Handler.Entries(0).size());
    // Taken while the file is still open, so the comparison after Close catches anything that
    // closing a reader would write.
    const Bytes before = avitest::ReadFileBytes(dir.File("in.avi"));
    EXPECT_EQ(ZRAVI_OK, file.Close());
    EXPECT_EQ(before, avitest::ReadFileBytes(dir.File("in.avi"))) << "nothing written";
}

TEST(AviFileAppend, AppendedChunksContinueMoviAndIndex) {
    TempDir dir;
    const std::vector<uint32_t> sizes = {10, 21, 30};
    WriteAvi(dir, sizes);
    // The padded chunks take 18, 30 and 38 bytes, so with the 4-byte type the size is 90.
    const uint32_t oldMovi = U32At(avitest::ReadFileBytes(dir.File("in.avi")), kMoviSizeAt);
    {
        CAviFile file;
        ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("in.avi").c_str(), kWrite, 0));
        EXPECT_TRUE(file.IsWritable());
        // The next chunk goes to the end of 'movi', and offsets count from its type, so the first
        // free offset equals the old list size. That is where the old index began; appended chunks
        // take its place and Close writes the joined index behind them.
        EXPECT_EQ(oldMovi, file.currentEntry.dwChunkOffset);
        ASSERT_EQ(ZRAVI_OK, WriteChunk(file, 5));
        ASSERT_EQ(ZRAVI_OK, WriteChunk(file, 40));
        ASSERT_EQ(ZRAVI_OK, file.Close());
    }
    Bytes bytes = avitest::ReadFileBytes(dir.File("in.avi"));
    // 5 bytes plus padding and header take 14, and 40 plus header take 48, so the size grows from
    // 90 to 152. The two new entries point at 90 and 104.
    EXPECT_EQ(oldMovi + 14 + 48, U32At(bytes, kMoviSizeAt));
    std::vector<AVIINDEXENTRY> index = IndexAtEnd(bytes, 5);
    // The size field of 'idx1' stands right before its entries, and 5 * 16 is 80.
    EXPECT_EQ(80u, U32At(bytes, bytes.size() - 80 - 4));
    EXPECT_EQ(oldMovi, index[3].dwChunkOffset);
    EXPECT_EQ(oldMovi + 14, index[4].dwChunkOffset);
    EXPECT_EQ(4u, index[0].dwChunkOffset);
    // 'strh' starts at 100 and 'avih' at 24; 8 skips the chunk header, and 32 and 16 are the
    // places of dwLength and dwTotalFrames in their records.
    EXPECT_EQ(5u, U32At(bytes, 100 + 8 + 32)) << "stream length";
    EXPECT_EQ(5u, U32At(bytes, 24 + 8 + 16)) << "total frames";
    EXPECT_EQ(8u + U32At(bytes, 4), bytes.size());

    CAviFile reader;
    ASSERT_EQ(ZRAVI_OK, reader.Open(dir.WideFile("in.avi").c_str(), kReadOnly, 0));
    EXPECT_EQ(5u, reader.idx1Handler.EntryCount());
}

TEST(AviFileAppend, FileWithoutChunksOpensBothWays) {
    TempDir dir;
    WriteAvi(dir, {});
    for (uint8_t mode : {kReadOnly, kWrite}) {
        SCOPED_TRACE(mode);
        CAviFile file;
        ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("in.avi").c_str(), mode, 0));
        EXPECT_EQ(ZRAVI_OK, file.Close());
    }
    // Closing an append that added nothing must not grow the file.
    EXPECT_EQ(252u, avitest::ReadFileBytes(dir.File("in.avi")).size());
}

TEST(AviFileAppend, ThreeStreamFileHasTwoStreamsInMemory) {
    TempDir dir;
    WriteAvi(dir, {}, 3);
    {
        CAviFile reader;
        ASSERT_EQ(ZRAVI_OK, reader.Open(dir.WideFile("in.avi").c_str(), kReadOnly, 0));
        avi::AVISTREAMHEADER header;
        EXPECT_TRUE(reader.GetStreamHeader(0, &header));
        EXPECT_TRUE(reader.GetStreamHeader(1, &header));
        EXPECT_FALSE(reader.GetStreamHeader(2, &header));
    }
    // The reader is closed first: no file the library holds open takes a writer.
    CAviFile appender;
    ASSERT_EQ(ZRAVI_OK, appender.Open(dir.WideFile("in.avi").c_str(), kWrite, 0));
    Bytes data(4, 0);
    // Data for three streams, as many as the file was made with, is refused because the opened
    // file knows two.
    const void* pointers[] = {data.data(), data.data(), data.data()};
    const uint32_t sizes[] = {4, 4, 4};
    uint32_t written[3] = {};
    uint32_t* writtenPointer = written;
    EXPECT_EQ(ZRAVI_ERR_STREAM, appender.SetData(3, pointers, sizes, &writtenPointer, nullptr));
}

TEST(AviFileAppend, JunkInsideHdrlKeepsItsBytes) {
    TempDir dir;
    Bytes junk = {9, 8, 7, 6, 5, 4};
    Bytes bytes = ListBytes(
        "RIFF", "AVI ",
        {Hdrl({ChunkBytes("JUNK", junk)}), ListBytes("LIST", "movi", {}), ChunkBytes("idx1", {})});
    avitest::WriteFileBytes(dir.File("in.avi"), bytes);
    // Counts back from the end: an empty 'idx1' takes 8 bytes, an empty 'movi' 12, and the junk
    // chunk 8 + 6 = 14.
    const size_t junkAt = bytes.size() - 8 - 12 - 14;
    ASSERT_EQ(riff::kJunk, U32At(bytes, junkAt));
    CAviFile file;
    ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("in.avi").c_str(), kWrite, 0));
    ASSERT_EQ(ZRAVI_OK, WriteChunk(file, 8));
    ASSERT_EQ(ZRAVI_OK, file.Close());
    Bytes after = avitest::ReadFileBytes(dir.File("in.avi"));
    EXPECT_EQ(Bytes(bytes.begin() + junkAt, bytes.begin() + junkAt + 14),
              Bytes(after.begin() + junkAt, after.begin() + junkAt + 14));
    // The growth is the new chunk, 8 bytes of header and 8 of data, and one index entry of 16.
    EXPECT_EQ(bytes.size() + 16 + 16, after.size());
}

// Files that a parse or an append must refuse: never a crash, never an
// allocation of what a size field claims.
TEST(AviFileAppend, HostileAndForeignFiles) {
    const Bytes movi = ListBytes("LIST", "movi", {}), idx1 = ChunkBytes("idx1", {});
    const Bytes deep = avitest::NestedLists(100000);
    Bytes riffTooLarge = ListBytes("RIFF", "AVI ", {Hdrl(), movi, idx1});
    // Raises the low byte of the RIFF size from 224 to 232 without a carry, so the root claims 8
    // bytes more than the file has.
    riffTooLarge[4] += 8;
    // 20 bytes are one whole entry and 4 left over.
    Bytes oddIndex = ListBytes("RIFF", "AVI ", {Hdrl(), movi, ChunkBytes("idx1", Bytes(20, 0))});
    // A whole entry whose id is 'JUNK', which names no stream. Reading can do without it, but an
    // append writes the index anew and would lose it, so it is refused.
    Bytes droppedEntry(16, 0);
    droppedEntry[0] = 'J', droppedEntry[1] = 'U', droppedEntry[2] = 'N', droppedEntry[3] = 'K';
    // One frame, indexed from the 'movi' list type or from the file's start.
    const Bytes moviWithFrame = ListBytes("LIST", "movi", {ChunkBytes("00dc", Bytes(4, 7))});
    auto frameIndexedAt = [&](uint32_t offset) {
        Bytes entry(16);
        avi::EncodeIndexEntry(entry.data(), {Fourcc("00dc"), AVIIF_KEYFRAME, offset, 4});
        return ListBytes("RIFF", "AVI ", {Hdrl(), moviWithFrame, ChunkBytes("idx1", entry)});
    };
    // The frame's position from the start of the file: 12 bytes of root header, 200 of 'hdrl' and
    // 12 of 'movi' header make 224. Counted from the 'movi' type, the same frame is at 4.
    const uint32_t frameFromStart = static_cast<uint32_t>(12 + Hdrl().size() + 12);

    struct Case {
        const char* name;
        Bytes bytes;
        int32_t readOnly, append;
    };
    // Appending asks for more than reading: a file that read-only mode refuses is refused for
    // append too, but not the other way round. Reading needs sizes that fit, so 'JPEG' with 30
    // bytes opens, while 64 times 'x' claims 0x78787878 bytes and fails. Appending also needs an
    // AVI form with nothing after the root, and 'movi' followed directly by an index it can
    // continue. In the row over the chunk limit the wide list alone holds kMaxChunksRead children,
    // and the chunks around it take the count past the bound.
    const Case cases[] = {
        {"RIFF size beyond the file", riffTooLarge, ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"fewer than 8 bytes", Bytes{'R', 'I', 'F', 'F'}, ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"data after the root",
         Concat({ListBytes("RIFF", "AVI ", {Hdrl(), movi, idx1}), ChunkBytes("JUNK", {1, 2})}),
         ZRAVI_OK, ZRAVI_ERR_PARSE},
        {"WAVE file", ListBytes("RIFF", "WAVE", {ChunkBytes("fmt ", Bytes(16, 0))}), ZRAVI_OK,
         ZRAVI_ERR_PARSE},
        {"not RIFF, first size within the file", ChunkBytes("JPEG", Bytes(30, 1)), ZRAVI_OK,
         ZRAVI_ERR_PARSE},
        {"not RIFF, first size beyond the file", Bytes(64, 'x'), ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"strf claiming 4 GB",
         ListBytes("RIFF", "AVI ",
                   {ListBytes("LIST", "hdrl",
                              {ListBytes("LIST", "strl",
                                         {ChunkBytesWithSize("strf", 0xFFFFFFF0u, Bytes(40, 0))})}),
                    movi, idx1}),
         ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"idx1 claiming 4 GB",
         ListBytes("RIFF", "AVI ", {Hdrl(), movi, ChunkBytesWithSize("idx1", 0xFFFFFFF0u, {})}),
         ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"nesting 100000 deep", ListBytes("RIFF", "AVI ", {deep}), ZRAVI_ERR_PARSE,
         ZRAVI_ERR_PARSE},
        {"more chunks than a parse takes in",
         ListBytes("RIFF", "AVI ", {Hdrl({avitest::WideList(riff::kMaxChunksRead)}), movi, idx1}),
         ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"many chunks within the bound",
         ListBytes("RIFF", "AVI ", {Hdrl({avitest::WideList(1000)}), movi, idx1}), ZRAVI_OK,
         ZRAVI_OK},
        {"list smaller than its type",
         ListBytes("RIFF", "AVI ", {Hdrl(), ChunkBytesWithSize("LIST", 2, {'m', 'o'}), idx1}),
         ZRAVI_ERR_PARSE, ZRAVI_ERR_PARSE},
        {"index with a remainder", oddIndex, ZRAVI_OK, ZRAVI_ERR_PARSE},
        {"index entry dropped by the split",
         ListBytes("RIFF", "AVI ", {Hdrl(), movi, ChunkBytes("idx1", droppedEntry)}), ZRAVI_OK,
         ZRAVI_ERR_PARSE},
        {"no movi", ListBytes("RIFF", "AVI ", {Hdrl(), idx1}), ZRAVI_OK, ZRAVI_ERR_PARSE},
        {"no index", ListBytes("RIFF", "AVI ", {Hdrl(), movi}), ZRAVI_OK, ZRAVI_ERR_PARSE},
        {"index not after movi",
         ListBytes("RIFF", "AVI ", {Hdrl(), movi, ChunkBytes("JUNK", {1, 2}), idx1}), ZRAVI_OK,
         ZRAVI_ERR_PARSE},
        {"hand-made file of the library's shape", ListBytes("RIFF", "AVI ", {Hdrl(), movi, idx1}),
         ZRAVI_OK, ZRAVI_OK},
        // Appended entries count from 'movi': the index would mix two origins.
        {"index counted from the file's start", frameIndexedAt(frameFromStart), ZRAVI_OK,
         ZRAVI_ERR_PARSE},
        {"index counted from 'movi'", frameIndexedAt(4), ZRAVI_OK, ZRAVI_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        avitest::WriteFileBytes(dir.File("in.avi"), c.bytes);
        for (uint8_t mode : {kReadOnly, kWrite}) {
            SCOPED_TRACE(mode == kReadOnly ? "read-only" : "append");
            CAviFile file;
            const int32_t expected = mode == kReadOnly ? c.readOnly : c.append;
            EXPECT_EQ(expected, file.Open(dir.WideFile("in.avi").c_str(), mode, 0));
            // A refused Open must leave the object closed, not half open.
            EXPECT_EQ(expected == ZRAVI_OK, file.IsOpen());
            file.Close();
        }
        // Covers the accepted rows as well: an append closed without new chunks has to give back
        // the same bytes.
        EXPECT_EQ(c.bytes, avitest::ReadFileBytes(dir.File("in.avi"))) << "left unchanged";
    }
}

// A read-only open takes any well-formed RIFF form, but the record getters find nothing in a
// 'WAVE' form and answer false.
TEST(AviFileAppend, ForeignFormAnswersNoRecords) {
    TempDir dir;
    avitest::WriteFileBytes(dir.File("in.wav"),
                            ListBytes("RIFF", "WAVE", {ChunkBytes("fmt ", Bytes(16, 0))}));
    CAviFile file;
    ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("in.wav").c_str(), kReadOnly, 0));
    avi::AVIMAINHEADER main;
    avi::AVISTREAMHEADER header;
    avi::BITMAPINFOHEADER format;
    EXPECT_FALSE(file.GetMainHeader(&main));
    EXPECT_FALSE(file.GetStreamHeader(0, &header));
    EXPECT_FALSE(file.GetStreamFormat(0, &format));
}

// With a stream count of 0 the write mode does not create the missing file; it fails just as
// reading does.
TEST(AviFileAppend, OpenFailuresAnswerOpenError) {
    TempDir dir;
    for (uint8_t mode : {kReadOnly, kWrite}) {
        SCOPED_TRACE(mode);
        CAviFile file;
        EXPECT_EQ(ZRAVI_ERR_OPEN, file.Open(dir.WideFile("missing.avi").c_str(), mode, 0));
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(AviFileAppend, OpenClosesAnOpenFileFirst) {
    TempDir dir;
    WriteAvi(dir, {}, 1, "a.avi");
    CAviFile file;
    ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("b.avi").c_str(), kWrite, 1));
    ASSERT_EQ(ZRAVI_OK, WriteChunk(file, 10));
    // No Close comes before this on purpose: Open itself has to finish b.avi.
    ASSERT_EQ(ZRAVI_OK, file.Open(dir.WideFile("a.avi").c_str(), kReadOnly, 0));
    EXPECT_EQ(avitest::FullPathForm(dir.File("a.avi")), avitest::Narrow(file.GetName()));
    // The empty file's 252 bytes, a chunk of 8 + 10 and one index entry of 16. Without the
    // completed index, the last 16 would be missing.
    EXPECT_EQ(252u + 18u + 16u, avitest::ReadFileBytes(dir.File("b.avi")).size())
        << "b was completed";
}

}  // namespace
