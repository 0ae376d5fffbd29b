#pragma once

#include <map>
#include <string>

#include "nyx/Files/NyxFile.h"
#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogAppenderFactory.h"

class NyxMutex;

// Writes to a ring of numbered files <directory>/<filename><index><extension>, index 1 to
// numFiles. A file that has grown past fileSize kilobytes is closed and the next index begins;
// whenever the ring is full the oldest closed file is deleted first. On the first line the
// directory is read once and writing goes on after the newest file found. Every file begins with
// the header line. Each line is written whole and forced to disk before append returns; the
// size check runs before a line, so the line that passes the limit still goes to that file.
// append, flush and closeAll hold the appender's recursive mutex.
class NyxLogRollingFileAppender : public virtual NyxLogAppender,
                                  public NyxLogAppenderRegistration<NyxLogRollingFileAppender> {
public:
    static constexpr char kClassName[] = "NyxLogRollingFileAppender";

    // No directory, names or header yet (files "NyxLog<index>" in the current directory until
    // they are set); 1024 kilobytes, 10 files.
    NyxLogRollingFileAppender();
    // The directory is kept in its absolute form; an empty filename becomes "NyxLog", and a
    // non-empty extension without a leading "." gets one. Nothing is opened until the first line.
    NyxLogRollingFileAppender(NyxSharedPtr<NyxString> name, NyxSharedPtr<NyxString> filename,
                              NyxSharedPtr<NyxString> fileextension, NyxSharedPtr<NyxPath> filepath,
                              unsigned int fileSize = 1024, unsigned short numFiles = 10,
                              NyxSharedPtr<NyxString> fileheader = nullptr);
    // Copies the settings and the counters; starts with no file, an empty list and a mutex of
    // its own. Assignment keeps the target's file, list and mutex.
    NyxLogRollingFileAppender(NyxLogRollingFileAppender const& other);
    NyxLogRollingFileAppender& operator=(NyxLogRollingFileAppender const& other);
    ~NyxLogRollingFileAppender() override;

    // Closes the current file and forgets the list; a later line opens the next index.
    void close() override;
    void flush() override;
    // Only "filename" (ignoring case) is its own; any other key goes to NyxLogAppender.
    void setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value) override;
    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override;

    void setFilepath(NyxSharedPtr<NyxString> filepath);
    void setFilename(NyxSharedPtr<NyxString> filename);
    // Kept as given: no "." is added.
    void setFileextension(NyxSharedPtr<NyxString> fileextension);
    void setFileheader(NyxSharedPtr<NyxString> fileheader);
    void setFileSize(unsigned int kilobytes);
    void setNumFiles(unsigned short numFiles);

    // The steps of append, each part of the interface.
    unsigned short getNextFileIndex(unsigned short index) const;
    int isFileSizeExceedsLimits() const;
    // <absolute directory>/<filename><text><extension>
    NyxSharedPtr<NyxString> getFileFormatString(NyxSharedPtr<NyxString> text) const;
    NyxSharedPtr<NyxPath> getLogFile(unsigned short index) const;
    // The index of the newest known file; 0 when none is known.
    int getCurrentLogIndex() const;
    // Reads the directory for the ring's files; the number found.
    int gatherLogFiles();
    void updateLogsList(NyxSharedPtr<NyxPath> path);
    // Deletes the oldest known files until fewer than numFiles are known.
    void cleanOldLogFiles();
    void closeFile();
    void closeAll();
    NyxSharedPtr<NyxFile> getCurrentFile();

private:
    // Closed files by last-write time, oldest first; files of the same time are all kept.
    using LogFiles = std::multimap<long long, NyxSharedPtr<NyxString>>;

    void copySettings(NyxLogRollingFileAppender const& other);
    // <absolute directory>/<filename>, the part before the index. The ring's directory is its
    // parent.
    std::string indexPrefix() const;
    void enterLogFile(NyxSharedPtr<NyxString> const& path, long long lastWrite);
    void forgetLogFile(std::string const& path);
    void openCurrentFile();

    NyxSharedPtr<NyxPath> m_filepath;
    NyxSharedPtr<NyxString> m_filename;
    NyxSharedPtr<NyxString> m_fileextension;
    unsigned int m_fileSize = 1024;
    unsigned short m_numFiles = 10;
    NyxSharedPtr<NyxString> m_fileheader;
    int m_firstUse = 1;
    unsigned short m_currentIndex = 1;
    unsigned long long m_bytesWritten = 0;
    LogFiles m_logFiles;
    NyxSharedPtr<NyxFile> m_file;
    NyxSharedPtr<NyxMutex> m_mutex;
    // Set after a file failed to open, so that the failure is reported once until one opens.
    bool m_openFailed = false;
};
