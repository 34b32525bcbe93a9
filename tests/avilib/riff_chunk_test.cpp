/*
 * Checks RIFFchunk, the tree node that reads and writes itself and its children, and the handlers
 * a form picks for it. PlainForm supplies the handlers and decides which lists are descended;
 * ReadBytes puts bytes into a file and parses them from a blank root, as a real read does. The
 * tests cover how sizes spread to the ancestors, how data buffers are resized, how odd chunks are
 * padded, and how headers that claim too much or nest too deep end a read. Results of 0 mean
 * success.
 */
#include "avilib/riff_chunk.h"

#include <gtest/gtest.h>

#include "avi_core_support.h"
#include "avi_manager_support.h"
#include "avilib/descriptor_file.h"
#include "avilib/riff_format.h"
#include "avilib/riff_handler.h"
#include "failing_allocator.h"

namespace {

using avitest::Bytes;
using avitest::ChunkBytes;
using avitest::ChunkBytesWithSize;
using avitest::Fourcc;
using avitest::ListBytes;
using avitest::TempDir;

using avitest::kCreate;
using avitest::kRead;

// A form handler whose structural handlers read every RIFF and LIST; the rest
// goes to the shared default, which skips it. A list type can be left undescended.
class PlainForm : public FORMhandler {
  public:
    // The order decides: the first handler that accepts the chunk gets it, and the base class
    // answers for what is left.
    RIFFhandler* GetHandler(RIFFchunk& chunk) override {
        if (riff.Accepts(chunk)) return &riff;
        if (list.Accepts(chunk)) return &list;
        if (junk.Accepts(chunk)) return &junk;
        return FORMhandler::GetHandler(chunk);
    }
    bool ShouldDescend(RIFFchunk& chunk) override { return chunk.listType != skipped; }

    // A list of this type is skipped whole. No list in these tests has type 0, so by default all
    // are descended.
    avi::FOURCC skipped = 0;
    RIFFriffHandler riff{this};
    RIFFlistHandler list{this};
    RIFFjunkHandler junk{this};
};

// Reads bytes through a root built empty, as a parse does.
struct ReadResult {
    // The tree is handed over along with the result, because tests also look at what had been read
    // when a read failed.
    uint32_t result;
    std::unique_ptr<RIFFchunk> root;
};

ReadResult ReadBytes(const Bytes& bytes, PlainForm& form) {
    TempDir dir;
    avitest::WriteFileBytes(dir.File("in"), bytes);
    CFile64 file;
    EXPECT_TRUE(file.Open(dir.WideFile("in").c_str(), kRead));
    // The id, list type and form type are blank because Serialize takes them from the file.
    auto root = std::make_unique<RIFFchunk>(1, riff::kBlank, riff::kBlank, riff::kBlank);
    uint32_t result = root->Serialize(file, form, false);
    return {result, std::move(root)};
}

// The 4 bytes are the type that LIST and RIFF carry in front of their children; it counts in the
// size before there is a child. A buffer comes only with ResizeData.
TEST(RiffChunk, ContainersStartWithTheSizeOfTheirType) {
    struct Case {
        const char* id;
        uint32_t size;
    };
    for (const Case& c : {Case{"LIST", 4}, {"RIFF", 4}, {"avih", 0}, {"JUNK", 0}}) {
        SCOPED_TRACE(c.id);
        RIFFchunk chunk(1, avitest::U32At(Bytes(c.id, c.id + 4), 0), 0, 0);
        EXPECT_EQ(c.size, chunk.cksize);
        EXPECT_EQ(nullptr, chunk.data);
        EXPECT_EQ(0u, chunk.capacity);
    }
}

// An empty parent of any id is raised to 4, and only with propagation is the child's 8-byte header
// added, giving 12. The child's depth of 1 is replaced by its parent's plus one.
TEST(RiffChunk, AddChildRaisesAnEmptySizeToFourWithOrWithoutPropagation) {
    for (bool propagate : {false, true}) {
        SCOPED_TRACE(propagate);
        RIFFchunk parent(1, riff::kAvih, 0, 0);
        parent.AddChild(new RIFFchunk(1, riff::kStrh, 0, 0), propagate);
        EXPECT_EQ(propagate ? 12u : 4u, parent.cksize);
        EXPECT_EQ(2, parent.children[0]->depth);
        EXPECT_EQ(&parent, parent.children[0]->parent);
    }
    RIFFchunk parent(1, riff::kList, 0, 0);
    // A null child is ignored, so size and children stay as they were.
    parent.AddChild(nullptr, true);
    EXPECT_EQ(4u, parent.cksize);
    EXPECT_TRUE(parent.children.empty());
}

// Each AddChild with propagation must recount up to the root, even when the parent sits deep in
// the tree. Five bytes of data take 5 + 8 and a pad, 14 in all: inner becomes 4 + 14 = 18, outer 4
// + 26 = 30 and root 4 + 38 = 42.
TEST(RiffChunk, PropagationRecountsEveryAncestor) {
    RIFFchunk root(1, riff::kRiff, riff::kRiff, riff::kFormAvi);
    auto* outer = new RIFFchunk(1, riff::kList, riff::kHdrl, riff::kFormAvi);
    auto* inner = new RIFFchunk(1, riff::kList, riff::kStrl, riff::kFormAvi);
    root.AddChild(outer, true);
    outer->AddChild(inner, true);
    EXPECT_EQ(4u + 12u, outer->cksize);
    auto* odd = new RIFFchunk(1, riff::kStrn, riff::kStrl, riff::kFormAvi);
    // Resized before it joins the tree, so that AddChild counts the data in one go.
    ASSERT_TRUE(odd->ResizeData(5));
    inner->AddChild(odd, true);
    EXPECT_EQ(18u, inner->cksize) << "4 + (5 + 9) & ~1";
    EXPECT_EQ(4u + 26u, outer->cksize);
    EXPECT_EQ(4u + 38u, root.cksize);
    EXPECT_EQ(4, odd->depth);
}

TEST(RiffChunk, UpdateSizeCountsTheTypeOnlyForListsAndRoots) {
    RIFFchunk list(1, riff::kList, riff::kHdrl, 0);
    // A wrong value on purpose: UpdateSize has to count afresh and not correct the old size.
    list.cksize = 99;
    list.UpdateSize();
    EXPECT_EQ(4u, list.cksize);
    RIFFchunk plain(1, riff::kJunk, riff::kHdrl, 0);
    plain.AddChild(new RIFFchunk(1, riff::kAvih, 0, 0), false);
    plain.UpdateSize();
    // A JUNK chunk has no type of its own, so the child's 8 header bytes are everything, although
    // AddChild had raised the size to 4.
    EXPECT_EQ(8u, plain.cksize);
}

// The capacity is exact and not a reserve. The same size keeps buffer and content, so a record can
// be rewritten in place; any other size, a smaller one too, makes capacity and size equal to the
// new value. Pointers into data must not be kept across such a call.
TEST(RiffChunk, ResizeKeepsTheBufferOnlyAtTheSameCapacity) {
    RIFFchunk chunk(1, riff::kAvih, 0, 0);
    ASSERT_TRUE(chunk.ResizeData(8));
    chunk.data[0] = 0xAB;
    uint8_t* buffer = chunk.data;
    ASSERT_TRUE(chunk.ResizeData(8));
    EXPECT_EQ(buffer, chunk.data);
    EXPECT_EQ(0xAB, chunk.data[0]);
    ASSERT_TRUE(chunk.ResizeData(4));
    EXPECT_EQ(4u, chunk.capacity);
    EXPECT_EQ(4u, chunk.cksize);
    chunk.FreeData();
    EXPECT_EQ(nullptr, chunk.data);
    EXPECT_EQ(0u, chunk.cksize);
    EXPECT_EQ(0u, chunk.capacity);
}

// The old 8 bytes are given up as well. ResizeData returns false instead of throwing, and with
// pointer, size and capacity all zero the chunk remains consistent.
TEST(RiffChunk, ResizeThatGetsNoBufferLeavesTheChunkEmpty) {
    RIFFchunk chunk(1, riff::kAvih, 0, 0);
    ASSERT_TRUE(chunk.ResizeData(8));
    oxel::test::FailAllocationOnThisThread(1);
    const bool resized = chunk.ResizeData(56);
    oxel::test::FailAllocationOnThisThread(0);
    EXPECT_FALSE(resized);
    EXPECT_EQ(nullptr, chunk.data);
    EXPECT_EQ(0u, chunk.cksize);
    EXPECT_EQ(0u, chunk.capacity);
}

TEST(RiffChunk, OddChunkIsWrittenWithAZeroPadAndReadPastAnyPad) {
    TempDir dir;
    PlainForm form;
    RIFFchunk root(1, riff::kRiff, riff::kRiff, riff::kFormAvi);
    auto* odd = new RIFFchunk(1, riff::kStrn, riff::kRiff, riff::kFormAvi);
    ASSERT_TRUE(odd->ResizeData(3));
    odd->data[0] = 'a';
    odd->data[1] = 'b';
    odd->data[2] = 'c';
    root.AddChild(odd, true);
    // The default handler skips the data on writing; a chunk handler that
    // writes it is the data handlers' business, so write the child directly.
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("o").c_str(), kCreate));
    // The base handler writes data straight from the buffer. Header, data and pad are then called
    // in the order in which Serialize needs them in the file.
    RIFFhandler plain(&form);
    ASSERT_EQ(0u, odd->SerializeHeader(file, true));
    ASSERT_EQ(0u, plain.SerializeData(*odd, file, true, odd->cksize));
    ASSERT_EQ(0u, odd->SerializePad(file, true));
    file.Close();
    Bytes bytes = avitest::ReadFileBytes(dir.File("o"));
    EXPECT_EQ(ChunkBytes("strn", Bytes{'a', 'b', 'c'}), bytes);
    EXPECT_EQ(0, bytes.back());

    // A pad of any value is skipped on reading.
    Bytes file2 = ListBytes("RIFF", "TEST",
                            {ChunkBytes("strn", {'a', 'b', 'c'}), ChunkBytes("JUNK", {1, 2})});
    // Index 23 is the pad of strn: 8 bytes of RIFF header, 4 of form type, 8 of chunk header and 3
    // of data come before it.
    file2[8 + 4 + 8 + 3] = 0x77;
    ReadResult read = ReadBytes(file2, form);
    ASSERT_EQ(0u, read.result);
    ASSERT_EQ(2u, read.root->children.size());
    // Finding JUNK shows that the pad was passed over; a read starting at the pad itself would be
    // one byte off and see a different id.
    EXPECT_EQ(riff::kJunk, read.root->children[1]->ckid);
}

TEST(RiffChunk, HeaderChecksOnReading) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t expected;
    };
    // A header is refused if it is cut short or claims more than the rest of the file holds. An
    // empty chunk may end the file, but a header claiming 2 bytes with none behind it may not. The
    // size 0xFFFFFFF0 would be -16 as a signed 32-bit number and slip through such a comparison.
    const Case cases[] = {
        {"empty file", {}, riff::kIoHeaderRefused},
        {"cut header", {'R', 'I', 'F', 'F', 4, 0}, riff::kIoHeaderRefused},
        {"RIFF larger than the file", ChunkBytesWithSize("RIFF", 4000, {'A', 'V', 'I', ' '}),
         riff::kIoHeaderRefused},
        {"chunk ending the file with data", ChunkBytes("JUNK", {1, 2}), 0},
        {"empty chunk ending the file", ChunkBytes("JUNK", {}), 0},
        {"header alone claiming data", ChunkBytesWithSize("JUNK", 2, {}), riff::kIoHeaderRefused},
        {"chunk larger than the rest of the file",
         ChunkBytesWithSize("JUNK", 0xFFFFFFF0u, {1, 2, 3, 4}), riff::kIoHeaderRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainForm form;
        EXPECT_EQ(c.expected, ReadBytes(c.bytes, form).result);
    }
}

TEST(RiffChunk, ChildLoopStopsAfterAnEmptyChild) {
    // The chunk after the empty one is read by the enclosing loop instead.
    Bytes inner = ListBytes("LIST", "strl", {ChunkBytes("JUNK", {}), ChunkBytes("strn", {1, 2})});
    Bytes bytes = ListBytes("RIFF", "AVI ", {inner, ChunkBytes("idx1", {})});
    PlainForm form;
    ReadResult read = ReadBytes(bytes, form);
    ASSERT_EQ(0u, read.result);
    // The strl loop ends at its empty JUNK, so strn is taken up one level higher, as a child of
    // the root beside strl and idx1.
    ASSERT_EQ(3u, read.root->children.size());
    EXPECT_EQ(1u, read.root->children[0]->children.size());
    EXPECT_EQ(riff::kStrn, read.root->children[1]->ckid);
    EXPECT_EQ(riff::kIdx1, read.root->children[2]->ckid);
    EXPECT_EQ(2, read.root->children[1]->depth);
}

// The failed chunk itself does not stay in the tree, and the error of the child becomes the result
// of the whole read.
TEST(RiffChunk, ChildLoopStopsAtTheFirstFailureKeepingWhatWasRead) {
    // The second child claims more than the file holds; the first stays.
    Bytes bytes = ListBytes("RIFF", "AVI ",
                            {ChunkBytes("JUNK", {1, 2}), ChunkBytesWithSize("JUNK", 1000, {1, 2})});
    PlainForm form;
    ReadResult read = ReadBytes(bytes, form);
    EXPECT_EQ(riff::kIoHeaderRefused, read.result);
    ASSERT_EQ(1u, read.root->children.size());
    EXPECT_EQ(2u, read.root->children[0]->cksize);
}

// The size is set by hand without a buffer. Writing then moves the file position by 6 and leaves
// those bytes alone, so data already in the file survives a rewrite of the headers.
TEST(RiffChunk, DataWithoutABufferIsSkippedOnWriting) {
    TempDir dir;
    avitest::WriteFileBytes(dir.File("f"), Bytes(8, 0xEE));
    PlainForm form;
    RIFFhandler plain(&form);
    RIFFchunk chunk(1, riff::kStrf, riff::kStrl, riff::kFormAvi);
    chunk.cksize = 6;
    CFile64 file;
    // Opened for reading and writing without creating or cutting the file, since the old bytes
    // have to be there for the comparison.
    ASSERT_TRUE(file.Open(dir.WideFile("f").c_str(), _O_RDWR | _O_BINARY));
    EXPECT_EQ(0u, plain.SerializeData(chunk, file, true, chunk.cksize));
    EXPECT_EQ(6, file.Tell());
    file.Close();
    EXPECT_EQ(Bytes(8, 0xEE), avitest::ReadFileBytes(dir.File("f")));
}

// A skipped list still appears in the tree with its size, 4 + 8 + 4 = 16. The read must go on
// behind its data, or idx1 would not be found as the next child.
TEST(RiffChunk, ListNotDescendedIsSkippedAndHasNoChildren) {
    Bytes bytes = ListBytes(
        "RIFF", "AVI ",
        {ListBytes("LIST", "movi", {ChunkBytes("00dc", {1, 2, 3, 4})}), ChunkBytes("idx1", {})});
    PlainForm form;
    form.skipped = riff::kMovi;
    ReadResult read = ReadBytes(bytes, form);
    ASSERT_EQ(0u, read.result);
    ASSERT_EQ(2u, read.root->children.size());
    EXPECT_TRUE(read.root->children[0]->children.empty());
    EXPECT_EQ(16u, read.root->children[0]->cksize);
    EXPECT_EQ(riff::kIdx1, read.root->children[1]->ckid);
}

TEST(RiffChunk, DeepNestingIsRefused) {
    // The root is level 1 and the innermost chunk one below the last list.
    struct Case {
        uint32_t lists;
        uint32_t expected;
    };
    // With n lists the innermost chunk is at level n + 2, so n = kMaxChunkDepth - 2 just reaches
    // the limit and one more list is refused with 1. The case of 100000 shows that the limit ends
    // the recursion before the stack runs out.
    for (const Case& c :
         {Case{riff::kMaxChunkDepth - 2, 0}, {riff::kMaxChunkDepth - 1, 1}, {100000, 1}}) {
        SCOPED_TRACE(c.lists);
        PlainForm form;
        ReadResult read =
            ReadBytes(ListBytes("RIFF", "AVI ", {avitest::NestedLists(c.lists)}), form);
        EXPECT_EQ(c.expected, read.result);
    }
}

TEST(RiffChunk, DefaultHandlerSkipsUnknownChunksBothWays) {
    TempDir dir;
    avitest::WriteFileBytes(dir.File("f"), Bytes(32, 0xEE));
    PlainForm form;
    RIFFchunk root(1, riff::kRiff, riff::kRiff, riff::kFormAvi);
    root.formType = Fourcc("TEST");
    auto* unknown = new RIFFchunk(1, Fourcc("zzzz"), riff::kRiff, riff::kFormAvi);
    unknown->cksize = 4;
    root.AddChild(unknown, true);
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("f").c_str(), _O_RDWR | _O_BINARY));
    ASSERT_EQ(0u, root.Serialize(file, form, true));
    file.Close();
    Bytes bytes = avitest::ReadFileBytes(dir.File("f"));
    ASSERT_EQ(32u, bytes.size());
    // The unknown chunk's header is written right behind the 12 bytes of RIFF header and form
    // type; its data would begin at 20, and there the old filler is still in place.
    EXPECT_EQ(Fourcc("zzzz"), avitest::FourccAt(bytes, 12));
    EXPECT_EQ(0xEE, bytes[20]) << "the unknown chunk's bytes stay as they were";
    EXPECT_EQ(8, unknown->endPos - 12) << "four bytes short of the data's end";
}

// Each kind of handler leaves its own trace: the root its form type, the list nothing, JUNK
// "ignored", and avih, for which this form has no handler, the default's "unhandled chunk".
TEST(RiffChunk, DumpShowsOnlyTheHandlersLines) {
    PlainForm form;
    RIFFchunk root(1, riff::kRiff, riff::kRiff, riff::kFormAvi);
    root.AddChild(new RIFFchunk(1, riff::kList, riff::kHdrl, riff::kFormAvi), true);
    root.AddChild(new RIFFchunk(1, riff::kJunk, riff::kRiff, riff::kFormAvi), true);
    root.AddChild(new RIFFchunk(1, riff::kAvih, riff::kRiff, riff::kFormAvi), true);
    testing::internal::CaptureStdout();
    root.Dump(form);
    EXPECT_EQ(" -> FORM('AVI ')\nignored\nunhandled chunk\n",
              testing::internal::GetCapturedStdout());
}

// The root's id and size, 8 bytes, are written before the form type, whose write fails. The error
// must come back as the result and end the writing there: a file longer than 8 bytes would mean
// that something was still written after the failure.
TEST(RiffChunk, FailedWriteStopsBeforeThePad) {
    TempDir dir;
    PlainForm form;
    RIFFchunk root(1, riff::kRiff, riff::kRiff, riff::kFormAvi);
    CFile64 file;
    ASSERT_TRUE(file.Open(dir.WideFile("f").c_str(), kCreate));
    avitest::ScopedWriteFaults faults({1, 1, EIO, 0});
    EXPECT_EQ(static_cast<uint32_t>(EIO), root.Serialize(file, form, true));
    EXPECT_EQ(8, file.GetLength()) << "the header went, the form type failed";
}

}  // namespace
