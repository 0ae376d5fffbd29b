#include "kalo/FileTransfer/KALOPartFileRemover.h"

#include "platform/serialworker/SerialWorker.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

class Remover {
public:
    static Remover& shared()
    {
        static auto* const remover = new Remover;  // never destroyed: its thread may still wait
        return *remover;
    }

    void remove(std::string path, NyxSharedPtr<NyxFile> file)
    {
        std::unique_lock lock(m_mutex);
        if (m_exiting) {
            // The process is ending: nothing would be left to do it later.
            lock.unlock();
            removeNow(path, std::move(file));
            return;
        }
        m_worker.post([path = std::move(path), file = std::move(file)]() mutable { removeNow(path, std::move(file)); });
    }

    void finish(bool exiting = false)
    {
        {
            std::lock_guard lock(m_mutex);
            m_exiting = m_exiting || exiting;
        }
        m_worker.waitForIdle();
    }

    void setHook(std::function<void()> hook) { m_worker.setHook(std::move(hook)); }

private:
    Remover() { std::atexit([] { shared().finish(true); }); }

    static void removeNow(std::string const& path, NyxSharedPtr<NyxFile> file)
    {
        ::unlink(path.c_str());
        file.reset();
    }

    std::mutex m_mutex;  // a removal given as the exit begins is either queued before it, or done at once
    bool m_exiting = false;  // what is given from now on is done at once
    platform::SerialWorker m_worker;
};

}  // namespace

namespace KALOPartFileRemover {

void remove(std::string path, NyxSharedPtr<NyxFile> file) { Remover::shared().remove(std::move(path), std::move(file)); }

void finish() { Remover::shared().finish(); }

void setHook(std::function<void()> hook) { Remover::shared().setHook(std::move(hook)); }

}  // namespace KALOPartFileRemover
