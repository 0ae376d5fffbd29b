/*
 * Spreads log output over a ring of files numbered 1 to m_numFiles, going on to the next index
 * once the bytes written pass the size limit. append takes the mutex and gets its file from
 * getCurrentFile, which looks for files left on disk at first use and afterwards returns the open
 * file or rolls over to the next. m_logFiles lists closed files by time of last write: the first
 * entry is the next to be deleted, and at first use the last one tells where the numbering goes
 * on. The private steps of a rollover take no lock themselves; append and closeAll hold it around
 * them.
 */
#include "nyx/Log/NyxLogRollingFileAppender.h"

#include <algorithm>
#include <cctype>

#include "nyx/Files/NyxDirList.h"
#include "nyx/Log/NyxLogFileAppender.h"
#include "nyx/Log/NyxLogLayout.h"
#include "nyx/Threads/NyxMutex.h"

namespace {

NyxSharedPtr<NyxString> textOrEmpty(NyxSharedPtr<NyxString> const& text) {
    return text ? text : NyxString::make("");
}

std::string utf8Of(NyxSharedPtr<NyxString> const& text) {
    if (!text)
        return {};
    auto bytes = text->toUTF8();
    return std::string(bytes->data() ? bytes->data() : "", bytes->length());
}

// A text shorter than the prefix compares unequal, so it needs no length test.
bool startsWith(std::string const& text, std::string const& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The length test must come first, since the unsigned subtraction would wrap for a text shorter
// than the suffix.
bool endsWith(std::string const& text, std::string const& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The decimal index at the start of text, as getFileFormatString writes it (no sign, no leading
// zero); 0 when there is none.
unsigned long leadingIndex(std::string const& text, std::size_t& digits) {
    digits = 0;
    unsigned long value = 0;
    // The bound on value stops the loop before a long run of digits can overflow. "655360" stops
    // after five digits at 65536, so digits differs from the length of the text and the caller
    // rejects it.
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) &&
           value <= 0xFFFF) {
        value = value * 10 + static_cast<unsigned long>(text[digits] - '0');
        ++digits;
    }
    // "07" gives 0, because the appender itself writes "7"; a lone "0" gives 0 as well.
    return digits > 1 && text[0] == '0' ? 0 : value;
}

}  // namespace

NyxLogRollingFileAppender::NyxLogRollingFileAppender() : m_mutex(new NyxMutex()) {}

NyxLogRollingFileAppender::NyxLogRollingFileAppender(NyxSharedPtr<NyxString> name,
                                                     NyxSharedPtr<NyxString> filename,
                                                     NyxSharedPtr<NyxString> fileextension,
                                                     NyxSharedPtr<NyxPath> filepath,
                                                     unsigned int fileSize, unsigned short numFiles,
                                                     NyxSharedPtr<NyxString> fileheader)
    : NyxLogAppender(name),
      m_filepath(new NyxPath(NyxPath(filepath).getAbsolutePath())),
      m_filename(filename),
      m_fileextension(NyxString::make("")),
      m_fileSize(fileSize),
      m_numFiles(numFiles),
      m_fileheader(textOrEmpty(fileheader)),
      m_mutex(new NyxMutex()) {
    if (fileextension && !fileextension->isEmpty()) {
        // "log" and ".log" both end up as ".log"; a null or empty extension stays empty, with no
        // dot.
        if (!fileextension->startsWith(NyxString(".")))
            m_fileextension->append(NyxString("."));
        m_fileextension->append(*fileextension);
    }
}

// The copy has a mutex of its own and starts with neither the open file nor the list of closed
// files, as copySettings takes over neither.
NyxLogRollingFileAppender::NyxLogRollingFileAppender(NyxLogRollingFileAppender const& other)
    : NyxObject(other), NyxLogAppender(other), m_mutex(new NyxMutex()) {
    copySettings(other);
}

NyxLogRollingFileAppender& NyxLogRollingFileAppender::operator=(
    NyxLogRollingFileAppender const& other) {
    if (this != &other) {
        NyxLogAppender::operator=(other);
        copySettings(other);
    }
    return *this;
}

NyxLogRollingFileAppender::~NyxLogRollingFileAppender() = default;

void NyxLogRollingFileAppender::copySettings(NyxLogRollingFileAppender const& other) {
    // Both appenders then refer to the same path and string objects. The setters replace the
    // pointer and leave the object alone, so a later setter call on one does not change the other.
    m_filepath = other.m_filepath;
    m_filename = other.m_filename;
    m_fileextension = other.m_fileextension;
    m_fileSize = other.m_fileSize;
    m_numFiles = other.m_numFiles;
    m_fileheader = other.m_fileheader;
    m_firstUse = other.m_firstUse;
    m_currentIndex = other.m_currentIndex;
    m_bytesWritten = other.m_bytesWritten;
}

void NyxLogRollingFileAppender::setOption(NyxSharedPtr<NyxString> key,
                                          NyxSharedPtr<NyxString> value) {
    if (isOption(key, "filename"))
        setFilename(value);
    else
        NyxLogAppender::setOption(key, value);
}

void NyxLogRollingFileAppender::setFilepath(NyxSharedPtr<NyxString> filepath) {
    m_filepath = new NyxPath(filepath);
}

void NyxLogRollingFileAppender::setFilename(NyxSharedPtr<NyxString> filename) {
    m_filename = filename;
}

void NyxLogRollingFileAppender::setFileextension(NyxSharedPtr<NyxString> fileextension) {
    // Stored as given: the dot that the constructor puts in front is left to the caller here, so
    // pass ".log" to get names such as app1.log.
    m_fileextension = fileextension;
}

void NyxLogRollingFileAppender::setFileheader(NyxSharedPtr<NyxString> fileheader) {
    m_fileheader = fileheader;
}

void NyxLogRollingFileAppender::setFileSize(unsigned int kilobytes) { m_fileSize = kilobytes; }

void NyxLogRollingFileAppender::setNumFiles(unsigned short numFiles) { m_numFiles = numFiles; }

unsigned short NyxLogRollingFileAppender::getNextFileIndex(unsigned short index) const {
    // With m_numFiles at 3 the indexes run 1, 2, 3, 1. An index of 0, meaning no earlier file,
    // gives 1, and so does one that lies above a lowered m_numFiles.
    return index < m_numFiles ? static_cast<unsigned short>(index + 1) : 1;
}

// Counted in 64 bits, so that a limit of 4 gigabytes or more does not wrap to a small one.
int NyxLogRollingFileAppender::isFileSizeExceedsLimits() const {
    // The limit itself is still within bounds: with m_fileSize at 1, 1024 bytes stay in the file
    // and 1025 cause a rollover at the next append. A message is thus never split between files.
    return m_bytesWritten > static_cast<unsigned long long>(m_fileSize) * 1024 ? 1 : 0;
}

// Without a directory the files go to the current one; without a base name they are "NyxLog".
std::string NyxLogRollingFileAppender::indexPrefix() const {
    NyxSharedPtr<NyxString> directory =
        m_filepath ? m_filepath->getAbsolutePath() : NyxString::make("");
    bool const named = m_filename && !m_filename->isEmpty();
    NyxPath const base(directory, named ? m_filename : NyxString::make("NyxLog"));
    return utf8Of(base.getAbsolutePath());
}

NyxSharedPtr<NyxString> NyxLogRollingFileAppender::getFileFormatString(
    NyxSharedPtr<NyxString> text) const {
    // For example "/logs/app", "3" and ".log" give "/logs/app3.log". gatherLogFiles takes names
    // apart in the same way, so the two must change together.
    std::string const name = indexPrefix() + utf8Of(text) + utf8Of(m_fileextension);
    return NyxString::make(name.data(), static_cast<unsigned int>(name.size()));
}

NyxSharedPtr<NyxPath> NyxLogRollingFileAppender::getLogFile(unsigned short index) const {
    return new NyxPath(getFileFormatString(NyxString::make(index)));
}

int NyxLogRollingFileAppender::getCurrentLogIndex() const {
    if (m_logFiles.empty())
        return 0;
    // The newest file by write time counts, not the highest index: in a ring that has wrapped,
    // file 1 may be newer than file 3, and then 2 comes next.
    std::string const newest = utf8Of(std::prev(m_logFiles.end())->second);
    std::string const prefix = indexPrefix();
    std::size_t digits;
    return startsWith(newest, prefix)
               ? static_cast<int>(leadingIndex(newest.substr(prefix.size()), digits))
               : 0;
}

// An entry belongs to the ring when its path is the name of one of the indexes 1 to numFiles.
int NyxLogRollingFileAppender::gatherLogFiles() {
    m_logFiles.clear();
    std::string const prefix = indexPrefix();
    std::string const extension = utf8Of(m_fileextension);
    NyxDirList listing(new NyxPath(NyxPath::getParentPath(NyxString::make(prefix.c_str()))));
    for (NyxSharedPtr<NyxPath> entry = listing.first(); entry; entry = listing.advance()) {
        std::string const path = entry->systemPath();
        // The length test rejects a path in which prefix and extension overlap, and so keeps the
        // subtraction below from wrapping.
        if (entry->isDirectory() || !startsWith(path, prefix) || !endsWith(path, extension) ||
            path.size() < prefix.size() + extension.size())
            continue;
        std::string const middle =
            path.substr(prefix.size(), path.size() - prefix.size() - extension.size());
        std::size_t digits;
        unsigned long const index = leadingIndex(middle, digits);
        // With prefix "/logs/app", extension ".log" and five files, "app3.log" is taken.
        // "app3x.log" fails because one digit is not the whole middle, "app.log" and "app03.log"
        // because their index is 0, and "app7.log" because it is above 5.
        if (digits == middle.size() && index >= 1 && index <= m_numFiles)
            enterLogFile(entry->getPath(), entry->dateTimeOfLastWrite());
    }
    return static_cast<int>(m_logFiles.size());
}

void NyxLogRollingFileAppender::enterLogFile(NyxSharedPtr<NyxString> const& path,
                                             long long lastWrite) {
    // A file whose write time has changed would otherwise be listed twice, and the cleanup, which
    // goes by the number of entries, would delete files too early.
    forgetLogFile(utf8Of(path));
    m_logFiles.emplace(lastWrite, NyxString::make(NyxString::ConstPtr(path)));
}

void NyxLogRollingFileAppender::forgetLogFile(std::string const& path) {
    std::erase_if(m_logFiles, [&](auto const& entry) { return utf8Of(entry.second) == path; });
}

void NyxLogRollingFileAppender::updateLogsList(NyxSharedPtr<NyxPath> path) {
    if (path && path->exists())
        enterLogFile(path->getAbsolutePath(), path->dateTimeOfLastWrite());
    cleanOldLogFiles();
}

void NyxLogRollingFileAppender::cleanOldLogFiles() {
    // Stops one short of m_numFiles to leave room for the file about to be opened: with a limit of
    // 3 and three closed files, the oldest goes and two remain. The test for an empty list ends
    // the loop when m_numFiles is 0.
    while (!m_logFiles.empty() && m_logFiles.size() >= m_numFiles) {
        NyxPath(m_logFiles.begin()->second).remove(1);
        m_logFiles.erase(m_logFiles.begin());
    }
}

void NyxLogRollingFileAppender::closeFile() {
    // The count belongs to the file being closed, so the next one starts from 0. Its header line
    // is not counted.
    m_bytesWritten = 0;
    if (m_file && m_file->isOpen())
        m_file->close();
    m_file.reset();
}

NyxSharedPtr<NyxFile> NyxLogRollingFileAppender::getCurrentFile() {
    if (m_firstUse) {
        m_firstUse = 0;
        int const found = gatherLogFiles() > 0 ? getCurrentLogIndex() : 0;
        m_currentIndex = getNextFileIndex(static_cast<unsigned short>(found));
        cleanOldLogFiles();
    } else if (!isFileSizeExceedsLimits() && m_file && m_file->isOpen()) {
        return m_file;
    } else {
        // The file is closed before it is listed, because the cleanup may delete it at once, as
        // happens when m_numFiles is 1. The index moves on only after getLogFile has used the old
        // one. A file that failed to open comes this way too, so the next append tries the next
        // index.
        closeFile();
        updateLogsList(getLogFile(m_currentIndex));
        m_currentIndex = getNextFileIndex(m_currentIndex);
    }
    openCurrentFile();
    return m_file;
}

// A file of the ring begins afresh: whatever an index's file still holds is replaced, and it is
// no longer counted among the closed files, so the cleanup never deletes the file in use.
void NyxLogRollingFileAppender::openCurrentFile() {
    NyxSharedPtr<NyxPath> path = getLogFile(m_currentIndex);
    forgetLogFile(path->systemPath());
    m_file = NyxLogFileAppender::openLogFile(path, !m_openFailed);
    m_openFailed = !m_file->isOpen();
    if (m_openFailed)
        return;
    if (m_file->getLength() > 0)
        m_file->setLength(0);
    // Works on a new string, so that the line end is not added to m_fileheader again with each
    // file. An empty header still writes an empty line.
    NyxSharedPtr<NyxString> header = NyxString::make(NyxString::ConstPtr(m_fileheader));
    header->append(NyxString("\n"));
    m_file->write(header);
}

void NyxLogRollingFileAppender::append(NyxSharedPtr<NyxBuffer<char> const> bytes) {
    NyxMutex::Scope lock(*m_mutex);
    NyxSharedPtr<NyxFile> file = getCurrentFile();
    // Tested after getCurrentFile, so a null buffer writes nothing but can still open a file or
    // cause a rollover.
    if (!bytes)
        return;
    if (file->isOpen() && bytes->length() > 0)
        file->write(reinterpret_cast<unsigned char const*>(bytes->data()),
                    static_cast<int>(bytes->length()));
    m_bytesWritten += bytes->length();
    // Called with the mutex still held, and flush locks it again, so NyxMutex has to allow a
    // second lock by the thread that owns it.
    flush();
}

void NyxLogRollingFileAppender::flush() {
    NyxMutex::Scope lock(*m_mutex);
    if (m_file)
        m_file->sync();
}

void NyxLogRollingFileAppender::closeAll() {
    NyxMutex::Scope lock(*m_mutex);
    flush();
    // m_firstUse stays as it is, so once the appender has been used, an append after closing goes
    // on to the next index without searching the directory again.
    closeFile();
    m_logFiles.clear();
}

void NyxLogRollingFileAppender::close() { closeAll(); }
