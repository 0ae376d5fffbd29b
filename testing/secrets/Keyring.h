#pragma once
// A gnome-keyring-daemon (secrets component) with its keyrings in a scratch home, on the test
// program's private session bus, unlocked with a test password; stopped with the object.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/ScratchFolder.h"

namespace secrets_test {

inline QString const secretsName = QStringLiteral("org.freedesktop.secrets");

class Keyring {
public:
    bool start()
    {
        if (appframe::test::privateBus().isEmpty() || QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
            return false;
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", m_home.path("data").toUtf8());
        QDir().mkpath(m_home.path("runtime"));
        QFile::setPermissions(m_home.path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_home.path("runtime").toUtf8());
        QFile password(m_home.path("password"));
        if (!password.open(QIODevice::WriteOnly) || password.write("test password") < 0)
            return false;
        password.close();
        m_daemon.setStandardInputFile(password.fileName());
        m_daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        auto* const bus = QDBusConnection::sessionBus().interface();
        return m_daemon.waitForStarted(10000) &&
               appframe::test::pumpUntil([&] { return bus->isServiceRegistered(secretsName).value(); });
    }

    ~Keyring()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool lockDefaultCollection()
    {
        auto const call = [](QString const& method, QVariant const& argument) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                secretsName, QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                method);
            message << argument;
            return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
        };
        QDBusMessage const alias = call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
        if (alias.type() != QDBusMessage::ReplyMessage)
            return false;
        QList<QDBusObjectPath> const collections{alias.arguments().value(0).value<QDBusObjectPath>()};
        return call(QStringLiteral("Lock"), QVariant::fromValue(collections)).type() == QDBusMessage::ReplyMessage;
    }

private:
    ScratchFolder m_home;
    QProcess m_daemon;
};

} // namespace secrets_test
