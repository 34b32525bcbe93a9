#include "rawfile/file_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <new>
#include <thread>

#include <boost/weak_ptr.hpp>

#include "failing_allocator.h"
#include "rawfile/raw_stream_io.h"
#include "rawfile/raw_test_support.h"

namespace {

using namespace oxelFile;

TEST(FileManager, ExistsFromLoadAndIsOwnedByTheObserver) {
    ASSERT_NE(nullptr, g_pFileManager);
    EXPECT_EQ(g_pFileManager, CFileManager::Instance());
    // Had the observer been reset after the manager was stored, nothing would
    // delete the manager (and close its files) at unload.
    EXPECT_EQ(CFileManager::Instance(), CFileManager::Observer().Manager());
}

TEST(FileManager, NumbersCountUpAndNeverRepeat) {
    CFileManager manager;
    uint32_t id = 0;
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
    EXPECT_EQ(1u, id);
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_READ));
    EXPECT_EQ(2u, id);
    EXPECT_TRUE(manager.Remove(1));
    EXPECT_FALSE(manager.GetFile(1));
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
    EXPECT_EQ(3u, id);
    for (uint32_t unknown : {1u, 0u, 4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(unknown);
        EXPECT_TRUE(manager.Remove(unknown));
        EXPECT_FALSE(manager.GetFile(unknown));
    }
    // Each object is made in the mode asked for.
    ASSERT_TRUE(manager.GetFile(2));
    EXPECT_EQ(RAWFILE_WRONG_MODE, manager.GetFile(2)->SetImageInfo(RAWINFO_WIDTH, 1));
    EXPECT_EQ(RAWFILE_OK, manager.GetFile(3)->SetImageInfo(RAWINFO_WIDTH, 1));
}

TEST(FileManager, RefusesOnceTheLastNumberWasIssued) {
    CFileManager manager(std::numeric_limits<uint32_t>::max() - 1);
    uint32_t id = 0;
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
    EXPECT_EQ(0xFFFFFFFFu, id);
    id = 7;
    EXPECT_FALSE(manager.Create(&id, RAWFILE_MODE_WRITE));
    EXPECT_EQ(7u, id);
    EXPECT_TRUE(manager.GetFile(0xFFFFFFFFu));
    EXPECT_FALSE(manager.GetFile(0));
}

TEST(FileManager, ACreationThatFailsStillUsesUpItsNumber) {
    // Each allocation of a creation fails in turn (the object, its reference
    // count, its entry) until one creation goes through.
    CFileManager manager;
    uint32_t expected = 0;
    for (uint64_t n = 1; n < 100; ++n) {
        SCOPED_TRACE(n);
        uint32_t id = 0;
        bool made = false;
        oxel::test::FailAllocationOnThisThread(n);
        try {
            made = manager.Create(&id, RAWFILE_MODE_WRITE);
        } catch (const std::bad_alloc&) {
        }
        const bool failed = oxel::test::AllocationFailed();
        oxel::test::FailAllocationOnThisThread(0);
        // The number is handed out before the object is made.
        EXPECT_EQ(++expected, id);
        EXPECT_EQ(!failed, made);
        EXPECT_EQ(made, static_cast<bool>(manager.GetFile(id)));
        if (!failed) break;
    }
    EXPECT_GT(expected, 1u);
}

TEST(FileManager, CloseAllClosesEveryFileAndKeepsCounting) {
    oxel::test::TempDir dir;
    CFileManager manager;
    std::vector<boost::shared_ptr<IFile>> held;
    uint32_t id = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
        held.push_back(manager.GetFile(id));
        ASSERT_EQ(RAWFILE_OK, held.back()->Open(dir.File("f" + std::to_string(i))));
    }
    manager.CloseAll();
    for (uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(manager.GetFile(n));
        EXPECT_EQ(RAWFILE_NOT_OPEN, held[n - 1]->GetSize(nullptr));
    }
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
    EXPECT_EQ(4u, id);
}

TEST(FileManager, HeldFileOutlivesItsRemovalClosed) {
    oxel::test::TempDir dir;
    CFileManager manager;
    uint32_t id = 0;
    ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
    boost::shared_ptr<IFile> file = manager.GetFile(id);
    ASSERT_EQ(RAWFILE_OK, file->Open(dir.File("held.raw")));
    const boost::weak_ptr<IFile> watch = file;
    std::thread([&] { EXPECT_TRUE(manager.Remove(id)); }).join();
    EXPECT_FALSE(manager.GetFile(id));
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(RAWFILE_NOT_OPEN, file->GetSize(nullptr));
    EXPECT_EQ(RAWFILE_NOT_OPEN, file->AddFrame(nullptr, nullptr, 0));
    file.reset();
    EXPECT_TRUE(watch.expired());
}

// Blocks the first frame-byte write until the test lets it go.
std::promise<void>* g_entered = nullptr;
std::shared_future<void> g_release;

std::size_t BlockingWrite(const void* data, std::size_t size, std::FILE* stream) {
    if (size > 48 && g_entered) {
        std::exchange(g_entered, nullptr)->set_value();
        g_release.wait();
    }
    return std::fwrite(data, 1, size, stream);
}

TEST(FileManager, ClosingWaitsForTheFilesOperationButHoldsUpNoOtherNumber) {
    // The blocked frame write stands for a file system that stopped answering.
    struct Case {
        const char* name;
        void (*close)(CFileManager&, uint32_t);
    };
    const Case cases[] = {
        {"Remove", [](CFileManager& manager, uint32_t id) { EXPECT_TRUE(manager.Remove(id)); }},
        {"CloseAll", [](CFileManager& manager, uint32_t) { manager.CloseAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oxel::test::TempDir dir;
        const std::string path = dir.File("busy.raw");
        CFileManager manager;
        uint32_t id = 0;
        ASSERT_TRUE(manager.Create(&id, RAWFILE_MODE_WRITE));
        boost::shared_ptr<IFile> file = manager.GetFile(id);
        ASSERT_EQ(RAWFILE_OK, file->SetImageInfo(RAWINFO_WIDTH, 64));
        ASSERT_EQ(RAWFILE_OK, file->SetImageInfo(RAWINFO_HEIGHT, 4));
        ASSERT_EQ(RAWFILE_OK, file->SetImageInfo(RAWINFO_BITS_PER_PIXEL, 8));
        ASSERT_EQ(RAWFILE_OK, file->Open(path));

        std::promise<void> entered;
        std::promise<void> release;
        g_entered = &entered;
        g_release = release.get_future().share();
        SetRawStreamWriter(&BlockingWrite);
        const std::vector<uint8_t> frame = rawtest::FramePattern(0, 256);
        auto adding = std::async(std::launch::async,
                                 [&] { return file->AddFrame(frame.data(), nullptr, 42); });
        entered.get_future().wait();
        auto closing = std::async(std::launch::async, [&] { c.close(manager, id); });
        // The file must not be closed in the middle of the frame.
        EXPECT_EQ(std::future_status::timeout, closing.wait_for(std::chrono::milliseconds(200)));
        auto other = std::async(std::launch::async, [&] {
            uint32_t otherId = 0;
            return manager.Create(&otherId, RAWFILE_MODE_READ) && manager.Remove(otherId) &&
                   !manager.GetFile(otherId);
        });
        // Generous, so that a busy machine cannot fail it; the frame stays
        // blocked meanwhile.
        const bool otherEnded =
            other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        release.set_value();
        EXPECT_TRUE(otherEnded) << "a call on another number waited for the blocked file";
        EXPECT_EQ(RAWFILE_OK, adding.get());
        closing.get();
        EXPECT_TRUE(other.get());
        SetRawStreamWriter(nullptr);

        EXPECT_FALSE(manager.GetFile(id));
        EXPECT_EQ(RAWFILE_NOT_OPEN, file->GetSize(nullptr));
        EXPECT_EQ(rawtest::HandFile(64, 4, 8, {{42, frame}}), rawtest::ReadBytes(path));
    }
}

}  // namespace
