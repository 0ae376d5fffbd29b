/*
 * Starts two dbus-daemon processes for the test program and lets a test pose as a service on
 * either. The first privateBus() call makes both daemons; making one writes its configuration,
 * starts it, waits for the printed address and puts that in the environment. A BusStandIn connects
 * to the chosen address, claims its name and registers itself for its path, so that calls pass
 * through handleMessage() to the handler. Without an address it stays not serving.
 */
#include "platform/appframe/testing/PrivateBus.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "testing/LoopbackPeer.h"

namespace appframe::test {
namespace {

char const* environmentName(BusKind kind)
{
    return kind == BusKind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
}

// A dbus-daemon on a socket in a folder of its own, with a policy that lets every local peer own
// names and call everything: the tests' stand-ins for system services run as the test's user.
class Daemon {
public:
    explicit Daemon(BusKind kind)
    {
        std::string const program = peer_test::findProgram("dbus-daemon");
        if (program.empty()) {
            std::fprintf(stderr, "private bus: dbus-daemon is not installed\n");
            return;
        }
        // With unix:dir= the daemon picks the socket's file name inside the folder, so the two
        // daemons, and test processes running side by side, do not meet on one socket.
        m_folder.write("bus.conf",
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n  <type>" + std::string(kind == BusKind::Session ? "session" : "system") +
                           "</type>\n  <listen>unix:dir=" + m_folder.path().string() + "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
        std::string const output = m_folder.file("address");
        // --nofork keeps the daemon the very process that m_process started; one that forked away
        // would not be stopped with it.
        if (!m_process.start({program, "--nofork", "--print-address=1", "--config-file=" + m_folder.file("bus.conf")},
                             output))
            return;
        // The daemon prints its address once it listens: wait for that line, bounded.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(output);
            std::string line;
            // good() is false when getline stopped at the end of the file instead of at a newline,
            // so a half-written address is left for the next round.
            if (std::getline(in, line) && line.rfind("unix:", 0) == 0 && in.good()) {
                m_address = QString::fromStdString(line);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_address.isEmpty())
            std::fprintf(stderr, "private bus: dbus-daemon printed no address\n");
        else
            qputenv(environmentName(kind), m_address.toUtf8());
    }

    QString address() const { return m_address; }

private:
    peer_test::TempDir m_folder;
    peer_test::PeerProcess m_process;
    QString m_address;
};

} // namespace

// A failed start is not tried again: later calls return the same empty address.
QString privateBus(BusKind kind)
{
    // Kept until the program ends; their destructors stop the daemons.
    // Both at the first call: the bus library reads both addresses when it opens its first bus.
    static std::unique_ptr<Daemon> const session = std::make_unique<Daemon>(BusKind::Session);
    static std::unique_ptr<Daemon> const system = std::make_unique<Daemon>(BusKind::System);
    return (kind == BusKind::Session ? session : system)->address();
}

BusStandIn::BusStandIn(BusKind kind, QString const& service, QString const& path, Handler handler, Serving serving)
    : m_service(service), m_path(path), m_handler(std::move(handler))
{
    if (serving == Serving::OnOwnThread) {
        m_thread = std::make_unique<QThread>();
        m_thread->start();
        // Comes before the registration below, so that no call can arrive while the object still
        // belongs to the constructing thread.
        moveToThread(m_thread.get());
    }
    static int made = 0;
    m_connectionName = QStringLiteral("stand-in %1 %2").arg(service).arg(++made);
    QString const address = privateBus(kind);
    if (address.isEmpty())
        return;
    QDBusConnection connection = QDBusConnection::connectToBus(address, m_connectionName);
    m_serving = connection.isConnected() && connection.registerService(service) &&
                connection.registerVirtualObject(path, this);
}

BusStandIn::~BusStandIn()
{
    {
        // The inner block drops this handle before disconnectFromBus(): QtDBus keeps a connection
        // open while a handle to it exists.
        QDBusConnection connection(m_connectionName);
        connection.unregisterObject(m_path);
        connection.unregisterService(m_service);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

void BusStandIn::emitSignal(QString const& interface, QString const& name, QVariantList const& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(m_path, interface, name);
    message.setArguments(arguments);
    QDBusConnection(m_connectionName).send(message);
}

QString BusStandIn::introspect(QString const&) const { return {}; }

bool BusStandIn::handleMessage(QDBusMessage const& message, QDBusConnection const&)
{
    QDBusConnection connection(m_connectionName);
    m_handler(message, connection);
    // True even when the handler sent no reply: on false QtDBus would answer with an error itself,
    // and a silent service could not be played.
    return true;
}

} // namespace appframe::test
