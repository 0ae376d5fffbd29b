/*
 * Holds one name on the session bus from construction to destruction and exports objects under it.
 * Without a bus, or with the name held elsewhere, nothing is exported and the program goes on
 * without scripting.
 */
#include "platform/desktop/Scripting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLoggingCategory>

namespace platform::desktop {
namespace {

Q_LOGGING_CATEGORY(lcScripting, "parlane.scripting")

} // namespace

Scripting::Scripting(QString service) : m_service(std::move(service))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_serving = bus.isConnected() && bus.registerService(m_service);
    if (!m_serving)
        qCInfo(lcScripting) << "Scripting is not offered: the session bus" << (bus.isConnected() ? "gave" : "lacks")
                            << "the name" << m_service;
}

Scripting::~Scripting()
{
    // Only a holder gives the name back, so a process that failed to get it sends no release.
    if (m_serving)
        QDBusConnection::sessionBus().unregisterService(m_service);
}

bool Scripting::exportObject(QString const& path, QObject* object)
{
    return m_serving && object &&
           QDBusConnection::sessionBus().registerObject(path, object, QDBusConnection::ExportScriptableContents);
}

void Scripting::unexportObject(QString const& path) { QDBusConnection::sessionBus().unregisterObject(path); }

} // namespace platform::desktop
