// Scripting on the private session bus, called by dbus-send as another program would.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/desktop/Scripting.h"

using namespace platform::desktop;

namespace {

// The object that the test exports. The class info fixes the interface name that callers use;
// without it Qt would derive one from the class name. Its public members record the calls, so the
// test can tell what really ran.
class ApplicationObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.parlane.Parlane.Application")
    Q_PROPERTY(QString status READ status SCRIPTABLE true)
public:
    QString status() const { return QStringLiteral("Available"); }
    QStringList opened;
    int quits = 0;

public slots:
    Q_SCRIPTABLE bool openUrl(QString const& url)
    {
        // Noted before the answer is worked out, so refused URLs would be recorded too.
        opened << url;
        return url.startsWith(QLatin1String("kalor:"));
    }
    void quit() { quits++; }  // not scriptable
};

// dbus-send's reply text and exit status, run while this process serves the call.
std::pair<QString, int> dbusSend(QStringList const& arguments)
{
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                        QStringLiteral("--dest=net.parlane.Parlane")} +
                                                arguments);
    // The call is answered by this process's event loop. A blocking wait would stop that loop, and
    // dbus-send would get no reply until its own timeout.
    appframe::test::pumpUntil([&] { return send.state() == QProcess::NotRunning; });
    return {QString::fromUtf8(send.readAll()), send.exitCode()};
}

TEST(Scripting, ExportsWhatIsScriptableUnderTheBundleIdentifier)
{
    // Both the bus and the tool come from optional packages, so their absence skips the test
    // instead of failing it.
    if (appframe::test::privateBus().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
        GTEST_SKIP() << "no private bus or dbus-send (Debian packages dbus-daemon, dbus-bin)";
    Scripting scripting;
    ASSERT_TRUE(scripting.isServing());
    ApplicationObject application;
    QString const interface = QStringLiteral("net.parlane.Parlane.Application");
    ASSERT_TRUE(scripting.exportObject(QStringLiteral("/Application"), &application));

    // dbus-send wants a type before each value, hence "string:". The slot's bool comes back in the
    // printed reply as "boolean true".
    auto const [reply, status] = dbusSend({QStringLiteral("/Application"), interface + QStringLiteral(".openUrl"),
                                           QStringLiteral("string:kalor://chat?user=anna")});
    EXPECT_EQ(status, 0) << reply.toStdString();
    EXPECT_TRUE(reply.contains(QStringLiteral("boolean true"))) << reply.toStdString();
    EXPECT_EQ(application.opened, QStringList{QStringLiteral("kalor://chat?user=anna")});

    // Properties are read through the standard Properties interface, whose Get takes the interface
    // name and then the property name.
    auto const [property, propertyStatus] =
        dbusSend({QStringLiteral("/Application"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                  QStringLiteral("string:") + interface, QStringLiteral("string:status")});
    EXPECT_EQ(propertyStatus, 0) << property.toStdString();
    EXPECT_TRUE(property.contains(QStringLiteral("Available"))) << property.toStdString();

    // An error reply makes dbus-send exit with a non-zero status. The counter then shows that the
    // slot did not run.
    auto const [refused, refusedStatus] = dbusSend({QStringLiteral("/Application"), interface + QStringLiteral(".quit")});
    EXPECT_NE(refusedStatus, 0) << "a slot that is not scriptable stays private";
    EXPECT_EQ(application.quits, 0);
}

} // namespace

#include "ScriptingTests.moc"
