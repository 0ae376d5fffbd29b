#pragma once

#include "nyx/Log/NyxLogLogger.h"

#include <string_view>
#include <unordered_map>

struct PRLock;

// The process-wide registry of loggers: a root logger named "root" (level Inherit until set, so
// everything stays silent until someone sets a level), a performance logger under it, and every
// named logger, each created on first look-up as a direct child of the root. Lock order: the
// registry lock, then a logger's mutex; nothing takes the registry lock while holding a logger's.
// The loggers' hierarchy lock (NyxLogLogger.h) comes after both.
class NyxLog : public virtual NyxObject {
public:
    // Holds the registry's (non-recursive) lock for a scope.
    class LightWeightLock {
    public:
        explicit LightWeightLock(PRLock* lock);
        LightWeightLock(LightWeightLock const&) = delete;
        LightWeightLock& operator=(LightWeightLock const&) = delete;
        virtual ~LightWeightLock();

    private:
        PRLock* m_lock;
    };

    NyxLog();
    NyxLog(NyxLog const&) = delete;
    NyxLog& operator=(NyxLog const&) = delete;
    // Runs shutdown_: every appender of the registry's loggers is closed and dropped.
    ~NyxLog() override;

    // The registry kept by the process-wide holder, created when there is none.
    static NyxSharedPtr<NyxLog> sharedNyxLog();
    // Replaces the kept registry; an empty reference releases it.
    static void reset(NyxSharedPtr<NyxLog> log);
    static NyxSharedPtr<NyxLogLogger> rootLogger();
    // The logger of that name (exact, case-sensitive), created under the root on first use. The
    // registry keeps its own copy of the name, so the caller's string may change afterwards.
    static NyxSharedPtr<NyxLogLogger> logger(NyxSharedPtr<NyxString> name);
    // The same for a name in UTF-8; a registered name is found without a string object.
    static NyxSharedPtr<NyxLogLogger> logger(std::string_view name);
    static void flush();
    static void shutdown();
    // Logs "<name> - <value>" at Info through the performance logger.
    static void logCounter(NyxSharedPtr<NyxString> name, int value);
    static void setPerfAppender(NyxSharedPtr<NyxLogAppender> appender);

    // Library start-up and shut-down: create the kept registry once / release it.
    static void nyxInternalInit();
    static void nyxInternalDestroy(int);

    NyxSharedPtr<NyxLogLogger> _findOrCreateLogger(NyxSharedPtr<NyxString> name);
    NyxSharedPtr<NyxLogLogger> _findOrCreateLogger(std::string_view name);
    // Flushes every named logger (by name), then the root and the performance logger, all under
    // the registry lock.
    void flush_();
    // Closes and drops every appender and every named logger, and starts over with a new root and
    // performance logger. Runs without the lock: only at the single-threaded end of the process.
    void shutdown_();

private:
    // By the UTF-8 bytes, which a name made from text has already: no conversion per look-up.
    static std::string_view view(NyxSharedPtr<NyxString> const& name) { return name->utf8View(); }
    static std::string_view view(std::string_view name) { return name; }
    struct ContentHash {
        using is_transparent = void;
        template <typename A>
        std::size_t operator()(A const& name) const {
            return std::hash<std::string_view>()(view(name));
        }
    };
    struct SameContent {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(A const& a, B const& b) const {
            return view(a) == view(b);
        }
    };
    void makeRootAndPerformanceLoggers();

    NyxSharedPtr<NyxLogLogger> m_rootLogger;
    NyxSharedPtr<NyxLogLogger> m_performanceLogger;
    std::unordered_map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxLogLogger>, ContentHash, SameContent> m_loggers;
    PRLock* m_lock;
};
