#pragma once
// The program's diagnostics, through Qt's one message handler: every message of Qt's logging
// categories (the program's and the libraries', Qt's own, and the web engine's page consoles,
// which the transcript logs under "parlane.transcript") goes to the program's log, "Parlane.log"
// in the logs folder (state/Parlane/Logs). The log is rotated at each start and when it grows past
// its limit; the last few are kept as Parlane.1.log (the latest) to Parlane.4.log.
//
// The console shows only what a user can act on: the warnings of the category "parlane.user"
// (PrlUserLog), each text once, and fatal messages. QT_LOGGING_RULES turns categories on and off
// as usual; what it turns on goes to the log.

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <cstdio>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(PrlUserLog)

class PrlProgramLog {
public:
    static constexpr qint64 defaultLimit = 4 << 20;
    static constexpr int keptLogs = 4;

    // Messages are held until the log is opened (a second start that hands its arguments over
    // never opens it, so that the running program's log stays as it is).
    explicit PrlProgramLog(std::FILE* console = stderr, qint64 limit = defaultLimit);
    // Rotates the log in the folder, opens a new one and writes the messages held so far there.
    void open(QString const& folder);
    ~PrlProgramLog();
    PrlProgramLog(PrlProgramLog const&) = delete;
    PrlProgramLog& operator=(PrlProgramLog const&) = delete;

    // Makes this the process's message handler until it is destroyed.
    void install();
    QString path() const { return m_file.fileName(); }  // empty until opened

private:
    static void handle(QtMsgType type, QMessageLogContext const& context, QString const& message);
    void write(QtMsgType type, QMessageLogContext const& context, QString const& message);
    void append(QByteArray const& lines);
    void rotate();

    std::mutex m_mutex;
    QDir m_folder;
    QFile m_file;
    QByteArray m_held;  // the lines written before the log was opened
    std::FILE* const m_console;
    qint64 const m_limit;
    QSet<QString> m_shown;  // the console's texts so far
    QtMessageHandler m_previous = nullptr;
    bool m_installed = false;
};
