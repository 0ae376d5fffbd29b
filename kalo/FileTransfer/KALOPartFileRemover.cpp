#include "kalo/FileTransfer/KALOPartFileRemover.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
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
        startOnce();
        m_waiting.emplace_back(std::move(path), std::move(file));
        m_wake.notify_one();
    }

    void finish(bool exiting = false)
    {
        std::unique_lock lock(m_mutex);
        m_exiting = m_exiting || exiting;
        if (m_owner != ::getpid())
            return;  // nothing was given in this process: what a parent gave is the parent's
        m_idle.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
    }

    void setHook(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    Remover() { std::atexit([] { shared().finish(true); }); }

    // The thread, started at the first removal of the process (again in a child after a fork).
    void startOnce()
    {
        if (m_owner == ::getpid())
            return;
        m_owner = ::getpid();
        m_waiting.clear();
        m_busy = false;
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_waiting.empty(); });
            m_busy = true;
            auto [path, file] = std::move(m_waiting.front());
            m_waiting.pop_front();
            std::function<void()> const hook = m_hook;
            lock.unlock();
            if (hook)
                hook();
            removeNow(path, std::move(file));
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    static void removeNow(std::string const& path, NyxSharedPtr<NyxFile> file)
    {
        ::unlink(path.c_str());
        file.reset();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<std::string, NyxSharedPtr<NyxFile>>> m_waiting;
    std::function<void()> m_hook;
    bool m_busy = false;
    bool m_exiting = false;  // what is given from now on is done at once
    pid_t m_owner = 0;
};

}  // namespace

namespace KALOPartFileRemover {

void remove(std::string path, NyxSharedPtr<NyxFile> file) { Remover::shared().remove(std::move(path), std::move(file)); }

void finish() { Remover::shared().finish(); }

void setHook(std::function<void()> hook) { Remover::shared().setHook(std::move(hook)); }

}  // namespace KALOPartFileRemover
