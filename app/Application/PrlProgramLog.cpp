/*
 * Formats Qt messages as time-stamped lines, which gather in memory until open() names the log
 * file and then go to disk, flushed after every write. Messages may come from several threads:
 * s_installedLock keeps the installed object alive during a write, and m_mutex guards the file,
 * the held lines and the set of shown texts. append() and rotate() take no lock themselves and
 * rely on their callers holding m_mutex.
 */
#include "app/Application/PrlProgramLog.h"

#include <QDateTime>
#include <QDir>
#include <QThread>

#include <shared_mutex>
#include <utility>

Q_LOGGING_CATEGORY(PrlUserLog, "parlane.user")

namespace {

// The installed log, and the lock that a message holds while it is written: the log's end waits
// for messages of other threads (a download still running at exit) that are on their way into it.
PrlProgramLog* s_installed = nullptr;
std::shared_mutex s_installedLock;

char const* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "?";
}

// Parlane.log, then the older ones Parlane.1.log, Parlane.2.log, ...
QString numbered(QDir const& folder, int number)
{
    return folder.filePath(number == 0 ? QStringLiteral("Parlane.log") : QStringLiteral("Parlane.%1.log").arg(number));
}

} // namespace

PrlProgramLog::PrlProgramLog(std::FILE* console, qint64 limit) : m_console(console), m_limit(limit) {}

void PrlProgramLog::open(QString const& folder)
{
    std::lock_guard lock(m_mutex);
    m_folder.setPath(folder);
    m_folder.mkpath(QStringLiteral("."));
    m_file.setFileName(numbered(m_folder, 0));
    rotate();
    append(std::exchange(m_held, {}));
}

PrlProgramLog::~PrlProgramLog()
{
    // The handler is restored first so that new messages go elsewhere; the exclusive lock then
    // waits out writers holding the shared lock. A thread that entered handle() but locks later
    // finds null and returns.
    if (m_installed) {
        qInstallMessageHandler(m_previous);
        std::unique_lock const lock(s_installedLock);
        s_installed = nullptr;
    }
}

void PrlProgramLog::install()
{
    {
        std::unique_lock const lock(s_installedLock);
        s_installed = this;
    }
    m_previous = qInstallMessageHandler(&PrlProgramLog::handle);
    m_installed = true;
}

void PrlProgramLog::handle(QtMsgType type, QMessageLogContext const& context, QString const& message)
{
    // One flag per thread: a message raised inside write() would otherwise lock the non-recursive
    // m_mutex a second time on the same thread and hang.
    thread_local bool writing = false;  // a message that writing raises is dropped, not waited for
    if (writing)
        return;
    std::shared_lock const lock(s_installedLock);
    if (!s_installed)
        return;
    writing = true;
    s_installed->write(type, context, message);
    writing = false;
}

void PrlProgramLog::write(QtMsgType type, QMessageLogContext const& context, QString const& message)
{
    char const* const category = context.category ? context.category : "default";
    bool const forUser = type == QtFatalMsg || (type != QtDebugMsg && type != QtInfoMsg && qstrcmp(category, PrlUserLog().categoryName()) == 0);
    // The message is filled in last, so a "%1" within its text is not taken for a place marker.
    QByteArray const line = QStringLiteral("%1 %2 %3 [%4] %5\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QString::fromLatin1(levelName(type)),
                                     QString::fromLatin1(category))
                                .arg(quintptr(QThread::currentThreadId()), 0, 16)
                                .arg(message)
                                .toUtf8();
    std::lock_guard lock(m_mutex);
    // An empty file name means open() has not run yet. Once the held lines reach the limit,
    // further ones fall through to append(), which drops them because no file is open.
    if (m_file.fileName().isEmpty() && m_held.size() < m_limit)
        m_held += line;
    else
        append(line);
    // Compared by the bare message, since the time in the line would make every repeat look new.
    if (forUser && m_console && !m_shown.contains(message)) {
        m_shown.insert(message);
        std::fprintf(m_console, "Parlane: %s\n", qPrintable(message));
        std::fflush(m_console);
    }
}

void PrlProgramLog::append(QByteArray const& lines)
{
    if (!m_file.isOpen())
        return;
    m_file.write(lines);
    m_file.flush();
    if (m_file.size() > m_limit)
        rotate();
}

void PrlProgramLog::rotate()
{
    m_file.close();
    QFile::remove(numbered(m_folder, keptLogs));
    // Goes from the oldest down, because QFile::rename does not overwrite an existing file: with
    // keptLogs 4, number 4 is removed, then 3 becomes 4, 2 becomes 3, 1 becomes 2 and Parlane.log
    // becomes 1.
    for (int number = keptLogs - 1; number >= 0; --number)
        QFile::rename(numbered(m_folder, number), numbered(m_folder, number + 1));
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
