/*
 * Drives one AVI file object through its life and checks the bytes it leaves on disk. An open for
 * writing creates an empty file, the first data call writes the header tree, a data call adds one
 * chunk or one record list where the index would stand, and the close writes the index and the
 * final sizes and counts. Helpers make the data calls and read the index back, so tests can
 * compare offsets worked out by hand. Write and allocation failures are injected around single
 * calls, to check that a failed call is taken back and the next one takes its place.
 */
#include "avilib/avi_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "avi_core_support.h"
#include "avilib/avi_manager_support.h"
#include "avilib/avi_record_coding.h"
#include "avilib/zravi.h"
#include "failing_allocator.h"

namespace {

using avitest::Bytes;
using avitest::Fourcc;
using avitest::ScopedWriteFaults;
using avitest::TempDir;
using avitest::U32At;
using oxel::platform::WriteFaultPlan;

// Offsets in a one-stream file.
constexpr size_t kTotalFramesAt = 24 + 8 + 16;
// Each sum is the start of a chunk, its 8-byte header and the field's offset in the record. 'avih'
// begins at 24, after the 12-byte RIFF header and the 12-byte header of the 'hdrl' list.
constexpr size_t kMainBufferSizeAt = 24 + 8 + 28;
// The first 'strh' starts at 24 + 8 + 56 for 'avih' plus 12 for the 'strl' list header, which
// makes 100.
constexpr size_t kStreamLengthAt = 100 + 8 + 32;
constexpr size_t kStreamBufferSizeAt = 100 + 8 + 36;
// From 100, 'strh' takes 64 bytes, 'strf' 48 and 'strn' 20, so the 'movi' list starts at 232. Its
// size follows at 236, its type at 240 and its first chunk at 244.
constexpr size_t kMoviSizeAt = 236;
constexpr size_t kFirstChunkAt = 244;

// A failed open is recorded with EXPECT, because ASSERT cannot leave a function that returns a
// value; the object comes back either way.
std::unique_ptr<CAviFile> CreateAvi(const TempDir& dir, uint32_t streams,
                                    const std::string& name = "out.avi") {
    auto file = std::make_unique<CAviFile>();
    EXPECT_EQ(ZRAVI_OK, file->Open(dir.WideFile(name).c_str(), 1, streams));
    return file;
}

// One data call of single chunk of size bytes; answers the result and the bytes reported.
std::pair<int32_t, uint32_t> WriteChunk(CAviFile& file, uint32_t size, uint8_t fill = 0x11) {
    Bytes data(size, fill);
    const void* pointers[] = {data.data()};
    // Starts as a value that is no chunk size used here, so a call that never stores its count
    // shows up.
    uint32_t written[1] = {0xDEAD};
    uint32_t* writtenPointer = written;
    int32_t result = file.SetData(1, pointers, &size, &writtenPointer, nullptr);
    return {result, written[0]};
}

int32_t WriteRecord(CAviFile& file, const std::vector<uint32_t>& sizes,
                    std::vector<uint32_t>* written = nullptr) {
    std::vector<Bytes> data;
    std::vector<const void*> pointers;
    for (uint32_t size : sizes) data.emplace_back(size, 0x22);
    for (const Bytes& d : data) pointers.push_back(d.data());
    // One spare count keeps the array non-empty for a record of no chunks; it is dropped again
    // when the counts are copied out.
    std::vector<uint32_t> counts(sizes.size() + 1, 0xDEAD);
    uint32_t* writtenPointer = counts.data();
    int32_t result = file.SetData(static_cast<uint32_t>(sizes.size()), pointers.data(),
                                  sizes.data(), &writtenPointer, nullptr);
    if (written != nullptr) *written = std::vector<uint32_t>(counts.begin(), counts.end() - 1);
    return result;
}

// The index of a file as this library lays it out: the root's last chunk.
std::vector<AVIINDEXENTRY> IndexOf(const Bytes& bytes) {
    // Skips the 12-byte RIFF header and walks the top-level chunks. Each step covers header, data
    // and pad byte, so a size of 5 moves on by 14.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = U32At(bytes, at + 4);
        if (avitest::FourccAt(bytes, at) == riff::kIdx1) {
            std::vector<AVIINDEXENTRY> entries;
            // Asking at() for the last byte of an entry makes a cut-off index throw instead of
            // being read past its end; taking 15 off again gives the entry's first byte.
            for (uint32_t i = 0; i < size / 16; ++i)
                entries.push_back(avi::DecodeIndexEntry(&bytes.at(at + 8 + 16 * i + 15) - 15));
            return entries;
        }
        at += riff::ChunkSpace(size);
    }
    // A missing index and an index without entries look the same to the caller.
    return {};
}

TEST(AviFile, FileClosedWithoutDataIsTheTreeAlone) {
    TempDir dir;
    CreateAvi(dir, 1)->Close();
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    // 244 bytes up to the end of the empty 'movi' list, then the 8-byte header of an empty index.
    // The RIFF size leaves out its own 8-byte header, and 'movi' counts just its 4-byte type.
    ASSERT_EQ(252u, bytes.size());
    EXPECT_EQ(244u, U32At(bytes, 4));
    EXPECT_EQ(4u, U32At(bytes, kMoviSizeAt));
    EXPECT_EQ(riff::kIdx1, U32At(bytes, 244));
    EXPECT_EQ(0u, U32At(bytes, 248));
    EXPECT_EQ(0u, U32At(bytes, kTotalFramesAt));
}

// The library's defaults spelled out byte by byte, apart from its own encoders.
Bytes Le(std::initializer_list<std::pair<size_t, uint32_t>> fields, size_t size) {
    // Each pair is an offset and a value stored low byte first. Bytes not named stay 0, and bytes
    // that would fall past the end are dropped.
    Bytes out(size, 0);
    for (const auto& [at, value] : fields)
        for (int i = 0; i < 4 && at + i < size; ++i)
            out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

TEST(AviFile, EmptyFileIsByteForByteTheDefaultTree) {
    using avitest::ChunkBytes;
    using avitest::ListBytes;
    const Bytes avih = Le({{12, 0x810}, {24, 1}}, 56);
    // Scale 1 at offset 20 and rate 25 at offset 24 give 25 frames a second.
    const Bytes strh = Le({{0, Fourcc("vids")}, {4, Fourcc("MJPG")}, {20, 1}, {24, 25}}, 56);
    // Two 16-bit fields share one entry: 1 | 24 << 16 puts 1 plane at offset 12 and 24 bits per
    // pixel at offset 14. The audio format packs its 16-bit pairs the same way.
    const Bytes video = Le({{0, 40}, {12, 1 | 24 << 16}}, 40);
    const Bytes audio = Le({{0, 1 | 2 << 16}, {4, 44100}, {12, 4 | 16 << 16}}, 20);
    const Bytes name = {'s', 't', 'r', 'e', 'a', 'm', ' ', 'n', 'a', 'm', 'e', 0};
    // Both streams get the same 'strh', so a new second stream also says 'vids' until a caller
    // changes its type.
    auto strl = [&](const Bytes& format) {
        return ListBytes(
            "LIST", "strl",
            {ChunkBytes("strh", strh), ChunkBytes("strf", format), ChunkBytes("strn", name)});
    };
    struct Case {
        uint32_t streams;
        std::vector<Bytes> strls;
    };
    for (const Case& c : {Case{1, {strl(video)}}, {2, {strl(video), strl(audio)}}}) {
        SCOPED_TRACE(c.streams);
        TempDir dir;
        CreateAvi(dir, c.streams)->Close();
        std::vector<Bytes> hdrl = {ChunkBytes("avih", avih)};
        hdrl.insert(hdrl.end(), c.strls.begin(), c.strls.end());
        const Bytes expected = ListBytes("RIFF", "AVI ",
                                         {ListBytes("LIST", "hdrl", hdrl),
                                          ListBytes("LIST", "movi", {}), ChunkBytes("idx1", {})});
        EXPECT_EQ(expected, avitest::ReadFileBytes(dir.File("out.avi")));
    }
}

TEST(AviFile, CreatedFileIsEmptyUntilTheFirstDataCall) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    // The header tree exists only in memory so far and goes out with the first data call.
    EXPECT_TRUE(avitest::ReadFileBytes(dir.File("out.avi")).empty());
    EXPECT_EQ(avitest::FullPathForm(dir.File("out.avi")), avitest::Narrow(file->GetName()));
    ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 100).first);
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    ASSERT_EQ(244u + 8u + 100u, bytes.size()) << "the chunk went over the index header";
    EXPECT_EQ(244u, U32At(bytes, 4)) << "sizes on disk wait for the close";
    EXPECT_EQ(4u, U32At(bytes, kMoviSizeAt));
    EXPECT_EQ(Fourcc("00dc"), U32At(bytes, kFirstChunkAt));
}

TEST(AviFile, ThreeChunksLayout) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    // One even and two odd sizes, so that pad bytes come into play. The count reported back is the
    // data size, without header or pad.
    for (uint32_t size : {100u, 5u, 7u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(std::make_pair(int32_t{ZRAVI_OK}, size), WriteChunk(*file, size));
    }
    ASSERT_EQ(ZRAVI_OK, file->Close());
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    ASSERT_EQ(438u, bytes.size());
    EXPECT_EQ(430u, U32At(bytes, 4));
    // 4 for the type, then 108, 14 and 16 for the chunks with their headers and pads. The index
    // therefore starts at 240 + 142 = 382 and ends at 382 + 8 + 48 = 438.
    EXPECT_EQ(142u, U32At(bytes, kMoviSizeAt));
    struct Chunk {
        size_t at;
        uint32_t size;
    };
    for (const Chunk& c : {Chunk{244, 100}, {352, 5}, {366, 7}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(Fourcc("00dc"), U32At(bytes, c.at));
        EXPECT_EQ(c.size, U32At(bytes, c.at + 4));
    }
    EXPECT_EQ(0, bytes[352 + 8 + 5]) << "pad after an odd size";
    EXPECT_EQ(riff::kIdx1, U32At(bytes, 382));
    EXPECT_EQ(48u, U32At(bytes, 386));
    std::vector<AVIINDEXENTRY> index = IndexOf(bytes);
    ASSERT_EQ(3u, index.size());
    // Index offsets count from the 'movi' type at 240: the chunk at 244 has 4, the one at 352 has
    // 112 and the one at 366 has 126.
    const uint32_t offsets[] = {4, 112, 126}, lengths[] = {100, 5, 7};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Fourcc("00dc"), index[i].ckid);
        EXPECT_EQ(AVIIF_KEYFRAME, index[i].dwFlags);
        EXPECT_EQ(offsets[i], index[i].dwChunkOffset);
        EXPECT_EQ(lengths[i], index[i].dwChunkLength);
    }
    EXPECT_EQ(3u, U32At(bytes, kStreamLengthAt));
    // The suggested buffer size is that of the largest chunk, not of the last one.
    EXPECT_EQ(100u, U32At(bytes, kStreamBufferSizeAt));
    EXPECT_EQ(3u, U32At(bytes, kTotalFramesAt));
    EXPECT_EQ(100u, U32At(bytes, kMainBufferSizeAt));
}

TEST(AviFile, MainHeaderOnDiskIsRefreshedEvery126Chunks) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    struct Case {
        uint32_t chunks;
        uint32_t onDisk;
    };
    uint32_t written = 0;
    // Looks just before and at each multiple of 126: after 125 chunks the disk still says 0, and
    // after 251 it still shows the 126 of the last refresh.
    for (const Case& c : {Case{125, 0}, {126, 126}, {251, 126}, {252, 252}}) {
        SCOPED_TRACE(c.chunks);
        // Only the 131st chunk has 50 bytes. It lies between the two refreshes, so the larger
        // buffer size reaches the disk with chunk 252 and not before.
        for (; written < c.chunks; ++written)
            ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, written == 130 ? 50 : 2).first);
        Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
        EXPECT_EQ(c.onDisk, U32At(bytes, kTotalFramesAt));
        EXPECT_EQ(c.onDisk > 130 ? 50u : c.onDisk == 0 ? 0u : 2u, U32At(bytes, kMainBufferSizeAt));
        EXPECT_EQ(0u, U32At(bytes, kStreamLengthAt)) << "the stream header waits for the close";
    }
}

TEST(AviFile, DataCallsRefusedBeforeWriting) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes;
        int32_t expected;
    };
    // The last size lies one past the edge: 0xFFFFFEF4 and its 8-byte header grow 'movi' by
    // 0xFFFFFEFC, while 0xFFFFFEFB is the most that leaves room for one index entry in the RIFF
    // size.
    const Case cases[] = {
        {"two chunks in a one-stream file", {1, 2}, ZRAVI_ERR_STREAM},
        {"five chunks", {1, 1, 1, 1, 1}, ZRAVI_ERR_STREAM},
        {"chunk past the 32-bit sizes", {0xFFFFFFF0u}, ZRAVI_ERR_DISKFULL},
        {"RIFF size with the index past 32 bits", {0xFFFFFEF4u}, ZRAVI_ERR_DISKFULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = CreateAvi(dir, 1);
        // Only the first byte of the data is real: nothing may be read or written.
        Bytes byte(1, 0);
        std::vector<const void*> pointers(c.sizes.size(), byte.data());
        std::vector<uint32_t> written(c.sizes.size(), 0);
        uint32_t* writtenPointer = written.data();
        EXPECT_EQ(c.expected, file->SetData(static_cast<uint32_t>(c.sizes.size()), pointers.data(),
                                            c.sizes.data(), &writtenPointer, nullptr));
        EXPECT_TRUE(avitest::ReadFileBytes(dir.File("out.avi")).empty());
        EXPECT_EQ(ZRAVI_OK, WriteChunk(*file, 4).first) << "the file takes data afterwards";
    }
}

TEST(AviFile, RecordsPastThe32BitSizesAreRefused) {
    TempDir dir;
    auto file = CreateAvi(dir, 2);
    Bytes byte(1, 0);
    const void* pointers[] = {byte.data(), byte.data()};
    // The two sizes add up to 2^32, which wraps to 0 in 32 bits, so a plain 32-bit sum would let
    // this record through.
    const uint32_t sizes[] = {0x80000000u, 0x80000000u};
    uint32_t written[2] = {};
    uint32_t* writtenPointer = written;
    EXPECT_EQ(ZRAVI_ERR_DISKFULL, file->SetData(2, pointers, sizes, &writtenPointer, nullptr));
    EXPECT_TRUE(avitest::ReadFileBytes(dir.File("out.avi")).empty());
}

TEST(AviFile, LimitCountsMoviRiffAndTheIndexToCome) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(1));
    // 'RIFF' = 4 + 220 + (4 + growth + 8) + (16 + 8): growth up to 0xFFFFFEFB.
    EXPECT_TRUE(form.FitsAviLimits(0xFFFFFEFAu, 1));
    // Padded chunks grow the list by even amounts, so the nearest even values on each side of the
    // odd limit are tried. A second entry adds 16 bytes, which takes the lower value over the
    // limit as well.
    EXPECT_FALSE(form.FitsAviLimits(0xFFFFFEFCu, 1));
    EXPECT_FALSE(form.FitsAviLimits(0xFFFFFEFAu, 2)) << "one more entry";
    // 0xFFFFFFF0 + 16 is exactly 2^32, so the list overflows even with no entry to add.
    form.moviChunk->cksize = 0xFFFFFFF0u;
    EXPECT_FALSE(form.FitsAviLimits(16, 0)) << "'movi' itself past 32 bits";
}

TEST(AviFile, EmptyRecordIsAListHeaderWithItsEntry) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    // A call with no chunks still writes a record: 12 bytes of list header and type, which bring
    // 'movi' to 4 + 12 = 16, and one 'rec ' entry.
    ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {}));
    ASSERT_EQ(ZRAVI_OK, file->Close());
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    EXPECT_EQ(riff::kList, U32At(bytes, kFirstChunkAt));
    EXPECT_EQ(4u, U32At(bytes, kFirstChunkAt + 4));
    EXPECT_EQ(riff::kRec, U32At(bytes, kFirstChunkAt + 8));
    EXPECT_EQ(16u, U32At(bytes, kMoviSizeAt));
    std::vector<AVIINDEXENTRY> index = IndexOf(bytes);
    ASSERT_EQ(1u, index.size());
    EXPECT_EQ(riff::kRec, index[0].ckid);
    EXPECT_EQ(4u, index[0].dwChunkOffset);
}

TEST(AviFile, RecordsOfTwoStreamsAndTheirIndexOrder) {
    TempDir dir;
    auto file = CreateAvi(dir, 2);
    avi::AVISTREAMHEADER audio;
    // Chunk ids follow the stream's type, so the header is changed before the first record to get
    // 01wb for the second stream.
    ASSERT_TRUE(file->GetStreamHeader(1, &audio));
    audio.fccType = riff::kAuds;
    ASSERT_TRUE(file->SetStreamHeader(1, &audio));
    std::vector<uint32_t> written;
    ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {10, 20}, &written));
    EXPECT_EQ((std::vector<uint32_t>{10, 20}), written);
    ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {10, 20}));
    ASSERT_EQ(ZRAVI_OK, file->Close());

    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    // The second 'strl' list takes 12 + 64 + 28 + 20 = 124 bytes, which moves 'movi' from 232 to
    // 356 and its first record to 368.
    const size_t moviAt = 356, firstAt = 368;
    EXPECT_EQ(4u + 2 * 58u, U32At(bytes, moviAt + 4));
    EXPECT_EQ(riff::kList, U32At(bytes, firstAt));
    EXPECT_EQ(50u, U32At(bytes, firstAt + 4)) << "4 + 18 + 28";
    EXPECT_EQ(Fourcc("01wb"), U32At(bytes, firstAt + 12 + 18));
    struct Entry {
        const char* id;
        uint32_t offset, length;
    };
    // Entries come in file order, each list before its chunks. A record takes 12 + 18 + 28 = 58
    // bytes, so the second starts at 4 + 58 = 62. A 'rec ' entry has length 4, not the 50 in the
    // list's own header.
    const Entry expected[] = {{"rec ", 4, 4},  {"00dc", 16, 10}, {"01wb", 34, 20},
                              {"rec ", 62, 4}, {"00dc", 74, 10}, {"01wb", 92, 20}};
    std::vector<AVIINDEXENTRY> index = IndexOf(bytes);
    ASSERT_EQ(6u, index.size());
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32At(Bytes(expected[i].id, expected[i].id + 4), 0), index[i].ckid);
        EXPECT_EQ(expected[i].offset, index[i].dwChunkOffset);
        EXPECT_EQ(expected[i].length, index[i].dwChunkLength);
        EXPECT_EQ(AVIIF_KEYFRAME, index[i].dwFlags);
    }
}

TEST(AviFile, CreateResults) {
    TempDir dir;
    avitest::WriteFileBytes(dir.File("old.avi"), Bytes(1000, 7));
    CreateAvi(dir, 1, "old.avi")->Close();
    EXPECT_EQ(252u, avitest::ReadFileBytes(dir.File("old.avi")).size()) << "truncated";

    CAviFile file;
    EXPECT_EQ(ZRAVI_ERR_NOTFOUND, file.Open(dir.WideFile("missing/x.avi").c_str(), 1, 1));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ZRAVI_ERR_ACCESS, file.Open(dir.WideFile("").c_str(), 1, 1)) << "a folder";
    // Unlike the failures above, this one comes after the file was created and leaves the object
    // open: the next Close succeeds, and the one after it answers NOTOPEN.
    EXPECT_EQ(ZRAVI_ERR_HEADER, file.Open(dir.WideFile("five.avi").c_str(), 1, 5));
    EXPECT_EQ(ZRAVI_OK, file.Close());
    EXPECT_TRUE(avitest::ReadFileBytes(dir.File("five.avi")).empty());
    EXPECT_EQ(ZRAVI_ERR_NOTOPEN, file.Close());
}

TEST(AviFile, CallsOnClosedAndReadOnlyFiles) {
    TempDir dir;
    CAviFile closed;
    EXPECT_EQ(ZRAVI_ERR_NOTOPEN, WriteChunk(closed, 4).first);
    EXPECT_EQ(ZRAVI_ERR_NOTOPEN, closed.Close());

    CreateAvi(dir, 1)->Close();
    CAviFile reader;
    ASSERT_EQ(ZRAVI_OK, reader.Open(dir.WideFile("out.avi").c_str(), 0, 0));
    // A file opened for reading answers ACCESS, where a closed one answers NOTOPEN.
    EXPECT_EQ(ZRAVI_ERR_ACCESS, WriteChunk(reader, 4).first);
    EXPECT_EQ(ZRAVI_OK, reader.Close());
}

TEST(AviFile, DestructorCompletesAFileLeftOpen) {
    TempDir dir;
    {
        auto file = CreateAvi(dir, 1);
        ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 100).first);
    }
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    // 252 for the empty file, 8 + 100 for the chunk and 16 for its index entry.
    EXPECT_EQ(252u + 108u + 16u, bytes.size());
    EXPECT_EQ(1u, IndexOf(bytes).size());
}

// The chunk in the middle fails at its header, data or pad write, with any
// error or cut short: it is not counted, and the next chunk takes its place.
TEST(AviFile, FailedChunkIsNeitherCountedNorIndexed) {
    struct Case {
        const char* name;
        WriteFaultPlan plan;
    };
    // A plan names the writes let through first, how many then fail, the error, and the bytes that
    // still get out when the write is cut short. An odd-sized chunk makes three writes, numbered 0
    // to 2: header, data and pad.
    const Case cases[] = {
        {"header, no space", {0, 1, ENOSPC, 0}}, {"header, i/o error", {0, 1, EIO, 0}},
        {"header cut short", {0, 1, 0, 5}},      {"data, file too big", {1, 1, EFBIG, 0}},
        {"data cut short", {1, 1, 0, 3}},        {"data, bad descriptor", {1, 1, EBADF, 0}},
        {"pad, i/o error", {2, 1, EIO, 0}},      {"pad, nothing written", {2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = CreateAvi(dir, 1);
        ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 5).first);
        {
            ScopedWriteFaults faults(c.plan);
            // 7 is odd, so there is a pad write to fail. The 9-byte chunk that follows takes 18
            // bytes against 16 and so covers all that this one may leave behind.
            EXPECT_EQ(std::make_pair(int32_t{ZRAVI_ERR_DISKFULL}, 0u), WriteChunk(*file, 7, 0x77));
        }
        avi::AVISTREAMHEADER header;
        ASSERT_TRUE(file->GetStreamHeader(0, &header));
        EXPECT_EQ(1u, header.dwLength);
        EXPECT_EQ(5u, header.dwSuggestedBufferSize);
        ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 9, 0x99).first);
        ASSERT_EQ(ZRAVI_OK, file->Close());

        Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
        const size_t nextAt = kFirstChunkAt + 14;
        EXPECT_EQ(9u, U32At(bytes, nextAt + 4)) << "where the failed chunk would have gone";
        // The type, then 14 bytes for the 5-byte chunk and 18 for the 9-byte one. The second index
        // offset is accordingly 4 + 14 = 18.
        EXPECT_EQ(4u + 14u + 18u, U32At(bytes, kMoviSizeAt));
        std::vector<AVIINDEXENTRY> index = IndexOf(bytes);
        ASSERT_EQ(2u, index.size());
        EXPECT_EQ(18u, index[1].dwChunkOffset);
        EXPECT_EQ(252u + 14u + 18u + 32u, bytes.size()) << "nothing follows the index";
        EXPECT_EQ(2u, U32At(bytes, kStreamLengthAt));
    }
}

TEST(AviFile, FailedTreeWriteIsTriedAgainByTheNextCall) {
    struct Case {
        const char* name;
        WriteFaultPlan plan;
    };
    // The tree of one stream goes out in 17 writes, numbered 0 to 16: list headers, list types,
    // chunk headers and chunk data each on their own, with the index header last. The cases hit
    // the first, the last and some in between.
    const Case cases[] = {
        {"root header, no space", {0, 1, ENOSPC, 0}},
        {"hdrl type, i/o error", {3, 1, EIO, 0}},
        {"stream header data cut short", {9, 1, 0, 4}},
        {"stream name, file too big", {13, 1, EFBIG, 0}},
        {"index header, nothing written", {16, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = CreateAvi(dir, 1);
        {
            ScopedWriteFaults faults(c.plan);
            EXPECT_EQ(std::make_pair(int32_t{ZRAVI_ERR_DISKFULL}, 0u), WriteChunk(*file, 10));
        }
        // The whole tree is written again from its start, so nothing of the broken attempt shows
        // in the size, 252 + 18 + 16 = 286.
        EXPECT_EQ(ZRAVI_OK, WriteChunk(*file, 10).first);
        ASSERT_EQ(ZRAVI_OK, file->Close());
        Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
        EXPECT_EQ(252u + 18u + 16u, bytes.size());
        EXPECT_EQ(1u, IndexOf(bytes).size());
        EXPECT_EQ(1u, U32At(bytes, kTotalFramesAt));
    }
}

TEST(AviFile, FailedRecordHeaderWritesNoChunk) {
    TempDir dir;
    auto file = CreateAvi(dir, 2);
    ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {10, 20}));
    std::vector<uint32_t> written;
    {
        ScopedWriteFaults faults({0, 1, EIO, 0});
        EXPECT_EQ(ZRAVI_ERR_DISKFULL, WriteRecord(*file, {10, 20}, &written));
        EXPECT_EQ(1u, oxel::platform::WriteCallsSinceReset()) << "no chunk was tried";
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), written);
    ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {10, 20}));
    ASSERT_EQ(ZRAVI_OK, file->Close());
    std::vector<AVIINDEXENTRY> index = IndexOf(avitest::ReadFileBytes(dir.File("out.avi")));
    ASSERT_EQ(6u, index.size());
    // 4 + 58: the repeated record stands where the failed one began.
    EXPECT_EQ(62u, index[3].dwChunkOffset);
}

// A record counts whole or not at all, whichever of its chunks fails.
TEST(AviFile, RecordIsAllOrNothing) {
    struct Case {
        const char* name;
        WriteFaultPlan plan;
    };
    // Writes of a record of 11 and 20 bytes: list header, then header, data,
    // pad of the first chunk, then header and data of the second.
    const Case cases[] = {
        {"first chunk's data", {2, 1, EIO, 0}},
        {"first chunk's pad", {3, 1, ENOSPC, 0}},
        {"second chunk's header", {4, 1, 0, 2}},
        {"second chunk's data", {5, 1, EFBIG, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = CreateAvi(dir, 2);
        ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {11, 20}));
        std::vector<uint32_t> written;
        {
            ScopedWriteFaults faults(c.plan);
            EXPECT_EQ(ZRAVI_ERR_DISKFULL, WriteRecord(*file, {11, 20}, &written));
        }
        // In the last two cases the first chunk reached the file in full, yet its count is 0 as
        // well.
        EXPECT_EQ((std::vector<uint32_t>{0, 0}), written);
        for (uint32_t stream : {0u, 1u}) {
            avi::AVISTREAMHEADER header;
            ASSERT_TRUE(file->GetStreamHeader(stream, &header));
            EXPECT_EQ(1u, header.dwLength) << "stream " << stream;
        }
        ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {11, 20}));
        ASSERT_EQ(ZRAVI_OK, file->Close());

        Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
        // 12 for the list, 8 + 11 + 1 = 20 for the first chunk and 8 + 20 = 28 for the second.
        // Below, 376 is the size of an empty two-stream file and 96 that of six index entries.
        const uint32_t record = 12 + 20 + 28;
        EXPECT_EQ(4u + 2 * record, U32At(bytes, 356 + 4));
        std::vector<AVIINDEXENTRY> index = IndexOf(bytes);
        ASSERT_EQ(6u, index.size());
        EXPECT_EQ(riff::kRec, index[3].ckid);
        EXPECT_EQ(4u + record, index[3].dwChunkOffset);
        EXPECT_EQ(376u + 2 * record + 96, bytes.size()) << "nothing follows the index";
    }
}

TEST(AviFile, RecordFailingAfterARefreshTakesTheRefreshBack) {
    TempDir dir;
    auto file = CreateAvi(dir, 4);
    // 31 records of four chunks make 124, so the refresh due at chunk 126 falls on the second
    // chunk of the next record.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {2, 2, 2, 2}));
    {
        // List header, two chunks (chunk 126 refreshes the main header), then
        // the third chunk's header fails.
        ScopedWriteFaults faults({6, 1, EIO, 0});
        ASSERT_EQ(ZRAVI_ERR_DISKFULL, WriteRecord(*file, {2, 2, 2, 2}));
    }
    const size_t totalFramesAt = 24 + 8 + 16;
    // Before the failed call the header on disk still said 0, and the refresh inside that call
    // counted the new record. Finding 31 means the header was written once more when the record
    // was taken back.
    EXPECT_EQ(31u, U32At(avitest::ReadFileBytes(dir.File("out.avi")), totalFramesAt))
        << "the failed record is not counted on disk either";
    ASSERT_EQ(ZRAVI_OK, WriteRecord(*file, {2, 2, 2, 2}));
    EXPECT_EQ(32u, U32At(avitest::ReadFileBytes(dir.File("out.avi")), totalFramesAt))
        << "the refresh comes with chunk 126 again";
    ASSERT_EQ(ZRAVI_OK, file->Close());
    EXPECT_EQ(32u * 5u, IndexOf(avitest::ReadFileBytes(dir.File("out.avi"))).size());
}

// An allocation that fails while a chunk is indexed takes the whole call back:
// what the stream headers count, the index holds and 'movi' spans still agree.
TEST(AviFile, AllocationFailureWhileIndexingTakesTheCallBack) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes;
    };
    for (const Case& c : {Case{"single chunk", {2}}, Case{"record", {2, 2}}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The number of sizes is also the stream count: one makes a plain chunk, two make a record
        // list.
        const uint32_t count = static_cast<uint32_t>(c.sizes.size());
        auto file = CreateAvi(dir, count);
        const Bytes bytes(2, 0x33);
        const std::vector<const void*> data(count, bytes.data());
        std::vector<uint32_t> written(count);
        uint32_t* writtenPointer = written.data();
        auto call = [&] {
            return file->SetData(count, data.data(), c.sizes.data(), &writtenPointer, nullptr);
        };
        // Fill the room the entry lists start with, so that the next entries must grow them.
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(ZRAVI_OK, call());
        // Bytes a successful call adds to 'movi': 8 + 2 for the chunk alone, 12 + 2 * 10 = 32 for
        // the record.
        const uint32_t perCall = count == 1 ? 10 : 12 + 10 * count;
        bool sawFailure = false;
        // Fails the first allocation of one call, the second of the next, and so on. A round may
        // add its data or not, so the checks go by the number of entries found rather than by a
        // fixed count.
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            oxel::test::FailAllocationOnThisThread(n);
            try {
                // The result is not looked at: whether the call throws or returns, the file must
                // be left consistent.
                call();
            } catch (const std::bad_alloc&) {
                sawFailure = true;
            }
            // Read and switched off before the checks, which may allocate memory of their own.
            const uint64_t made = oxel::test::AllocationsOnThisThread();
            oxel::test::FailAllocationOnThisThread(0);
            const size_t calls = file->idx1Handler.Entries(0).size();
            // A single chunk has no list around it, so list entries are compared for records only.
            if (count > 1) {
                EXPECT_EQ(calls, file->idx1Handler.Entries(RIFFidx1Handler::kRecList).size());
            }
            for (uint32_t s = 0; s < count; ++s) {
                avi::AVISTREAMHEADER header{};
                ASSERT_TRUE(file->GetStreamHeader(s, &header));
                EXPECT_EQ(calls, header.dwLength);
                EXPECT_EQ(calls, file->idx1Handler.Entries(s).size());
            }
            EXPECT_EQ(4 + perCall * calls, file->moviChunk->cksize);
            // The offset kept for the next entry must equal the size of 'movi', or later entries
            // would point beside their chunks.
            EXPECT_EQ(file->moviChunk->cksize, file->currentEntry.dwChunkOffset);
            EXPECT_EQ(16 * file->idx1Handler.EntryCount(), file->idx1Chunk->cksize);
            if (made < n) break;  // the call needs fewer allocations: all were tried
        }
        EXPECT_TRUE(sawFailure) << "no allocation of the call was failed";
    }
}

TEST(AviFile, CloseCutsWhatAFailedChunkLeftBehind) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 4).first);
    {
        // Header and 1001 data bytes reach the file, the pad does not.
        ScopedWriteFaults faults({2, 1, EIO, 0});
        ASSERT_EQ(ZRAVI_ERR_DISKFULL, WriteChunk(*file, 1001).first);
    }
    // The index goes over the leftover at 256 and ends at 280. The failed chunk had reached 256 +
    // 8 + 1001 = 1265, so the close also has to shorten the file.
    ASSERT_EQ(ZRAVI_OK, file->Close());
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    EXPECT_EQ(252u + 12u + 16u, bytes.size());

    CAviFile again;
    ASSERT_EQ(ZRAVI_OK, again.Open(dir.WideFile("out.avi").c_str(), 1, 0)) << "appendable";
    EXPECT_EQ(ZRAVI_OK, again.Close());
}

TEST(AviFile, FailedFinalWriteStillClosesTheFile) {
    for (int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        TempDir dir;
        auto file = CreateAvi(dir, 1);
        ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 4).first);
        {
            // Hits the first write the close makes. The error is reported, but the file and its
            // name are given up all the same, so a second Close finds nothing open.
            ScopedWriteFaults faults({0, 1, error, 0});
            EXPECT_EQ(ZRAVI_ERR_DISKFULL, file->Close());
        }
        EXPECT_FALSE(file->IsOpen());
        EXPECT_EQ("", avitest::Narrow(file->GetName()));
        EXPECT_EQ(ZRAVI_ERR_NOTOPEN, file->Close());
    }
}

TEST(AviFile, RecordAccessorsUnderTheLock) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    avi::AVIMAINHEADER main;
    // Each record is read, changed in one field and set back whole, so its other fields keep their
    // defaults.
    ASSERT_TRUE(file->GetMainHeader(&main));
    main.dwWidth = 640;
    ASSERT_TRUE(file->SetMainHeader(&main));
    avi::BITMAPINFOHEADER format;
    ASSERT_TRUE(file->GetStreamFormat(0, &format));
    format.biCompression = riff::kMjpg;
    ASSERT_TRUE(file->SetStreamFormat(0, &format));
    EXPECT_FALSE(file->GetStreamFormat(1, &format));
    ASSERT_EQ(ZRAVI_OK, file->Close());
    Bytes bytes = avitest::ReadFileBytes(dir.File("out.avi"));
    EXPECT_EQ(640u, U32At(bytes, 24 + 8 + 32));
    // 'strf' begins at 164, and the compression field lies 16 bytes into its data.
    EXPECT_EQ(riff::kMjpg, U32At(bytes, 164 + 8 + 16));
}

// The recorder writes from its worker while the caller's thread reads and
// sets headers: the file lock keeps each call whole.
TEST(AviFile, DataCallsAndAccessorsFromTwoThreads) {
    TempDir dir;
    auto file = CreateAvi(dir, 1);
    std::thread writer([&] {
        // A failing ASSERT in here ends only the writer's loop; the main thread goes on to the
        // join.
        for (int i = 0; i < 300; ++i) ASSERT_EQ(ZRAVI_OK, WriteChunk(*file, 16).first);
    });
    uint32_t lastLength = 0;
    for (int i = 0; i < 300; ++i) {
        avi::AVISTREAMHEADER header;
        ASSERT_TRUE(file->GetStreamHeader(0, &header));
        // The length may stand still between two looks but must not go back.
        EXPECT_GE(header.dwLength, lastLength);
        lastLength = header.dwLength;
        avi::AVIMAINHEADER main;
        ASSERT_TRUE(file->GetMainHeader(&main));
        ASSERT_TRUE(file->SetMainHeader(&main));
    }
    // The writer has to be done before the close, or its remaining calls would meet a closed file.
    writer.join();
    ASSERT_EQ(ZRAVI_OK, file->Close());
    EXPECT_EQ(300u, IndexOf(avitest::ReadFileBytes(dir.File("out.avi"))).size());
}

}  // namespace

namespace {

// Once the tree stands in the file, a record of another size would move the
// chunks behind it: stream 1's 20-byte audio format takes a 40-byte one only
// before the first data call, and never in a file opened for appending.
TEST(AviFile, RecordOfAnotherSizeIsRefusedOnceTheTreeIsInTheFile) {
    TempDir dir;
    avi::BITMAPINFOHEADER format{};
    format.biSize = 40;
    {
        auto before = CreateAvi(dir, 2, "before.avi");
        // Makes the format record 20 bytes longer, which works while the tree is only in memory.
        EXPECT_TRUE(before->SetStreamFormat(1, &format));
        EXPECT_EQ(ZRAVI_OK, WriteRecord(*before, {10, 20}));
        EXPECT_TRUE(before->SetStreamFormat(1, &format));  // same size: in place
    }
    {
        // A first tree write that fell short fixed nothing: the next call writes
        // the whole tree again from the start.
        auto retried = CreateAvi(dir, 2, "retried.avi");
        {
            ScopedWriteFaults faults({0, 1, 0, 4});
            EXPECT_EQ(ZRAVI_ERR_DISKFULL, WriteRecord(*retried, {10, 20}));
        }
        // Still accepted after a data call, since that call did not get the tree into the file.
        // The 40 read back below shows that the new size went out with the retry.
        EXPECT_TRUE(retried->SetStreamFormat(1, &format));
        EXPECT_EQ(ZRAVI_OK, WriteRecord(*retried, {10, 20}));
        EXPECT_EQ(ZRAVI_OK, retried->Close());
        CAviFile read;
        ASSERT_EQ(ZRAVI_OK, read.Open(dir.WideFile("retried.avi").c_str(), 0, 0));
        avi::BITMAPINFOHEADER readBack{};
        EXPECT_TRUE(read.GetStreamFormat(1, &readBack));
        EXPECT_EQ(40u, readBack.biSize);
    }
    auto file = CreateAvi(dir, 2);
    EXPECT_EQ(ZRAVI_OK, WriteRecord(*file, {10, 20}));
    // Stream 1 holds 20 bytes here, so a record of 40 does not fit; stream 0 already has 40 and is
    // changed in place.
    EXPECT_FALSE(file->SetStreamFormat(1, &format));
    EXPECT_TRUE(file->SetStreamFormat(0, &format));
    EXPECT_EQ(ZRAVI_OK, WriteRecord(*file, {10, 20}));
    EXPECT_EQ(ZRAVI_OK, file->Close());

    CAviFile append;
    ASSERT_EQ(ZRAVI_OK, append.Open(dir.WideFile("out.avi").c_str(), 1, 0));
    // A file opened for appending has its tree on disk from the start, so the size is fixed even
    // before a data call. The stream header set below keeps its size and is accepted.
    EXPECT_FALSE(append.SetStreamFormat(1, &format));
    avi::AVISTREAMHEADER header{};
    ASSERT_TRUE(append.GetStreamHeader(0, &header));
    EXPECT_TRUE(append.SetStreamHeader(0, &header));
    EXPECT_EQ(ZRAVI_OK, WriteRecord(append, {10, 20}));
    EXPECT_EQ(ZRAVI_OK, append.Close());

    // The file still reads whole: stream 1 kept its audio format.
    CAviFile read;
    ASSERT_EQ(ZRAVI_OK, read.Open(dir.WideFile("out.avi").c_str(), 0, 0));
    // A 20-byte record is not handed out as the 40-byte video format, so the refusal shows that
    // stream 1 is unchanged.
    EXPECT_FALSE(read.GetStreamFormat(1, &format));
    ASSERT_TRUE(read.GetStreamHeader(0, &header));
    // Two records from before the append and one from after it.
    EXPECT_EQ(3u, header.dwLength);
}

}  // namespace
