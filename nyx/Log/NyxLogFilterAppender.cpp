#include "nyx/Log/NyxLogFilterAppender.h"

#include <algorithm>
#include <cstring>

#include "nyx/Log/NyxLogEvent.h"
#include "nyx/Threads/NyxMutex.h"

NyxLogFilterAppender::NyxLogFilterAppender() : m_mutex(new NyxMutex()) {}

NyxLogFilterAppender::~NyxLogFilterAppender() = default;

void NyxLogFilterAppender::setAppender(NyxSharedPtr<NyxLogAppender> appender) {
    NyxMutex::Scope lock(*m_mutex);
    m_appender = appender;
}

void NyxLogFilterAppender::addInclusionPattern(NyxSharedPtr<NyxString> pattern) {
    NyxMutex::Scope lock(*m_mutex);
    m_inclusionPatterns.push_front(pattern);
}

void NyxLogFilterAppender::addExclusionPattern(NyxSharedPtr<NyxString> pattern) {
    NyxMutex::Scope lock(*m_mutex);
    m_exclusionPatterns.push_front(pattern);
}

void NyxLogFilterAppender::setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value) {
    if (isOption(key, "inclusionPattern"))
        addInclusionPattern(value);
    else if (isOption(key, "exclusionPattern"))
        addExclusionPattern(value);
    else
        NyxLogAppender::setOption(key, value);
}

void NyxLogFilterAppender::doAppend(NyxSharedPtr<NyxLogEvent const> event) {
    NyxMutex::Scope lock(*m_mutex);
    NyxLogAppender::doAppend(event);
}

// An occurrence anywhere counts, the very start of the line included.
bool NyxLogFilterAppender::containsAny(NyxString const& line, Patterns const& patterns) {
    return std::any_of(
        patterns.begin(), patterns.end(),
        [&](NyxSharedPtr<NyxString> const& pattern) { return pattern && line.find(pattern) >= 0; });
}

bool NyxLogFilterAppender::passes(NyxString const& line) const {
    if (!m_inclusionPatterns.empty() && !containsAny(line, m_inclusionPatterns))
        return false;
    return !containsAny(line, m_exclusionPatterns);
}

void NyxLogFilterAppender::append(NyxSharedPtr<NyxBuffer<char> const> bytes) {
    NyxMutex::Scope lock(*m_mutex);
    if (!m_appender || !bytes)
        return;
    char const* data = bytes->data() ? bytes->data() : "";
    NyxSharedPtr<NyxString> line =
        NyxString::make(data, static_cast<unsigned int>(strnlen(data, bytes->length())));
    if (passes(*line))
        m_appender->append(bytes);
}

void NyxLogFilterAppender::close() {
    NyxMutex::Scope lock(*m_mutex);
    if (m_appender)
        m_appender->close();
}
