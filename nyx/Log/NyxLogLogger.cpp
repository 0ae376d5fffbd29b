#include "nyx/Log/NyxLogLogger.h"

#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogEvent.h"

#include "nyx/Threads/NyxMutex.h"

#include <algorithm>
#include <cstdio>

namespace {

// Walks up a parent chain, nearest first, while visit answers true.
template <class Visit>
void walkUp(NyxWeakPtr<NyxLogLogger> const& parent, Visit visit) {
    for (auto ancestor = parent.makeStrong(); ancestor.get();
         ancestor = ancestor->parent().makeStrong())
        if (!visit(*ancestor))
            return;
}

}  // namespace

NyxLogLogger::NyxLogLogger() : m_mutex(new NyxMutex()) {}

NyxLogLogger::NyxLogLogger(NyxSharedPtr<NyxString> name)
    : m_name(name), m_mutex(new NyxMutex()) {}

NyxLogLogger::~NyxLogLogger() = default;

void NyxLogLogger::setParent(NyxWeakPtr<NyxLogLogger> parent) {
    bool cycle = false;
    walkUp(parent, [&](NyxLogLogger& ancestor) {
        cycle = &ancestor == this;
        return !cycle;
    });
    if (!cycle)
        m_parent = parent;
}

int NyxLogLogger::isEnabledFor(NyxLogLevel level) const {
    NyxLogLevel const own = this->level();
    if (own != NyxLogLevel::Inherit)
        return nyxLogLevelAtLeast(level, own);
    auto const parent = m_parent.makeStrong();
    return parent.get() ? parent->isEnabledFor(level) : 0;
}

void NyxLogLogger::log(NyxLogLevel level, NyxSharedPtr<NyxString> message, char const* blobData,
                       int blobLength, char const* file, int line) {
    if (!isEnabledFor(level))
        return;
    NyxSharedPtr<NyxLogEvent const> event(
        new NyxLogEvent(this, level, message, blobData, blobLength, file, line));
    callAllAppenders(event);
    if (nyxLogLevelAtLeast(level, NyxLogLevel::Warn))
        flush();
}

void NyxLogLogger::logFormat(NyxLogLevel level, char const* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatWithVList(level, nullptr, 0, format, args);
    va_end(args);
}

void NyxLogLogger::logFormatWithParms(NyxLogLevel level, char const* file, int line,
                                      char const* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatWithVList(level, file, line, format, args);
    va_end(args);
}

void NyxLogLogger::logFormatWithVList(NyxLogLevel level, char const* file, int line,
                                      char const* format, va_list args) {
    if (!format || !isEnabledFor(level))
        return;
    va_list measure;
    va_copy(measure, args);
    int const length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return;
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    log(level, NyxString::make(text.data()), nullptr, 0, file, line);
}

void NyxLogLogger::addAppender(NyxSharedPtr<NyxLogAppender> appender) {
    if (!appender.get())
        return;
    NyxMutex::Scope hold(*m_mutex);
    if (std::none_of(m_appenders.begin(), m_appenders.end(),
                     [&](auto const& a) { return a.get() == appender.get(); }))
        m_appenders.push_back(appender);
}

void NyxLogLogger::removeAppender(NyxSharedPtr<NyxLogAppender> appender) {
    NyxMutex::Scope hold(*m_mutex);
    std::erase_if(m_appenders, [&](auto const& a) { return a.get() == appender.get(); });
}

void NyxLogLogger::removeAllAppenders() {
    NyxMutex::Scope hold(*m_mutex);
    closeAllAppenders();
    m_appenders.clear();
}

void NyxLogLogger::closeMyAppenders() const {
    NyxMutex::Scope hold(*m_mutex);
    for (auto const& appender : m_appenders)
        appender->close();
}

void NyxLogLogger::closeAllAppenders() {
    closeMyAppenders();
    walkUp(m_parent, [](NyxLogLogger& ancestor) {
        ancestor.closeMyAppenders();
        return true;
    });
}

void NyxLogLogger::flush() {
    NyxMutex::Scope hold(*m_mutex);
    for (auto const& appender : m_appenders)
        appender->flush();
}

void NyxLogLogger::callMyAppenders(NyxSharedPtr<NyxLogEvent const> event) const {
    NyxMutex::Scope hold(*m_mutex);
    for (auto const& appender : m_appenders)
        appender->doAppend(event);
}

void NyxLogLogger::callAllAppenders(NyxSharedPtr<NyxLogEvent const> event) const {
    callMyAppenders(event);
    if (!isAdditive())
        return;
    walkUp(m_parent, [&event](NyxLogLogger& ancestor) {
        ancestor.callMyAppenders(event);
        return true;
    });
}
