#include "nyx/Log/NyxLogFilterAppender.h"

#include <algorithm>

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

// The line's text in the pieces between its zero bytes; a pattern, being a string, holds none, so
// it occurs in the line exactly when it occurs in one piece.
NyxLogFilterAppender::Pieces NyxLogFilterAppender::piecesOf(NyxBuffer<char> const& bytes) {
    Pieces pieces;
    char const* const end = bytes.data() + bytes.length();
    for (char const* piece = bytes.data(); piece && piece < end;) {
        char const* const zero = std::find(piece, end, '\0');
        pieces.push_back(NyxString::make(piece, static_cast<unsigned int>(zero - piece)));
        piece = zero + 1;
    }
    return pieces;
}

// An occurrence anywhere counts, the very start of the line included.
bool NyxLogFilterAppender::containsAny(Pieces const& line, Patterns const& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](NyxSharedPtr<NyxString> const& pattern) {
        return pattern && std::any_of(line.begin(), line.end(), [&](auto const& piece) {
                   return piece->find(pattern) >= 0;
               });
    });
}

bool NyxLogFilterAppender::passes(Pieces const& line) const {
    if (!m_inclusionPatterns.empty() && !containsAny(line, m_inclusionPatterns))
        return false;
    return !containsAny(line, m_exclusionPatterns);
}

// The whole line is judged, zero bytes and all: what follows one (blob data) is handed on too, so
// an exclusion found only there must still keep the line out.
void NyxLogFilterAppender::append(NyxSharedPtr<NyxBuffer<char> const> bytes) {
    NyxMutex::Scope lock(*m_mutex);
    if (m_appender && bytes && passes(piecesOf(*bytes)))
        m_appender->append(bytes);
}

void NyxLogFilterAppender::close() {
    NyxMutex::Scope lock(*m_mutex);
    if (m_appender)
        m_appender->close();
}
