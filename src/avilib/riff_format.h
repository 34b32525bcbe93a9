// Layout constants of RIFF files and of the AVI form as this library writes
// and reads them.
#pragma once

#include <cerrno>
#include <cstdint>

#include "avilib/avi_records.h"

namespace riff {

constexpr avi::FOURCC kRiff = avi::MakeFourCC("RIFF");
constexpr avi::FOURCC kList = avi::MakeFourCC("LIST");
constexpr avi::FOURCC kJunk = avi::MakeFourCC("JUNK");
// The id of a chunk built to be read into: it matches no handler's test.
constexpr avi::FOURCC kBlank = avi::MakeFourCC("    ");

constexpr avi::FOURCC kFormAvi = avi::MakeFourCC("AVI ");
constexpr avi::FOURCC kHdrl = avi::MakeFourCC("hdrl");
constexpr avi::FOURCC kStrl = avi::MakeFourCC("strl");
constexpr avi::FOURCC kMovi = avi::MakeFourCC("movi");
constexpr avi::FOURCC kRec = avi::MakeFourCC("rec ");
constexpr avi::FOURCC kIdx1 = avi::MakeFourCC("idx1");
constexpr avi::FOURCC kAvih = avi::MakeFourCC("avih");
constexpr avi::FOURCC kStrh = avi::MakeFourCC("strh");
constexpr avi::FOURCC kStrf = avi::MakeFourCC("strf");
constexpr avi::FOURCC kStrn = avi::MakeFourCC("strn");

constexpr avi::FOURCC kVids = avi::MakeFourCC("vids");
constexpr avi::FOURCC kAuds = avi::MakeFourCC("auds");
constexpr avi::FOURCC kTxts = avi::MakeFourCC("txts");
constexpr avi::FOURCC kMjpg = avi::MakeFourCC("MJPG");

// Two-letter codes of stream data chunks, the third character in the low byte.
constexpr uint16_t MakeTwoCC(char first, char second) {
    return static_cast<uint16_t>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second) << 8);
}
constexpr uint16_t kTwoccUncompressed = MakeTwoCC('d', 'b');
constexpr uint16_t kTwoccCompressed = MakeTwoCC('d', 'c');
constexpr uint16_t kTwoccAudio = MakeTwoCC('w', 'b');
constexpr uint16_t kTwoccPalette = MakeTwoCC('p', 'c');
constexpr uint16_t kTwoccText = MakeTwoCC('x', 'x');

constexpr uint32_t kChunkHeaderSize = 8;    // ckid, cksize
constexpr uint32_t kListTypeSize = 4;       // the form or list type after a RIFF or LIST header
constexpr uint32_t kListHeaderSize = 12;    // "LIST", size, type
constexpr uint32_t kIndexEntrySize = 16;    // AVIINDEXENTRY
constexpr uint32_t kMainHeaderSize = 56;    // AVIMAINHEADER
constexpr uint32_t kStreamHeaderSize = 56;  // AVISTREAMHEADER
constexpr uint32_t kVideoFormatSize = 40;   // BITMAPINFOHEADER
constexpr uint32_t kAudioFormatSize = 20;   // WAVEFORMATEX as written here

constexpr uint32_t kMaxStreams = 4;
// The main header on disk is refreshed at every this many data chunks.
constexpr int32_t kChunksPerRefresh = 126;
// Deeper LIST nesting in a file is refused: no file of this form needs more
// than a few levels, and each level costs stack while it is read.
constexpr int32_t kMaxChunkDepth = 64;
// A parse holds no more chunks than this: a header tree has a few dozen, and
// a crafted file of many tiny chunks must not cost memory by the gigabyte.
constexpr uint32_t kMaxChunksRead = 65536;
// The largest size or offset an AVI 1.0 file can carry.
constexpr uint64_t kMaxSize32 = 0xFFFFFFFFu;

// The bytes a chunk of this size takes in the file: header, data, pad to even.
// 64-bit, so a size near the 32-bit limit does not wrap.
constexpr uint64_t ChunkSpace(uint32_t cksize) {
    return (static_cast<uint64_t>(cksize) + 9) & ~static_cast<uint64_t>(1);
}

// Internal I/O results passed up by the chunk tree and the descriptor file:
// 0, a run-time error number, or one of these.
constexpr uint32_t kIoOk = 0;
constexpr uint32_t kIoHeaderRefused = 1;
// A chunk's data found no buffer to be read into.
constexpr uint32_t kIoNoBuffer = ENOMEM;

}  // namespace riff
