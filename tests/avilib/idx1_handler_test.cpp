/*
 * Checks how RIFFidx1Handler keeps index entries in one list per stream plus one for records, and
 * turns them into the data of an idx1 chunk and back. Adding an entry raises the chunk's size at
 * once, while AssembleIndex later writes the bytes in file order; SplitIndex goes the other way,
 * from the chunk's bytes to the lists. The helpers build entries told apart by id and offset, and
 * decode the chunk's 16-byte records for comparison.
 */
#include "avilib/idx1_handler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "avi_core_support.h"
#include "avilib/avi_record_coding.h"
#include "avilib/riff_chunk.h"

namespace {

using avitest::Fourcc;

// The third argument is the type of the enclosing list; the root's type there is what marks this
// as the file's own index.
RIFFchunk Idx1() { return RIFFchunk(1, riff::kIdx1, riff::kRiff, riff::kFormAvi); }

// Flags and length are the same in all entries, so the tests tell them apart by id and offset
// alone.
AVIINDEXENTRY Entry(avi::FOURCC id, uint32_t offset) { return AVIINDEXENTRY{id, 0x10, offset, 1}; }

std::vector<AVIINDEXENTRY> Data(const RIFFchunk& chunk) {
    std::vector<AVIINDEXENTRY> entries;
    // The division drops a remainder of less than one 16-byte entry, so nothing is decoded past
    // the last whole one.
    for (uint32_t i = 0; i < chunk.cksize / 16; ++i)
        entries.push_back(avi::DecodeIndexEntry(chunk.data + 16 * i));
    return entries;
}

std::vector<uint32_t> Offsets(const RIFFchunk& chunk) {
    std::vector<uint32_t> offsets;
    for (const AVIINDEXENTRY& e : Data(chunk)) offsets.push_back(e.dwChunkOffset);
    return offsets;
}

TEST(Idx1Handler, NoEntriesMakeAnEmptyIndex) {
    RIFFidx1Handler handler(nullptr);
    RIFFchunk chunk = Idx1();
    handler.AssembleIndex(chunk);
    EXPECT_EQ(0u, chunk.cksize);
    testing::internal::CaptureStdout();
    handler.Dump(chunk);
    EXPECT_EQ("\n\t0 entries in the index\n", testing::internal::GetCapturedStdout());
}

// The handler stores entries by stream, so the order of writing has to be rebuilt. With one stream
// its list is copied as it stands; with records, each record entry is followed by one entry per
// stream. Two records of two streams give 100, 101, 102, then 200, 201, 202.
TEST(Idx1Handler, AssemblesSingleChunksAndRecordsInFileOrder) {
    struct Case {
        const char* name;
        uint32_t streams;  // 1: single chunks; more: records
        std::vector<uint32_t> expected;
    };
    // Offsets encode the order written: records at 100, 200; chunks at record + stream + 1.
    const Case cases[] = {
        {"three single chunks", 1, {4, 112, 126}},
        {"two records of two", 2, {100, 101, 102, 200, 201, 202}},
        {"two records of four", 4, {100, 101, 102, 103, 104, 200, 201, 202, 203, 204}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RIFFidx1Handler handler(nullptr);
        RIFFchunk chunk = Idx1();
        if (c.streams == 1) {
            for (uint32_t offset : c.expected)
                ASSERT_TRUE(handler.AddStreamEntry(chunk, 0, Entry(Fourcc("00dc"), offset)));
        } else {
            for (uint32_t rec : {100u, 200u}) {
                handler.AddRecEntry(chunk, Entry(riff::kRec, rec));
                for (uint32_t s = 0; s < c.streams; ++s)
                    handler.AddStreamEntry(chunk, s, Entry(Fourcc("00dc"), rec + s + 1));
            }
        }
        // The size already counts the entries before their bytes exist, 16 for each. AssembleIndex
        // must fill exactly that room and leave the size alone.
        EXPECT_EQ(16u * c.expected.size(), chunk.cksize);
        handler.AssembleIndex(chunk);
        EXPECT_EQ(16u * c.expected.size(), chunk.cksize);
        EXPECT_EQ(c.expected, Offsets(chunk));
    }
}

TEST(Idx1Handler, EntriesOutsideBothOrdersStillFillTheIndex) {
    // Single chunks and then a record in one file: nothing may be left unwritten.
    RIFFidx1Handler handler(nullptr);
    RIFFchunk chunk = Idx1();
    handler.AddStreamEntry(chunk, 0, Entry(Fourcc("00dc"), 4));
    handler.AddStreamEntry(chunk, 0, Entry(Fourcc("00dc"), 20));
    handler.AddRecEntry(chunk, Entry(riff::kRec, 40));
    handler.AddStreamEntry(chunk, 1, Entry(Fourcc("01wb"), 52));
    handler.AddStreamEntry(chunk, 3, Entry(Fourcc("03dc"), 70));
    handler.AssembleIndex(chunk);
    std::vector<uint32_t> offsets = Offsets(chunk);
    // Sorted because entries of mixed kinds have no promised order here; what counts is that all
    // five offsets turn up once.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ((std::vector<uint32_t>{4, 20, 40, 52, 70}), offsets);
}

// Entries go by the stream number in their id, and records to a list of their own. Stream 5 is
// beyond the four lists and JUNK is no stream at all, so three of five entries are kept. The chunk
// keeps its 5 * 16 = 80 bytes, so size and entry count may differ after a split.
TEST(Idx1Handler, SplitSortsEntriesByStreamAndDropsOthers) {
    RIFFidx1Handler handler(nullptr);
    RIFFchunk chunk = Idx1();
    const avi::FOURCC ids[] = {Fourcc("00dc"), riff::kRec, Fourcc("01wb"), Fourcc("05dc"),
                               riff::kJunk};
    ASSERT_TRUE(chunk.ResizeData(5 * 16));
    for (uint32_t i = 0; i < 5; ++i) avi::EncodeIndexEntry(chunk.data + 16 * i, Entry(ids[i], i));
    handler.SplitIndex(chunk);
    EXPECT_EQ(1u, handler.Entries(0).size());
    EXPECT_EQ(1u, handler.Entries(1).size());
    EXPECT_EQ(0u, handler.Entries(2).size());
    EXPECT_EQ(1u, handler.Entries(RIFFidx1Handler::kRecList).size());
    EXPECT_EQ(3u, handler.EntryCount());
    EXPECT_EQ(80u, chunk.cksize) << "the size stays as read";
}

TEST(Idx1Handler, RemainderBelowOneEntryIsIgnored) {
    RIFFidx1Handler handler(nullptr);
    RIFFchunk chunk = Idx1();
    // Twenty bytes are one entry and four left over; the loop over entries must not read 16 bytes
    // from offset 16.
    ASSERT_TRUE(chunk.ResizeData(20));
    avi::EncodeIndexEntry(chunk.data, Entry(Fourcc("00dc"), 4));
    handler.SplitIndex(chunk);
    EXPECT_EQ(1u, handler.EntryCount());
    testing::internal::CaptureStdout();
    handler.Dump(chunk);
    EXPECT_EQ("\n\t1 entries in the index\n", testing::internal::GetCapturedStdout());
}

TEST(Idx1Handler, StreamFourIsRefused) {
    RIFFidx1Handler handler(nullptr);
    RIFFchunk chunk = Idx1();
    // Lists exist for streams 0 to 3. A refused entry must not raise the size either, or the index
    // would claim 16 bytes that nobody fills.
    EXPECT_FALSE(handler.AddStreamEntry(chunk, 4, Entry(Fourcc("04dc"), 4)));
    EXPECT_EQ(0u, chunk.cksize);
    EXPECT_TRUE(handler.AddStreamEntry(chunk, 3, Entry(Fourcc("03dc"), 4)));
    EXPECT_EQ(16u, chunk.cksize);
}

TEST(Idx1Handler, ClearKeepsTheRoom) {
    RIFFidx1Handler handler(nullptr);
    RIFFchunk chunk = Idx1();
    for (uint32_t i = 0; i < 5000; ++i) handler.AddStreamEntry(chunk, 0, Entry(Fourcc("00dc"), i));
    // Compared with the capacity after Clear: the entries go, their memory stays for the next use
    // of the handler.
    const size_t room = handler.Entries(0).capacity();
    handler.Clear();
    EXPECT_EQ(0u, handler.EntryCount());
    EXPECT_EQ(room, handler.Entries(0).capacity());
    // Stream 1 never got an entry, so this room was reserved beforehand and must outlast Clear
    // too.
    EXPECT_GE(handler.Entries(1).capacity(), 2000u);
}

// The id alone does not decide: an idx1 chunk inside movi has the right id but the wrong enclosing
// type.
TEST(Idx1Handler, AcceptsOnlyTheRootsIndex) {
    RIFFidx1Handler handler(nullptr);
    RIFFchunk top = Idx1();
    RIFFchunk nested(1, riff::kIdx1, riff::kMovi, riff::kFormAvi);
    EXPECT_TRUE(handler.Accepts(top));
    EXPECT_FALSE(handler.Accepts(nested));
}

}  // namespace
