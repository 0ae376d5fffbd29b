#pragma once
// Small helpers shared by the networking and stream classes: the error test of the guarded
// operations, UTF-8 text of strings, and named loggers fetched once and kept weakly.

#include <mutex>
#include <string>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Log/NyxLogLogger.h"

namespace nyx_net {

// True when the error holds anything but FND.0000.
inline bool failed(NyxError const& error) { return error.error() != NyxCommonErrors::FND_none; }

// The UTF-8 bytes of a string; "" for an empty reference.
inline std::string utf8(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return std::string();
    auto bytes = text->toUTF8();
    return bytes && bytes->data() ? std::string(bytes->data()) : std::string();
}

// A logger of the logging framework looked up by name on first use and kept as a weak reference,
// so that the framework's shut-down is never held up by it; looked up again once it has lapsed.
class NyxLoggerHandle {
public:
    explicit NyxLoggerHandle(char const* name) : m_name(name) {}
    NyxSharedPtr<NyxLogLogger> get();

private:
    char const* const m_name;
    std::mutex m_mutex;
    NyxWeakPtr<NyxLogLogger> m_logger;
};

}  // namespace nyx_net
