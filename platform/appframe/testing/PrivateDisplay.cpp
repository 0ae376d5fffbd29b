/*
 * Starts Xvfb, learns the display number from its output, and runs client programs with DISPLAY
 * set to it; start() must have succeeded before run() or environment() names a display.
 */
#include "platform/appframe/testing/PrivateDisplay.h"

#include <QStandardPaths>

#include "platform/appframe/testing/AppTesting.h"

namespace appframe::test {

bool PrivateDisplay::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return false;
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("320x240x24")});
    if (!m_server.waitForStarted(10000))
        return false;
    // The number comes some time after the process has started. The wait also ends when the server
    // exits; then, or when the bound passes with nothing written, the line read is empty and
    // start() fails. An output of "7" gives the name ":7".
    pumpUntil([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; });
    QString const number = QString::fromLatin1(m_server.readLine()).trimmed();
    if (number.isEmpty())
        return false;
    name = u':' + number;
    return true;
}

PrivateDisplay::~PrivateDisplay()
{
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(5000);
}

QProcessEnvironment PrivateDisplay::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name);
    return environment;
}

QString PrivateDisplay::run(QString const& program, QStringList const& arguments) const
{
    QProcess client;
    client.setProcessEnvironment(environment());
    client.start(program, arguments);
    // A client still running after ten seconds is killed by QProcess's destructor; the caller gets
    // what it had printed.
    client.waitForFinished(10000);
    return QString::fromLatin1(client.readAllStandardOutput()).trimmed();
}

} // namespace appframe::test
