#pragma once

#include "nyx/Log/NyxLogLogger.h"

class NyxNRMutex;

// The logger of one name, as the foundation's classes fetch theirs: looked up in the registry on
// first use and kept weakly, so that it is looked up again only once the registry has let it go
// (after a reset or a shutdown). Meant as a function-local static; any thread may call it.
class NyxLogNamedLogger {
public:
    // The name is a static text.
    explicit NyxLogNamedLogger(char const* name);
    NyxLogNamedLogger(NyxLogNamedLogger const&) = delete;
    NyxLogNamedLogger& operator=(NyxLogNamedLogger const&) = delete;
    ~NyxLogNamedLogger();

    NyxSharedPtr<NyxLogLogger> logger();

private:
    char const* const m_name;
    NyxSharedPtr<NyxNRMutex> const m_mutex;
    NyxWeakPtr<NyxLogLogger> m_logger;
};
