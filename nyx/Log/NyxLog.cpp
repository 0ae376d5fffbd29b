#include "nyx/Log/NyxLog.h"

#include "nyx/Log/NyxLogAppender.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <prlock.h>

namespace {

// The process-wide holder of the registry. It is allocated on the heap and never destroyed by
// static destruction, so that code logging late in the exit of the process finds it intact.
std::mutex g_holderMutex;
NyxSharedPtr<NyxLog>* g_holder = nullptr;

// Moves on each time the kept registry is replaced or drops its loggers, after the change: a
// logger found under an earlier value may no longer be the registry's.
std::atomic<unsigned int> g_generation{1};

void registryChanged() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

// The loggers this thread last looked up by UTF-8 name, valid while the generation they were
// found under lasts; the oldest entry makes room for a new one. The references are weak, so that
// a logger nobody else holds goes as it did before.
struct RecentLoggers {
    struct Entry {
        std::string name;
        NyxWeakPtr<NyxLogLogger> logger;
    };
    unsigned int generation = 0;
    std::array<Entry, 8> entries;
    std::size_t next = 0;

    NyxSharedPtr<NyxLogLogger> find(std::string_view name, unsigned int current) {
        if (generation != current) {
            entries = {};
            generation = current;
            return {};
        }
        for (auto const& entry : entries)
            if (entry.name == name)
                if (NyxSharedPtr<NyxLogLogger> logger = entry.logger.makeStrong())
                    return logger;
        return {};
    }
    void keep(std::string_view name, NyxSharedPtr<NyxLogLogger> const& logger) {
        entries[next] = {std::string(name), logger.makeWeak()};
        next = (next + 1) % entries.size();
    }
};

[[gnu::tls_model("initial-exec")]] thread_local RecentLoggers t_recentLoggers;

}  // namespace

NyxLog::LightWeightLock::LightWeightLock(PRLock* lock) : m_lock(lock) { PR_Lock(m_lock); }

NyxLog::LightWeightLock::~LightWeightLock() { PR_Unlock(m_lock); }

NyxLog::NyxLog() : m_lock(PR_NewLock()) { makeRootAndPerformanceLoggers(); }

NyxLog::~NyxLog() {
    shutdown_();
    m_performanceLogger.reset();
    m_rootLogger.reset();
    PR_DestroyLock(m_lock);
}

void NyxLog::makeRootAndPerformanceLoggers() {
    m_rootLogger = NyxSharedPtr<NyxLogLogger>(new NyxLogLogger(NyxString::make("root")));
    m_performanceLogger =
        NyxSharedPtr<NyxLogLogger>(new NyxLogLogger(NyxString::make("performance")));
    m_performanceLogger->setParent(m_rootLogger.makeWeak());
    m_performanceLogger->setLevel(NyxLogLevel::All);
}

NyxSharedPtr<NyxLog> NyxLog::sharedNyxLog() {
    std::lock_guard lock(g_holderMutex);
    if (!g_holder)
        g_holder = new NyxSharedPtr<NyxLog>();
    if (!g_holder->get())
        *g_holder = NyxSharedPtr<NyxLog>(new NyxLog());
    return *g_holder;
}

void NyxLog::reset(NyxSharedPtr<NyxLog> log) {
    {
        std::lock_guard lock(g_holderMutex);
        if (!g_holder)
            g_holder = new NyxSharedPtr<NyxLog>();
        g_holder->swap(log);
    }
    registryChanged();
    // The previous registry, now in log, is released outside the holder's lock.
}

NyxSharedPtr<NyxLogLogger> NyxLog::rootLogger() { return sharedNyxLog()->m_rootLogger; }

NyxSharedPtr<NyxLogLogger> NyxLog::logger(NyxSharedPtr<NyxString> name) {
    return sharedNyxLog()->_findOrCreateLogger(name);
}

void NyxLog::flush() { sharedNyxLog()->flush_(); }

void NyxLog::shutdown() { sharedNyxLog()->shutdown_(); }

void NyxLog::logCounter(NyxSharedPtr<NyxString> name, int value) {
    NyxSharedPtr<NyxString> message = NyxString::make(NyxSharedPtr<NyxString const>(name));
    message->append(NyxString::make(" - "));
    message->append(NyxString::make(value));
    sharedNyxLog()->m_performanceLogger->info(message);
}

void NyxLog::setPerfAppender(NyxSharedPtr<NyxLogAppender> appender) {
    sharedNyxLog()->m_performanceLogger->addAppender(appender);
}

void NyxLog::nyxInternalInit() { sharedNyxLog(); }

void NyxLog::nyxInternalDestroy(int) {
    NyxSharedPtr<NyxLog>* holder;
    {
        std::lock_guard lock(g_holderMutex);
        holder = g_holder;
        g_holder = nullptr;
    }
    registryChanged();
    delete holder;
}

NyxSharedPtr<NyxLogLogger> NyxLog::_findOrCreateLogger(NyxSharedPtr<NyxString> name) {
    if (!name.get())
        name = NyxString::make("");
    LightWeightLock lock(m_lock);
    auto found = m_loggers.find(name);
    if (found != m_loggers.end())
        return found->second;
    // The key is a private copy: a caller changing its string later must not reorder the map.
    NyxSharedPtr<NyxString> key = NyxString::make(NyxSharedPtr<NyxString const>(name));
    NyxSharedPtr<NyxLogLogger> logger(new NyxLogLogger(key));
    logger->setParent(m_rootLogger.makeWeak());
    m_loggers.emplace(key, logger);
    return logger;
}

// The generation is read before the registry, so that a logger kept under it is never one of a
// registry that replaced the one it came from.
NyxSharedPtr<NyxLogLogger> NyxLog::logger(std::string_view name) {
    unsigned int const generation = g_generation.load(std::memory_order_acquire);
    RecentLoggers& recent = t_recentLoggers;
    if (NyxSharedPtr<NyxLogLogger> found = recent.find(name, generation))
        return found;
    NyxSharedPtr<NyxLogLogger> logger = sharedNyxLog()->_findOrCreateLogger(name);
    recent.keep(name, logger);
    return logger;
}

NyxSharedPtr<NyxLogLogger> NyxLog::_findOrCreateLogger(std::string_view name) {
    {
        LightWeightLock lock(m_lock);
        auto found = m_loggers.find(name);
        if (found != m_loggers.end())
            return found->second;
    }
    return _findOrCreateLogger(NyxString::make(name.data(), static_cast<unsigned int>(name.size())));
}

void NyxLog::flush_() {
    LightWeightLock lock(m_lock);
    std::vector<std::pair<std::string_view, NyxLogLogger*>> byName;
    for (auto const& [name, logger] : m_loggers)
        byName.emplace_back(view(name), logger.get());
    std::sort(byName.begin(), byName.end());
    for (auto const& [name, logger] : byName)
        logger->flush();
    m_rootLogger->flush();
    m_performanceLogger->flush();
}

void NyxLog::shutdown_() {
    for (auto const& entry : m_loggers) {
        entry.second->removeAllAppenders();
        entry.second->retire();
    }
    m_loggers.clear();
    m_performanceLogger->removeAllAppenders();
    m_rootLogger->removeAllAppenders();
    makeRootAndPerformanceLoggers();
    registryChanged();
}
