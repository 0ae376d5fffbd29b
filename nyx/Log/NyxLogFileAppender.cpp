#include "nyx/Log/NyxLogFileAppender.h"

#include <cstdio>

NyxLogFileAppender::NyxLogFileAppender()
    : m_filename(NyxString::make("")), m_filepath(NyxString::make("")) {}

NyxLogFileAppender::NyxLogFileAppender(NyxSharedPtr<NyxString> name, NyxSharedPtr<NyxPath> path)
    : NyxLogAppender(name), m_file(openLogFile(path)) {
    takeNamesFrom(*m_file->path());
}

NyxLogFileAppender::NyxLogFileAppender(NyxSharedPtr<NyxFile> file) : m_file(file) {
    takeNamesFrom(file ? *file->path() : NyxPath());
}

NyxLogFileAppender::~NyxLogFileAppender() { close(); }

void NyxLogFileAppender::takeNamesFrom(NyxPath const& path) {
    m_filename = path.getName();
    m_filepath = NyxString::make(NyxString::ConstPtr(path.getParent()));
}

NyxSharedPtr<NyxFile> NyxLogFileAppender::openLogFile(NyxSharedPtr<NyxPath> path,
                                                      bool reportFailure) {
    // Lines are plain bytes: the header is not examined, since first bytes that look like the
    // byte-order mark of another encoding would make the file refuse every later line.
    NyxSharedPtr<NyxFile> file(new NyxFile(path, NyxFile::ReadWriteAccess, NyxFile::ReadWriteAccess,
                                           NyxFile::NoAttributes, 0));
    if (file->isOpen())
        file->seek(file->getLength());
    else if (reportFailure)
        std::fprintf(stderr, "Unable to open log file %s\n", file->path()->systemPath().c_str());
    return file;
}

void NyxLogFileAppender::close() {
    if (m_file && m_file->isOpen())
        m_file->close();
}

void NyxLogFileAppender::flush() {
    if (m_file)
        m_file->sync();
}

void NyxLogFileAppender::setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value) {
    if (isOption(key, "filename"))
        setFilename(value);
    else if (isOption(key, "filepath"))
        setFilepath(value);
    else
        NyxLogAppender::setOption(key, value);
}

void NyxLogFileAppender::setFilename(NyxSharedPtr<NyxString> filename) {
    m_filename = NyxString::make(NyxString::ConstPtr(filename));
}

void NyxLogFileAppender::setFilepath(NyxSharedPtr<NyxString> filepath) {
    m_filepath = NyxString::make(NyxString::ConstPtr(filepath));
}

void NyxLogFileAppender::append(NyxSharedPtr<NyxBuffer<char> const> bytes) {
    if (!m_file)
        m_file = openLogFile(new NyxPath(m_filepath, m_filename));
    if (m_file->isOpen() && bytes && bytes->length() > 0)
        m_file->write(reinterpret_cast<unsigned char const*>(bytes->data()),
                      static_cast<int>(bytes->length()));
    flush();
}
