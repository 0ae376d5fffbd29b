/*
 * Decides whether a message is logged, makes one event of it and delivers that to the logger's own
 * appenders and, while it is additive, to those of its ancestors. The formatting operations end in
 * log(), which checks the cached threshold before it builds anything. Loggers form a tree whose
 * links and cached thresholds change under g_hierarchyMutex, and refreshThresholds pushes a change
 * down to children and holders. Each logger's own mutex guards its appender list and stays held
 * while those appenders write.
 */
#include "nyx/Log/NyxLogLogger.h"

#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogEvent.h"
#include "nyx/Log/NyxLogNamedLogger.h"

#include "nyx/Threads/NyxMutex.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

// Guards every logger's place in the hierarchy (parent, living parent, children, watchers) and
// orders the refresh of effective thresholds. Constant-initialised and never destroyed in effect,
// so loggers and holders that die late in the exit of the process may still take it.
std::mutex g_hierarchyMutex;

// Walks up a parent chain, nearest first, while visit answers true.
template <class Visit>
void walkUp(NyxWeakPtr<NyxLogLogger> const& parent, Visit visit) {
    // The strong reference keeps an ancestor alive during its visit. parent() has given up the
    // hierarchy lock before the old reference is dropped, so an ancestor that dies here can take
    // that lock in its destructor.
    for (auto ancestor = parent.makeStrong(); ancestor.get();
         ancestor = ancestor->parent().makeStrong())
        if (!visit(*ancestor))
            return;
}

}  // namespace

NyxLogLogger::NyxLogLogger() : m_mutex(new NyxMutex()) {}

NyxLogLogger::NyxLogLogger(NyxSharedPtr<NyxString> name)
    : m_name(name), m_mutex(new NyxMutex()) {}

// Children now inherit from nobody and fall silent; holders look their logger up again.
NyxLogLogger::~NyxLogLogger() {
    std::lock_guard hold(g_hierarchyMutex);
    if (m_up)
        std::erase(m_up->m_children, this);
    // The link is cleared before the refresh, which reads it: an inheriting child then gets
    // kSilent, while a child with its own level keeps that.
    for (NyxLogLogger* child : m_children) {
        child->m_up = nullptr;
        child->refreshThresholds();
    }
    detachWatchers();
}

void NyxLogLogger::detachWatchers() {
    for (NyxLogNamedLogger* holder : m_watchers) {
        holder->m_watched = nullptr;
        holder->m_threshold.store(NyxLogNamedLogger::kUnattached, std::memory_order_relaxed);
    }
    m_watchers.clear();
}

void NyxLogLogger::retire() {
    std::lock_guard hold(g_hierarchyMutex);
    m_retired = true;
    detachWatchers();
}

void NyxLogLogger::refreshThresholds() {
    NyxLogLevel const own = level();
    // The parent's cached value is already resolved, so one step up is enough. Under a parent at
    // Warn, an inheriting child gets 4, and a grandchild set to Debug keeps 2 whatever stands
    // above it.
    long long const threshold =
        own != NyxLogLevel::Inherit ? static_cast<long long>(own)
        : m_up                      ? m_up->m_threshold.load(std::memory_order_relaxed)
                                    : kSilent;
    // Stored before the children are visited, because they read it through m_up.
    m_threshold.store(threshold, std::memory_order_relaxed);
    for (NyxLogNamedLogger* holder : m_watchers)
        holder->m_threshold.store(threshold, std::memory_order_relaxed);
    for (NyxLogLogger* child : m_children)
        child->refreshThresholds();
}

void NyxLogLogger::watch(NyxLogNamedLogger& holder, NyxLogLogger* logger) {
    std::lock_guard hold(g_hierarchyMutex);
    // A holder is in the list of one logger at most, so it leaves the old list before it joins
    // another.
    if (holder.m_watched)
        std::erase(holder.m_watched->m_watchers, &holder);
    holder.m_watched = nullptr;
    holder.m_threshold.store(NyxLogNamedLogger::kUnattached, std::memory_order_relaxed);
    if (!logger || logger->m_retired)
        return;
    holder.m_watched = logger;
    logger->m_watchers.push_back(&holder);
    // Copied under the lock that refreshes also hold, so no change of level can slip in between
    // joining the list and taking the value.
    holder.m_threshold.store(logger->m_threshold.load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
}

void NyxLogLogger::setLevel(NyxLogLevel level) {
    std::lock_guard hold(g_hierarchyMutex);
    m_level.store(level, std::memory_order_relaxed);
    refreshThresholds();
}

NyxWeakPtr<NyxLogLogger> NyxLogLogger::parent() const {
    std::lock_guard hold(g_hierarchyMutex);
    return m_parent;
}

void NyxLogLogger::setParent(NyxWeakPtr<NyxLogLogger> parent) {
    // Held past the lock, so that the parent cannot die (and take the lock) while it is hooked in.
    NyxSharedPtr<NyxLogLogger> const living = parent.makeStrong();
    std::lock_guard hold(g_hierarchyMutex);
    if (living && living.get() == m_up)
        return;  // hooked in under it already
    // The walk starts at the new parent itself, so a logger cannot become its own parent either.
    // With B under A, making B the parent of A visits B, then A, and is refused.
    for (NyxLogLogger* ancestor = living.get(); ancestor; ancestor = ancestor->m_up)
        if (ancestor == this)
            return;
    if (m_up)
        std::erase(m_up->m_children, this);
    // m_parent is for readers outside the lock, who must make it strong first. m_up is the plain
    // link followed under the lock; it stays valid because a dying parent clears it in its
    // destructor.
    m_parent = parent;
    m_up = living.get();
    if (m_up)
        m_up->m_children.push_back(this);
    refreshThresholds();
}

void NyxLogLogger::log(NyxLogLevel level, NyxSharedPtr<NyxString> message, char const* blobData,
                       int blobLength, char const* file, int line) {
    if (!isEnabledFor(level))
        return;
    // Built once and shared: the appenders of this logger and of its ancestors receive the same
    // event.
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
    // Formatting uses up an argument list, so the measuring call gets a copy and args stays fresh
    // for the real one.
    va_list measure;
    va_copy(measure, args);
    int const length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Zero means an empty text and a negative length a formatting error; neither may reach the
    // cast to size_t below.
    if (length <= 0)
        return;
    // One more for the closing zero: "%d" with 42 measures 2 characters and needs 3.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    log(level, NyxString::make(text.data()), nullptr, 0, file, line);
}

void NyxLogLogger::addAppender(NyxSharedPtr<NyxLogAppender> appender) {
    if (!appender.get())
        return;
    NyxMutex::Scope hold(*m_mutex);
    // Compared by address: a second add of the same appender is ignored, while two appenders of
    // one class are both kept.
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
    // Takes this logger's mutex a second time, which works only because the mutex is recursive.
    // The list must still be full here, since closing goes through it.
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
    walkUp(parent(), [](NyxLogLogger& ancestor) {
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
    // The mutex taken for the own appenders is released again before the walk, so this call does
    // not hold it while ancestors' appenders write.
    callMyAppenders(event);
    if (!isAdditive())
        return;
    walkUp(parent(), [&event](NyxLogLogger& ancestor) {
        ancestor.callMyAppenders(event);
        return true;
    });
}
