#pragma once

#include "nyx/Log/NyxLogLogger.h"

#include <atomic>

class NyxNRMutex;

// The logger of one name, as the foundation's classes fetch theirs: looked up in the registry on
// first use and kept weakly, so that it is looked up again only once the registry has let it go
// (after a reset or a shutdown) or it died. Meant as a static; any thread may call it.
class NyxLogNamedLogger {
public:
    // The name is a static text.
    explicit NyxLogNamedLogger(char const* name);
    NyxLogNamedLogger(NyxLogNamedLogger const&) = delete;
    NyxLogNamedLogger& operator=(NyxLogNamedLogger const&) = delete;
    ~NyxLogNamedLogger();

    NyxSharedPtr<NyxLogLogger> logger();

    // The logger's isEnabledFor, answered from a copy of its threshold that the logger keeps up
    // to date: no reference, no lock and no look-up unless the logger has gone.
    bool isEnabledFor(NyxLogLevel level);

private:
    friend class NyxLogLogger;

    // The mirrored threshold while no logger is watched: the next query looks the logger up.
    static constexpr long long kUnattached = std::numeric_limits<long long>::min();

    char const* const m_name;
    NyxSharedPtr<NyxNRMutex> const m_mutex;
    NyxWeakPtr<NyxLogLogger> m_logger;
    // Written by the watched logger under the hierarchy lock.
    std::atomic<long long> m_threshold{kUnattached};
    NyxLogLogger* m_watched = nullptr;
};
