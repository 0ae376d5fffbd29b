#pragma once
// Private message buses for a test program: a dbus-daemon of its own as the session bus, and a
// second one as the system bus. Both start at the first use of either (the bus library reads
// both addresses when it opens its first bus), point the environment at themselves (so that
// QtDBus, GIO and the programs a test starts find them, never the user's own buses), and are
// stopped by their process ids when the program ends. Ask for a bus before anything in the
// process opens a bus connection.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <QThread>

#include <functional>
#include <memory>

namespace appframe::test {

enum class BusKind { Session, System };

// The bus's address; empty (with the reason on stderr) when dbus-daemon could not be started.
QString privateBus(BusKind kind = BusKind::Session);

// A stand-in for a service on a private bus: it owns the name on a connection of its own and
// hands every call to its object to the handler, which replies through the connection it is
// given (or never, for a service that does not answer). The handler runs on the main thread, or
// on a thread of the stand-in's own where the code under test waits for answers on the main
// thread (the handler then guards what it shares with the test).
class BusStandIn : public QDBusVirtualObject {
public:
    using Handler = std::function<void(QDBusMessage const& call, QDBusConnection& connection)>;
    enum class Serving { OnMainThread, OnOwnThread };

    BusStandIn(BusKind kind, QString const& service, QString const& path, Handler handler,
               Serving serving = Serving::OnMainThread);
    ~BusStandIn() override;

    // Whether it owns the name and serves the object.
    bool isServing() const { return m_serving; }
    void emitSignal(QString const& interface, QString const& name, QVariantList const& arguments);

    QString introspect(QString const& path) const override;
    bool handleMessage(QDBusMessage const& message, QDBusConnection const& connection) override;

private:
    QString m_connectionName;
    QString m_service;
    QString m_path;
    Handler m_handler;
    std::unique_ptr<QThread> m_thread;
    bool m_serving = false;
};

} // namespace appframe::test
