/*
 * Builds AVI header trees in a FORMaviHandler and checks list sizes, file layout, accessors and
 * behaviour when memory runs out. Most tests start from BuildHeaderTree, which fills the form's
 * root and the pointers to single chunks; setters then change a record, and the sizes of the
 * enclosing lists must follow. WriteTree and ReadTree carry a tree through a file in a temporary
 * directory, so that bytes and read-back state can be compared. A tree has to be built or read
 * before its chunk pointers are used, since they are null in a fresh or reset form.
 */
#include "avilib/form_avi_handler.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "avi_core_support.h"
#include "avi_manager_support.h"
#include "avilib/descriptor_file.h"
#include "avilib/zravi.h"
#include "failing_allocator.h"

namespace {

using avitest::Bytes;
using avitest::ChunkBytes;
using avitest::Fourcc;
using avitest::ListBytes;
using avitest::TempDir;

using avitest::kCreate;
using avitest::kRead;

avi::AVISTREAMHEADER DefaultStreamHeader() {
    avi::AVISTREAMHEADER header;
    RIFFstrhHandler::DefaultStreamHeader(&header);
    return header;
}

// Serialize takes true for writing and returns 0 on success. The checks are EXPECT because gtest's
// ASSERT macros need a function that returns void. The file is closed before it is read back by
// name.
Bytes WriteTree(FORMaviHandler& form, const TempDir& dir) {
    CFile64 file;
    EXPECT_TRUE(file.Open(dir.WideFile("tree").c_str(), kCreate));
    EXPECT_EQ(0u, form.Serialize(file, true));
    file.Close();
    return avitest::ReadFileBytes(dir.File("tree"));
}

// The result of Serialize goes back to the caller, so that a test can judge the read itself; only
// the opening of the file is checked here.
uint32_t ReadTree(FORMaviHandler& form, const Bytes& bytes, const TempDir& dir) {
    avitest::WriteFileBytes(dir.File("in"), bytes);
    CFile64 file;
    EXPECT_TRUE(file.Open(dir.WideFile("in").c_str(), kRead));
    return form.Serialize(file, false);
}

TEST(FormAviHandler, HeaderTreeSizesForZeroToFourStreams) {
    struct Case {
        uint32_t streams;
        std::vector<uint32_t> strl;
        uint32_t hdrl, riffSize;
    };
    // Sizes leave out a chunk's own 8 header bytes. For one stream, strl is 4 + (8+56) + (8+40) +
    // (8+12) = 136, hdrl is 4 + 64 + 144 = 212, and RIFF is 4 + 220 + 12 + 8 = 244. Stream 1
    // starts with a 20-byte format instead of 40, hence 116. Without streams, hdrl holds just
    // avih: 4 + 64 = 68.
    const Case cases[] = {
        {0, {}, 68, 100},
        {1, {136}, 212, 244},
        {2, {136, 116}, 336, 368},
        {3, {136, 116, 136}, 480, 512},
        {4, {136, 116, 136, 136}, 624, 656},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams);
        FORMaviHandler form;
        ASSERT_EQ(0u, form.BuildHeaderTree(c.streams));
        ASSERT_EQ(3u, form.root.children.size());
        RIFFchunk& hdrl = *form.root.children[0];
        EXPECT_EQ(c.hdrl, hdrl.cksize);
        // The first child of hdrl is avih, so the list of stream i is child i + 1.
        ASSERT_EQ(c.strl.size() + 1, hdrl.children.size());
        for (size_t i = 0; i < c.strl.size(); ++i)
            EXPECT_EQ(c.strl[i], hdrl.children[i + 1]->cksize) << "strl " << i;
        EXPECT_EQ(4u, form.moviChunk->cksize);
        EXPECT_EQ(0u, form.idx1Chunk->cksize);
        EXPECT_EQ(c.riffSize, form.root.cksize);
        TempDir dir;
        // The file is 8 bytes longer than the root's size, which does not count the RIFF id and
        // the size field themselves.
        EXPECT_EQ(c.riffSize + 8, WriteTree(form, dir).size());
    }
}

// Four streams are the most a form holds. The refusal has to come before the root is touched: it
// keeps its blank id and zero size, so the form is as it was when constructed.
TEST(FormAviHandler, FiveStreamsAreRefusedAndChangeNothing) {
    FORMaviHandler form;
    EXPECT_EQ(static_cast<uint32_t>(ZRAVI_ERR_STREAM), form.BuildHeaderTree(5));
    EXPECT_EQ(riff::kBlank, form.root.ckid);
    EXPECT_EQ(0u, form.root.cksize);
    EXPECT_TRUE(form.root.children.empty());
}

TEST(FormAviHandler, OneStreamTreeLayout) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(1));
    TempDir dir;
    Bytes bytes = WriteTree(form, dir);
    ASSERT_EQ(252u, bytes.size());
    struct Case {
        size_t at;
        const char* id;
        uint32_t size;
        const char* type;
    };
    // Offsets run on from chunk to chunk: a list header takes 12 bytes with its type, a plain one
    // 8. So avih at 24 ends at 24 + 8 + 56 = 88, where strl begins, and strn at 212 ends at 212 +
    // 8 + 12 = 232, where movi begins.
    const Case cases[] = {
        {0, "RIFF", 244, "AVI "},   {12, "LIST", 212, "hdrl"},  {24, "avih", 56, nullptr},
        {88, "LIST", 136, "strl"},  {100, "strh", 56, nullptr}, {164, "strf", 40, nullptr},
        {212, "strn", 12, nullptr}, {232, "LIST", 4, "movi"},   {244, "idx1", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // The four letters are turned into a number through the same byte order as the file, so
        // the comparison does not depend on how the id is stored in memory.
        EXPECT_EQ(avitest::U32At(Bytes(c.id, c.id + 4), 0), avitest::FourccAt(bytes, c.at));
        EXPECT_EQ(c.size, avitest::U32At(bytes, c.at + 4));
        if (c.type != nullptr) {
            EXPECT_EQ(avitest::U32At(Bytes(c.type, c.type + 4), 0),
                      avitest::FourccAt(bytes, c.at + 8));
        }
    }
    EXPECT_EQ(0x810u, avitest::U32At(bytes, 24 + 8 + 12)) << "main header flags";
    // The text starts behind the strn header, at 212 + 8. Reading it as a C string relies on the
    // terminating zero, which is the twelfth byte of the chunk's data.
    EXPECT_EQ(std::string("stream name"), std::string(reinterpret_cast<char*>(&bytes[220])));
    // Writing records in the chunk where its header went, so this holds after WriteTree has run.
    EXPECT_EQ(form.moviChunk->headerPos, 232);
}

TEST(FormAviHandler, SettingStreamOnesFormatGrowsEveryEnclosingList) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(2));
    avi::BITMAPINFOHEADER format;
    // A BITMAPINFOHEADER takes 40 bytes, so a chunk of 20 cannot fill it and the getter refuses.
    EXPECT_FALSE(form.GetStreamFormat(1, &format)) << "the audio default is 20 bytes";
    RIFFchunk& strl = *form.strfChunk[1]->parent;
    // Taken before the setter runs. The format grows from 20 to 40 bytes, and that difference of
    // 20 must show up in strl, hdrl and RIFF alike: 116 becomes 136, 336 becomes 356 and 368
    // becomes 388.
    const uint32_t strlBefore = strl.cksize, hdrlBefore = strl.parent->cksize,
                   riffBefore = form.root.cksize;
    RIFFstrfHandler::DefaultVideoFormat(&format);
    format.biWidth = 640;
    ASSERT_TRUE(form.SetStreamFormat(1, &format));
    EXPECT_EQ(strlBefore + 20, strl.cksize);
    EXPECT_EQ(hdrlBefore + 20, strl.parent->cksize);
    EXPECT_EQ(riffBefore + 20, form.root.cksize);
    avi::BITMAPINFOHEADER out;
    ASSERT_TRUE(form.GetStreamFormat(1, &out));
    EXPECT_EQ(640, out.biWidth);
}

// Every list's size must agree with its children's, or the tree is written
// with lists that swallow the chunks after them.
void ExpectSizesAgree(const RIFFchunk& chunk) {
    // For other chunks the size is that of their data, which has no children to be checked
    // against. For lists the 4 is the list type.
    if (chunk.ckid != riff::kList && chunk.ckid != riff::kRiff) return;
    EXPECT_EQ(4u + chunk.SumChildSizes(), chunk.cksize);
    for (const RIFFchunk* child : chunk.children) ExpectSizesAgree(*child);
}

// Fails the first allocation of the build, then the second and so on, each time with a fresh form.
// Whichever one fails, the form must end either without any tree or with a complete one, never
// with part of it.
TEST(FormAviHandler, BufferThatCannotBeHadFailsTheBuildWhole) {
    bool sawFailure = false;
    for (uint64_t n = 1; n < 1000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        FORMaviHandler form;
        // Armed after the trace text and the form have been made, so that the failure falls into
        // BuildHeaderTree and not into the test's own strings.
        oxel::test::FailAllocationOnThisThread(n);
        bool failed = false;
        try {
            form.BuildHeaderTree(4);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        const uint64_t made = oxel::test::AllocationsOnThisThread();
        // Disarmed before the checks, because a failing gtest check allocates memory for its
        // message.
        oxel::test::FailAllocationOnThisThread(0);
        if (made < n) break;  // the build needs fewer allocations: all were tried
        if (failed) {
            sawFailure = true;
            EXPECT_TRUE(form.root.children.empty());
            EXPECT_EQ(nullptr, form.avihChunk);
            // The name chunk of the last stream stands for the far end of the pointer arrays:
            // pointers must be cleared along with the tree, or they would refer to freed chunks.
            EXPECT_EQ(nullptr, form.strnChunk[3]);
            continue;
        }
        // Succeeded after all: then every record is in place.
        avi::AVIMAINHEADER main;
        EXPECT_TRUE(form.GetMainHeader(&main));
        for (uint32_t stream = 0; stream < 4; ++stream) {
            avi::AVISTREAMHEADER header;
            EXPECT_TRUE(form.GetStreamHeader(stream, &header)) << stream;
            EXPECT_NE(nullptr, form.strnChunk[stream]->data) << stream;
        }
        EXPECT_EQ(656u, form.root.cksize);
    }
    // Guards against a sweep that ends at once: without a single failed build the loop above would
    // have proved nothing.
    EXPECT_TRUE(sawFailure);
}

// The old 20 bytes are lost when the new buffer cannot be had, and the chunk stays in the tree
// with size 0. The lists must shrink with it: strl from 116 to 96, hdrl from 336 to 316, RIFF from
// 368 to 348.
TEST(FormAviHandler, SetterThatGetsNoBufferKeepsTheListSizesTrue) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(2));
    avi::BITMAPINFOHEADER format;
    RIFFstrfHandler::DefaultVideoFormat(&format);
    oxel::test::FailAllocationOnThisThread(1);
    const bool set = form.SetStreamFormat(1, &format);
    oxel::test::FailAllocationOnThisThread(0);
    EXPECT_FALSE(set);
    EXPECT_EQ(0u, form.strfChunk[1]->cksize);
    ExpectSizesAgree(form.root);
}

TEST(FormAviHandler, AccessorsRefuseStreamsFromFourOn) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(4));
    avi::AVISTREAMHEADER header = DefaultStreamHeader();
    avi::BITMAPINFOHEADER format;
    // The first number past the last stream, and the largest one, which would turn into -1 or wrap
    // to 0 in careless index arithmetic.
    for (uint32_t stream : {4u, 4294967295u}) {
        SCOPED_TRACE(stream);
        EXPECT_FALSE(form.GetStreamHeader(stream, &header));
        EXPECT_FALSE(form.SetStreamHeader(stream, &header));
        EXPECT_FALSE(form.GetStreamFormat(stream, &format));
        EXPECT_FALSE(form.SetStreamFormat(stream, &format));
    }
    EXPECT_TRUE(form.GetStreamHeader(3, &header));
    // In a form without a tree there is no avih chunk, and both main header accessors must report
    // that instead of using a null pointer.
    FORMaviHandler empty;
    avi::AVIMAINHEADER main;
    EXPECT_FALSE(empty.GetMainHeader(&main));
    EXPECT_FALSE(empty.SetMainHeader(&main));
}

// The id is made of the stream number in two digits and two letters chosen by fccType. Each case
// uses another stream, so a wrong number shows as well as wrong letters.
TEST(FormAviHandler, StreamChunkIdFollowsStreamType) {
    struct Case {
        uint32_t stream;
        const char* type;
        const char* id;
    };
    for (const Case& c :
         {Case{0, "vids", "00dc"}, {1, "auds", "01wb"}, {2, "txts", "02xx"}, {3, "mids", "03db"}}) {
        SCOPED_TRACE(c.id);
        FORMaviHandler form;
        ASSERT_EQ(0u, form.BuildHeaderTree(4));
        avi::AVISTREAMHEADER header = DefaultStreamHeader();
        header.fccType = avitest::U32At(Bytes(c.type, c.type + 4), 0);
        ASSERT_TRUE(form.SetStreamHeader(c.stream, &header));
        EXPECT_EQ(avitest::U32At(Bytes(c.id, c.id + 4), 0), form.StreamChunkId(c.stream));
    }
}

// The file holds three streams, but after reading, only the first two have their chunk pointers
// set. The third one still counts in the root's size, 512, while its accessor refuses.
TEST(FormAviHandler, ReadTreeHoldsTheFirstTwoStreams) {
    FORMaviHandler writer;
    ASSERT_EQ(0u, writer.BuildHeaderTree(3));
    TempDir dir;
    Bytes bytes = WriteTree(writer, dir);

    FORMaviHandler form;
    ASSERT_EQ(0u, ReadTree(form, bytes, dir));
    EXPECT_NE(nullptr, form.avihChunk);
    EXPECT_NE(nullptr, form.strhChunk[0]);
    EXPECT_NE(nullptr, form.strhChunk[1]);
    EXPECT_EQ(nullptr, form.strhChunk[2]);
    EXPECT_NE(nullptr, form.moviChunk);
    EXPECT_NE(nullptr, form.idx1Chunk);
    EXPECT_EQ(512u, form.root.cksize);
    avi::AVISTREAMHEADER header;
    EXPECT_TRUE(form.GetStreamHeader(1, &header));
    EXPECT_FALSE(form.GetStreamHeader(2, &header));
    EXPECT_FALSE(form.reading);
}

// Names are not tied to stream numbers on reading. The first strl has no strn, so the name found
// in the second one lands in slot 0 and slot 1 stays empty.
TEST(FormAviHandler, NameChunkGoesToTheFirstFreeSlot) {
    Bytes strh = Bytes(56, 0), strf = Bytes(40, 0);
    Bytes bytes = ListBytes(
        "RIFF", "AVI ",
        {ListBytes("LIST", "hdrl",
                   {ChunkBytes("avih", Bytes(56, 0)),
                    ListBytes("LIST", "strl", {ChunkBytes("strh", strh), ChunkBytes("strf", strf)}),
                    ListBytes("LIST", "strl",
                              {ChunkBytes("strh", strh), ChunkBytes("strf", strf),
                               ChunkBytes("strn", {'b', 0})})}),
         ListBytes("LIST", "movi", {}), ChunkBytes("idx1", {})});
    FORMaviHandler form;
    TempDir dir;
    ASSERT_EQ(0u, ReadTree(form, bytes, dir));
    ASSERT_NE(nullptr, form.strnChunk[0]);
    EXPECT_EQ('b', form.strnChunk[0]->data[0]);
    EXPECT_EQ(nullptr, form.strnChunk[1]);
}

// Asking about movi also has an effect: the form remembers the chunk in moviChunk, although its
// content is not read.
TEST(FormAviHandler, MoviIsNotDescendedRecIs) {
    FORMaviHandler form;
    RIFFchunk movi(1, riff::kList, riff::kMovi, riff::kFormAvi);
    RIFFchunk rec(1, riff::kList, riff::kRec, riff::kFormAvi);
    EXPECT_FALSE(form.ShouldDescend(movi));
    EXPECT_EQ(&movi, form.moviChunk);
    EXPECT_TRUE(form.ShouldDescend(rec));
    // The local movi chunk is destroyed before the form, which was declared earlier, so the form
    // must not keep a pointer to it.
    form.moviChunk = nullptr;
}

TEST(FormAviHandler, TotalsGoToTheMainHeaderOnlyWithAWholeStreamHeader) {
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        FORMaviHandler form;
        ASSERT_EQ(0u, form.BuildHeaderTree(1));
        avi::AVISTREAMHEADER header = DefaultStreamHeader();
        header.dwLength = 9;
        header.dwSuggestedBufferSize = 1234;
        ASSERT_TRUE(form.SetStreamHeader(0, &header));
        if (!whole) {
            // One byte short of the 56 a stream header needs. The totals must then stay 0 instead
            // of being taken from a cut record.
            ASSERT_TRUE(form.strhChunk[0]->ResizeData(55));
        }
        TempDir dir;
        // The totals are carried over while writing, so the main header is read only afterwards.
        WriteTree(form, dir);
        avi::AVIMAINHEADER main;
        ASSERT_TRUE(form.GetMainHeader(&main));
        EXPECT_EQ(whole ? 9u : 0u, main.dwTotalFrames);
        EXPECT_EQ(whole ? 1234u : 0u, main.dwSuggestedBufferSize);
    }
}

TEST(FormAviHandler, DumpPrintsTheHandlersLines) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(1));
    testing::internal::CaptureStdout();
    form.Dump();
    EXPECT_EQ(" -> FORM('AVI ')\n\n\t\tSTRN=stream name\n\n\t0 entries in the index\n",
              testing::internal::GetCapturedStdout());
}

TEST(FormAviHandler, ResetTreeEmptiesTreePointersAndIndex) {
    FORMaviHandler form;
    ASSERT_EQ(0u, form.BuildHeaderTree(1));
    // Puts an entry into the index handler, so that the check for an empty index below has
    // something to prove.
    form.idx1Handler.AddStreamEntry(*form.idx1Chunk, 0, AVIINDEXENTRY{0, 0, 4, 0});
    form.ResetTree();
    EXPECT_TRUE(form.root.children.empty());
    EXPECT_EQ(0u, form.root.cksize);
    // A reset root is a RIFF chunk of size 0, unlike the root of a new form, whose id is blank.
    EXPECT_EQ(riff::kRiff, form.root.ckid);
    EXPECT_EQ(nullptr, form.moviChunk);
    EXPECT_EQ(0u, form.idx1Handler.EntryCount());
    // The running entry starts over at offset 4, just behind a four-byte list type, and not at 0.
    EXPECT_EQ(4u, form.currentEntry.dwChunkOffset);
    EXPECT_EQ(AVIIF_KEYFRAME, form.currentEntry.dwFlags);
}

}  // namespace
