// The process-wide registry of raw file objects: it issues the raw file
// numbers, makes a file object for each and hands out shared references to it.
// One manager exists while the library is loaded, reached through
// g_pFileManager.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "rawfile/raw_file.h"

namespace oxelFile {

class IFileManager {
  public:
    virtual ~IFileManager() = default;
    virtual void CloseAll() = 0;
    // Writes the new number through pId (never null) before it makes the object.
    virtual bool Create(uint32_t* pId, uint32_t mode) = 0;
    virtual bool Remove(uint32_t id) = 0;
    virtual boost::shared_ptr<IFile> GetFile(uint32_t id) = 0;
};

class CFileManager : public IFileManager {
  public:
    // Owns the one manager and deletes it at unload, which closes every raw
    // file that no call still holds.
    class CObserver {
      public:
        // constexpr, so the observer is set up before any code runs and no
        // constructor of its own can clear it after Instance stored the manager.
        constexpr CObserver() noexcept : m_pManager(nullptr) {}
        virtual ~CObserver();
        const CFileManager* Manager() const { return m_pManager; }

      private:
        friend class CFileManager;
        CFileManager* m_pManager;
    };

    static CFileManager* Instance();

    // lastId is the number issued last; only tests start anywhere but 0.
    explicit CFileManager(uint32_t lastId = 0);
    ~CFileManager() override;

    void CloseAll() override;
    bool Create(uint32_t* pId, uint32_t mode) override;
    bool Remove(uint32_t id) override;
    boost::shared_ptr<IFile> GetFile(uint32_t id) override;

    static const CObserver& Observer() { return s_Observer; }

  private:
    using Lock = boost::lock_guard<boost::recursive_mutex>;

    std::map<uint32_t, boost::shared_ptr<IFile>> m_files;
    boost::recursive_mutex m_mutex;
    uint32_t m_lastId;

    static std::atomic<CFileManager*> s_pInstance;
    static boost::mutex s_Mutex;
    static CObserver s_Observer;
};

// Set at load, never changed; the exported functions read it without a lock.
extern IFileManager* g_pFileManager;

}  // namespace oxelFile
