/*
 * Writes a small crash log when the program dies of a fatal signal. install() does the work that
 * needs memory or Qt beforehand, leaving the file path and header text in static buffers, and
 * registers the handler last. The handler then only opens the file, writes the header, signal
 * number and backtrace, and lets the signal take its default course. Anything added to the handler
 * must keep to calls allowed in a signal handler: no allocation, no Qt, no stdio.
 */
#include "app/WebWindows/PrlCrashLog.h"

#include <QDateTime>
#include <QDir>
#include <QHostInfo>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/appframe/Bundle.h"

namespace {

// Prepared at installation: the handler reads them only.
char logPath[4096];
char header[1024];
int const fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeAll(int fd, char const* text, size_t length)
{
    while (length > 0) {
        // write() may take only part of the text, so the loop goes on from where it stopped. On an
        // error the rest is given up.
        ssize_t const written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeNumber(int fd, int value)
{
    char digits[16];
    int at = int(sizeof digits);
    // Negating as unsigned gives the right magnitude even for the smallest int, whose negation
    // would overflow.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    // Digits fill the buffer from its end: 11 puts '1' at 15 and at 14, and the two bytes from 14
    // are written. The loop runs at least once, so 0 prints as "0", and index 0 stays free for the
    // sign.
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude && at > 1);
    if (value < 0)
        digits[--at] = '-';
    writeAll(fd, digits + at, sizeof digits - size_t(at));
}

// The default action is restored and the signal raised again even when the log cannot be opened,
// so the process still ends by the original signal.
void onFatalSignal(int signal)
{
    int const fd = ::open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, header, std::strlen(header));
        writeAll(fd, "Signal: ", 8);
        writeNumber(fd, signal);
        writeAll(fd, "\n\nBacktrace:\n", 13);
        void* frames[64];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), fd);
        ::close(fd);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool copyInto(char* buffer, size_t size, QByteArray const& text)
{
    // One byte is kept for the closing zero, which the handler's strlen() and open() rely on: a
    // buffer of 1024 takes at most 1023 bytes.
    if (size_t(text.size()) >= size)
        return false;
    std::memcpy(buffer, text.constData(), size_t(text.size()) + 1);
    return true;
}

} // namespace

namespace PrlCrashLog {

// "1.2" and "345" give "1.2 (345)".
QString versionText(QString const& shortVersion, QString const& build) { return QStringLiteral("%1 (%2)").arg(shortVersion, build); }

QString folder() { return appframe::libraryFolder(QStringLiteral("Logs")) + QStringLiteral("/CrashReporter"); }

bool installForProgram()
{
    appframe::Bundle& bundle = appframe::Bundle::main();
    return install(folder(), bundle.objectForInfoKey(QStringLiteral("CFBundleName")).toString(),
                   versionText(bundle.objectForInfoKey(QStringLiteral("CFBundleShortVersionString")).toString(),
                               bundle.objectForInfoKey(QStringLiteral("CFBundleVersion")).toString()));
}

bool install(QString const& folder, QString const& name, QString const& versionText)
{
    if (!QDir().mkpath(folder))
        return false;
    QString host = QHostInfo::localHostName();
    // A slash in the host name would otherwise split the file name into folders.
    host.replace(u'/', u'_');
    // The time in the name is that of installation, not of the crash.
    QString const file = QStringLiteral("%1/%2_%3_%4.crash")
                             .arg(folder, name, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")), host);
    QByteArray const text = QStringLiteral("Process: %1\nVersion: %2\nPID: %3\n").arg(name, versionText).arg(::getpid()).toUtf8();
    // Text that does not fit ends the installation before any handler is registered.
    if (!copyInto(logPath, sizeof logPath, QFile::encodeName(file)) || !copyInto(header, sizeof header, text))
        return false;
    void* warmUp[1];
    // Loads the unwinder that backtrace needs now, not in the handler; at a depth of 0 it walks
    // no frames, which would read the unwinding tables of the program into memory.
    ::backtrace(warmUp, 0);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The reset means that the same signal striking again inside the handler ends the process
    // instead of looping; without deferral it is delivered at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int const signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

} // namespace PrlCrashLog
