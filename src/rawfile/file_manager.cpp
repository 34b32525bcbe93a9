#include "rawfile/file_manager.h"

#include <limits>

#include "static_order.h"

namespace oxelFile {

// Built at load in this order and destroyed in the reverse: the observer
// deletes the manager (closing its files) while the creation mutex still
// exists. The observer is constant-initialised; only its destruction is
// ordered here.
std::atomic<CFileManager*> CFileManager::s_pInstance{nullptr};
boost::mutex CFileManager::s_Mutex OXEL_STATIC_ORDER(OXEL_ORDER_RAW_FILE_MANAGER);
CFileManager::CObserver CFileManager::s_Observer OXEL_STATIC_ORDER(OXEL_ORDER_RAW_FILE_MANAGER);

IFileManager* g_pFileManager = nullptr;

namespace {

struct ManagerAtLoad {
    ManagerAtLoad() { g_pFileManager = CFileManager::Instance(); }
};

ManagerAtLoad s_managerAtLoad OXEL_STATIC_ORDER(OXEL_ORDER_RAW_FILE_MANAGER);

}  // namespace

CFileManager::CObserver::~CObserver() { delete m_pManager; }

CFileManager* CFileManager::Instance() {
    CFileManager* instance = s_pInstance.load(std::memory_order_acquire);
    if (instance) return instance;
    boost::lock_guard<boost::mutex> lock(s_Mutex);
    instance = s_pInstance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new CFileManager;
        s_Observer.m_pManager = instance;
        s_pInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

CFileManager::CFileManager(uint32_t lastId) : m_lastId(lastId) {}

// Releasing the references is enough: each file held by no one else closes
// itself as it is destroyed.
CFileManager::~CFileManager() = default;

// The files are taken out under the lock and closed after it: a close waits
// for the operation running on its file, which may be stuck in the file
// system (a FIFO without a writer, a stalled share), and no call on another
// number may wait for that.
void CFileManager::CloseAll() {
    std::map<uint32_t, boost::shared_ptr<IFile>> files;
    {
        Lock lock(m_mutex);
        files.swap(m_files);
    }
    for (auto& entry : files) entry.second->Close();
}

bool CFileManager::Create(uint32_t* pId, uint32_t mode) {
    Lock lock(m_mutex);
    // Numbers never repeat while the library is loaded, and 0 names no file:
    // once the last number is issued, no further object is made.
    if (m_lastId == std::numeric_limits<uint32_t>::max()) return false;
    ++m_lastId;
    *pId = m_lastId;
    boost::shared_ptr<IFile> file = COxelFile::CreateShared(m_lastId, mode);
    if (!file) return false;
    m_files[m_lastId] = file;
    return true;
}

bool CFileManager::Remove(uint32_t id) {
    // Taken out under the lock and closed after it, as in CloseAll; declared
    // before the lock, so that not even the object's destruction (which closes
    // too) runs while the lock is held.
    boost::shared_ptr<IFile> file;
    {
        Lock lock(m_mutex);
        const auto it = m_files.find(id);
        if (it == m_files.end()) return true;
        file.swap(it->second);
        m_files.erase(it);
    }
    // Waits for an operation another call is running on the file.
    file->Close();
    return true;
}

boost::shared_ptr<IFile> CFileManager::GetFile(uint32_t id) {
    Lock lock(m_mutex);
    const auto it = m_files.find(id);
    return it != m_files.end() ? it->second : boost::shared_ptr<IFile>();
}

}  // namespace oxelFile
