/*
 * Checks the bookkeeping around file opens: each open is given a HeldFile, and while a holder of a
 * path has not released it, a further open for writing is refused with kHeldOpenError in errno.
 * Descriptor opens and stream opens count against each other. Closing the file and calling Release
 * are separate steps, and the holder test closes first. The POSIX part shows that an open stuck on
 * one path does not hold up another.
 */
#include "platform/open_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "platform/crt_io.h"
#include "temp_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using oxel::platform::HeldFile;
using oxel::platform::kHeldOpenError;
using oxel::platform::OpenHeldDescriptor;
using oxel::platform::OpenHeldStream;

constexpr int kPermission = _S_IREAD | _S_IWRITE;
constexpr int kCreate = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;

// Opens for writing; true when the open went ahead (the descriptor is closed again).
bool WriterGetsIn(const oxel::platform::WideString& path) {
    // Declared before the open and destroyed after _close, so the entry outlasts the descriptor it
    // stands for.
    HeldFile held;
    const int fd = OpenHeldDescriptor(path.c_str(), kCreate, kPermission, held);
    if (fd < 0) {
        EXPECT_EQ(kHeldOpenError, errno);
        EXPECT_FALSE(held.IsHeld()) << "a refused open enters nothing";
        return false;
    }
    _close(fd);
    return true;
}

TEST(OpenFiles, AWriterGetsInOnceEveryHolderHasReleased) {
    oxel::test::TempDir dir;
    const auto path = dir.WideFile("held.bin");
    HeldFile writer, reader;
    const int written = OpenHeldDescriptor(path.c_str(), kCreate, kPermission, writer);
    ASSERT_GE(written, 0);
    // One byte makes the file non-empty, so that the size check at the end can tell whether the
    // last open truncated it.
    ASSERT_EQ(1, _write(written, "x", 1));
    // Reads stay shared, the stream opens of the other family included.
    const int read = OpenHeldDescriptor(path.c_str(), _O_RDONLY | _O_BINARY, kPermission, reader);
    ASSERT_GE(read, 0);
    HeldFile streamReader;
    std::FILE* stream = OpenHeldStream(dir.File("held.bin").c_str(), "rb", streamReader);
    ASSERT_NE(nullptr, stream);

    // Three holders are live at this point: writer, reader and streamReader. Both ways of opening
    // for writing must be refused.
    EXPECT_FALSE(WriterGetsIn(path));
    HeldFile streamWriter;
    EXPECT_EQ(nullptr, OpenHeldStream(dir.File("held.bin").c_str(), "wb", streamWriter));
    EXPECT_EQ(kHeldOpenError, errno);

    _close(written);
    writer.Release();
    std::fclose(stream);
    streamReader.Release();
    EXPECT_FALSE(WriterGetsIn(path)) << "the reader still holds it";
    _close(read);
    reader.Release();
    EXPECT_TRUE(WriterGetsIn(path));
    // The size falls from 1 to 0 because the admitted open used _O_TRUNC.
    EXPECT_EQ(0, std::filesystem::file_size(dir.File("held.bin")));
}

#if !defined(_WIN32)
// POSIX-only: a FIFO's open waits for its peer. While one waits, the opens of
// other files go on.
TEST(OpenFiles, AnOpenWaitingForAFifoHoldsUpNoOtherOpen) {
    oxel::test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    auto blocked = std::async(std::launch::async, [&] {
        HeldFile held;
        std::FILE* stream = OpenHeldStream(fifo.c_str(), "rb", held);
        if (stream != nullptr) std::fclose(stream);
        return stream != nullptr;
    });
    // A timeout after 200 ms is taken as the sign that the open is still waiting for the FIFO's
    // other end.
    EXPECT_EQ(std::future_status::timeout, blocked.wait_for(std::chrono::milliseconds(200)));
    auto other = std::async(std::launch::async, [&] {
        HeldFile held;
        std::FILE* stream = OpenHeldStream(dir.File("other.raw").c_str(), "wb", held);
        if (stream != nullptr) std::fclose(stream);
        return stream != nullptr;
    });
    // The result is kept rather than asserted at once. A future from std::async waits in its
    // destructor, so leaving the test before the FIFO has a writer would hang on blocked.
    const bool otherEnded = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The FIFO's writer releases the waiting open either way.
    const int peer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(peer, 0);
    close(peer);
    EXPECT_TRUE(blocked.get());
    ASSERT_TRUE(otherEnded);
    EXPECT_TRUE(other.get());
}
#endif

}  // namespace
