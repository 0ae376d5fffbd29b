#pragma once

#include "nyx/Files/NyxFile.h"
#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogAppenderFactory.h"

// Writes every line to one file and forces it to disk before append returns, so a line that was
// logged survives an abrupt end of the process. The file (and a missing directory) is created
// when missing; an existing file is continued at its end. A file that cannot be opened is
// reported once on standard error, and its lines are dropped. After close() later lines are
// dropped too: the file is not opened again. Takes no lock of its own: the logger's mutex
// serialises the calls of one logger.
class NyxLogFileAppender : public virtual NyxLogAppender,
                           public NyxLogAppenderRegistration<NyxLogFileAppender> {
public:
    static constexpr char kClassName[] = "NyxLogFileAppender";

    // Names no file yet: the options "filepath" and "filename" do before the first line.
    NyxLogFileAppender();
    // Opens the file at once.
    NyxLogFileAppender(NyxSharedPtr<NyxString> name, NyxSharedPtr<NyxPath> path);
    // Adopts a file the caller has opened.
    explicit NyxLogFileAppender(NyxSharedPtr<NyxFile> file);
    // A copy shares the file object.
    NyxLogFileAppender(NyxLogFileAppender const& other) = default;
    NyxLogFileAppender& operator=(NyxLogFileAppender const& other) = default;
    ~NyxLogFileAppender() override;

    void close() override;
    void flush() override;
    // Keys "filename" and "filepath", ignoring case; any other goes to NyxLogAppender.
    void setOption(NyxSharedPtr<NyxString> key, NyxSharedPtr<NyxString> value) override;
    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override;

    // Matter only while no file is open yet.
    void setFilename(NyxSharedPtr<NyxString> filename);
    void setFilepath(NyxSharedPtr<NyxString> filepath);

    // Opens a log file for reading and writing at its end, created with its directory when
    // missing; when that fails and reportFailure is set, says so on standard error. The file
    // object exists either way.
    static NyxSharedPtr<NyxFile> openLogFile(NyxSharedPtr<NyxPath> path, bool reportFailure = true);

private:
    void takeNamesFrom(NyxPath const& path);

    NyxSharedPtr<NyxFile> m_file;
    NyxSharedPtr<NyxString> m_filename;
    NyxSharedPtr<NyxString> m_filepath;
};
