/*
 * Applies a logging configuration file so that a bad file leaves the earlier set-up in place.
 * configure() reads the file and passes it line by line to a parser that has this object as its
 * handler. The handle methods create appenders and layouts at once, note which appenders belong to
 * which logger, and queue changes to loggers and to appenders already in use. Only when the whole
 * file has been read are the appenders attached and the queued changes run, in that order. A
 * failure before then restores the appender map and the attachment list.
 */
#include "nyx/Log/NyxLogPropertyConfigurator.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "nyx/Errors/NyxException.h"
#include "nyx/Files/NyxFile.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogAppenderFactory.h"
#include "nyx/Log/NyxLogLayout.h"
#include "nyx/Log/NyxLogLayoutFactory.h"
#include "nyx/Log/NyxLogPropertyParser.h"

namespace {

// A NyxException whose message is the text followed by the tail.
NyxException failure(char const* text, NyxSharedPtr<NyxString> const& tail) {
    NyxSharedPtr<NyxString> message = NyxString::make(text);
    // Without a tail the text stands alone, so a null name can be reported too.
    if (tail)
        message->append(*tail);
    return NyxException(message);
}

NyxException parsingError(int line, NyxSharedPtr<NyxString> const& path) {
    NyxSharedPtr<NyxString> where = NyxString::make(line);
    where->append(NyxString(" of "));
    where->append(*path);
    return failure("Parsing error at line ", where);
}

// Makes a separate string, so a stored name does not change when the caller later alters its own.
NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& text) {
    return NyxString::make(NyxString::ConstPtr(text));
}

std::string utf8Of(NyxSharedPtr<NyxBuffer<char> const> const& bytes) {
    // The length is passed along, so a zero byte does not cut the text short; the literal stands
    // in for null data, which std::string does not accept.
    return std::string(bytes->data() ? bytes->data() : "", bytes->length());
}

// The file's text as UTF-8: the bytes themselves for a UTF-8 file, decoded for the other
// Unicode forms that a byte-order mark names. False when the mark names an encoding that the file
// cannot decode, so that nothing of the text could be read.
bool readContents(NyxFile& file, std::string& contents) {
    if (file.encoding() <= NyxFile::UTF8) {
        NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>());
        file.read(bytes);
        contents = utf8Of(bytes);
        return true;
    }
    NyxSharedPtr<NyxString> text = NyxString::make("");
    // Reading nothing is an error only when the file is longer than its byte-order mark. A file of
    // 2 bytes with a 2-byte mark is a valid empty text.
    bool const read = file.read(text) > 0 ||
                      file.getLength() <= static_cast<unsigned long long>(file.bomLength());
    contents = utf8Of(text->toUTF8());
    return read;
}

}  // namespace

NyxLogPropertyConfigurator::NyxLogPropertyConfigurator() = default;

NyxLogPropertyConfigurator::~NyxLogPropertyConfigurator() = default;

void NyxLogPropertyConfigurator::configure(NyxSharedPtr<NyxPath> path) {
    NyxSharedPtr<NyxString> const absolute = path ? path->getAbsolutePath() : NyxString::make("");
    // This copy has two uses: it is what a failure goes back to, and it tells isInUse which
    // appenders existed before this file.
    m_appendersInUse = m_appenders;
    std::vector<Attachment> const attachments = m_attachments;
    m_pendingChanges.clear();
    try {
        readFile(absolute);
        performAppenderAttachments();
    } catch (...) {
        // Drops the appenders that the failed file created. Queued levels, additivity flags and
        // layouts have not been applied yet, so discarding the queue is enough to undo them.
        m_appenders = m_appendersInUse;
        m_attachments = attachments;
        m_pendingChanges.clear();
        throw;
    }
    // Run in the order of the file, so when two lines set the same thing on one logger, the later
    // one wins.
    for (auto const& change : m_pendingChanges)
        change();
    m_pendingChanges.clear();
}

bool NyxLogPropertyConfigurator::isInUse(NyxSharedPtr<NyxLogAppender> const& appender) const {
    // Looks for the appender object itself, not its name.
    return std::any_of(m_appendersInUse.begin(), m_appendersInUse.end(),
                       [&](auto const& entry) { return entry.second.get() == appender.get(); });
}

void NyxLogPropertyConfigurator::readFile(NyxSharedPtr<NyxString> const& path) {
    NyxTextFile file(new NyxPath(path), NyxFile::ReadAccess, NyxFile::ReadAccess,
                     NyxFile::NoAttributes);
    if (!file.isOpen() || file.path()->isDirectory())
        throw failure("Couldn't find ", path);
    std::string text;
    if (!readContents(file, text))
        throw parsingError(1, path);
    NyxLogPropertyParser parser(NyxString::make("nyxlog"), *this);
    int number = 1;
    // The bound includes the size, so an empty text still gives one empty line. "a\nb" gives "a"
    // at 0 and "b" at 2, then start becomes 4, past the size of 3; "a\n" gives "a" and a last
    // empty line.
    for (std::size_t start = 0; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The piece excludes the newline, but a carriage return before it stays in the line that
        // the parser gets.
        if (!parser.parseLine(text.substr(start, end - start)))
            throw parsingError(number, path);
        start = end + 1;
    }
}

NyxSharedPtr<NyxLogAppender> NyxLogPropertyConfigurator::getAppender(NyxSharedPtr<NyxString> name) {
    // A null name is not looked up; it takes the same failure as an unknown one.
    auto const found = name ? m_appenders.find(name) : m_appenders.end();
    if (found == m_appenders.end())
        throw failure("Unable to find appender ", name);
    return found->second;
}

void NyxLogPropertyConfigurator::scheduleAppenderAttachment(NyxSharedPtr<NyxString> logger,
                                                            Names const& appenders) {
    Names names;
    for (auto const& name : appenders)
        names.push_back(copyOf(name));
    // Only names are kept here; they are resolved once the whole file is read, so a logger may
    // name an appender that is defined further down.
    m_attachments.emplace_back(copyOf(logger), names);
}

// Every appender is found before any logger is touched, so a missing one changes nothing.
void NyxLogPropertyConfigurator::performAppenderAttachments() {
    std::vector<std::pair<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxLogAppender>>> found;
    for (auto const& [logger, names] : m_attachments)
        for (auto const& name : names)
            found.emplace_back(logger, getAppender(name));
    for (auto const& [logger, appender] : found) {
        // handleRootLoggerConfig schedules its appenders under this name, which is mapped to the
        // root logger here instead of being looked up as an ordinary one.
        bool const root = logger->compare(NyxString("root")) == 0;
        (root ? NyxLog::rootLogger() : NyxLog::logger(copyOf(logger)))->addAppender(appender);
    }
}

void NyxLogPropertyConfigurator::handleInternalDebug(int) {}

void NyxLogPropertyConfigurator::handleHierarchyThresh(NyxLogLevel) {}

void NyxLogPropertyConfigurator::handleRootLoggerConfig(NyxLogLevel level, Names const& appenders) {
    m_pendingChanges.push_back([level] { NyxLog::rootLogger()->setLevel(level); });
    scheduleAppenderAttachment(NyxString::make("root"), appenders);
}

void NyxLogPropertyConfigurator::handleLoggerConfig(NyxSharedPtr<NyxString> logger,
                                                    NyxLogLevel const* level,
                                                    Names const& appenders) {
    if (level) {
        // The level is copied out of the pointer now, because the change runs only after the
        // parser has finished. With a null pointer the logger's level is left alone.
        m_pendingChanges.push_back(
            [name = copyOf(logger), level = *level] { NyxLog::logger(name)->setLevel(level); });
    }
    scheduleAppenderAttachment(logger, appenders);
}

void NyxLogPropertyConfigurator::handleLoggerAdditivity(NyxSharedPtr<NyxString> logger,
                                                        int additive) {
    m_pendingChanges.push_back(
        [name = copyOf(logger), additive] { NyxLog::logger(name)->setIsAdditive(additive); });
}

void NyxLogPropertyConfigurator::handleAppenderConfig(NyxSharedPtr<NyxString> appender,
                                                      NyxSharedPtr<NyxString> className) {
    NyxSharedPtr<NyxLogAppender> created =
        NyxLogAppenderFactory::createAppender(className->toAscii()->data());
    // An unknown class fails the file here, before any logger has been touched. A created appender
    // stays out of the loggers until performAppenderAttachments.
    if (!created)
        throw failure("Unable to create appender ", className);
    m_appenders.emplace(copyOf(appender), created);
}

void NyxLogPropertyConfigurator::handleAppenderOption(NyxSharedPtr<NyxString> appender,
                                                      NyxSharedPtr<NyxString> option,
                                                      NyxSharedPtr<NyxString> value) {
    NyxSharedPtr<NyxLogAppender> target = getAppender(appender);
    // An appender of an earlier file is in use: the option is tried on a fresh appender of its
    // class, so that a bad one fails here, and reaches the appender once the file is good.
    NyxSharedPtr<NyxLogAppender> trial =
        isInUse(target) ? NyxLogAppenderFactory::createAppender(typeid(*target)) : nullptr;
    // Without a trial, as for an appender that this file created, the option is set directly; if
    // the file fails later, that appender is dropped with the restored map.
    if (!trial) {
        target->setOption(option, value);
        return;
    }
    trial->setOption(option, value);
    // The queued change holds its own reference to the appender, which therefore lives at least
    // until the change has run or been discarded.
    m_pendingChanges.push_back([target, option, value] { target->setOption(option, value); });
}

void NyxLogPropertyConfigurator::handleLayoutConfig(NyxSharedPtr<NyxString> appender,
                                                    NyxSharedPtr<NyxString> className) {
    NyxSharedPtr<NyxLogAppender> target = getAppender(appender);
    NyxSharedPtr<NyxLogLayout> layout =
        NyxLogLayoutFactory::createLayout(className->toAscii()->data());
    if (!layout)
        throw failure("Unable to create layout ", className);
    // An appender in use may be writing lines for its loggers, so it keeps its old layout until
    // the whole file has proved good. One created by this file can take the layout at once.
    if (isInUse(target))
        m_pendingChanges.push_back([target, layout] { target->setLayout(layout); });
    else
        target->setLayout(layout);
}

void NyxLogPropertyConfigurator::handleLayoutOption(NyxSharedPtr<NyxString>,
                                                    NyxSharedPtr<NyxString>,
                                                    NyxSharedPtr<NyxString>) {}
