/*
 * Turns logind's sleep signal into willSleep() and didWake() and delays sleep through a file
 * descriptor that logind hands out. The constructor subscribes and asks for the descriptor
 * asynchronously; holding it is the inhibitor, and closing it lets the system go on. Each sleep
 * ends the hold through readyToSleep() or the timer in m_bound, and each wake asks for a fresh
 * descriptor.
 */
#include "platform/session/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace platform::session {
namespace {

Q_LOGGING_CATEGORY(lcSleep, "parlane.sleep")

QString const login = QStringLiteral("org.freedesktop.login1");
QString const loginPath = QStringLiteral("/org/freedesktop/login1");
QString const manager = QStringLiteral("org.freedesktop.login1.Manager");
int const inhibitTimeout = 5000;  // ms: a logind that does not answer leaves us without inhibitor

} // namespace

SleepWatcher::SleepWatcher(appframe::Duration readyBound, QObject* parent) : QObject(parent), m_readyBound(readyBound)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(login).value()) {
        // Shared by all watchers of the process, so later ones stay silent.
        static bool said = false;
        if (!std::exchange(said, true))
            qCInfo(lcSleep) << "No logind on the system bus: sleep and wake go unnoticed";
        return;
    }
    // The slot is found by its name and signature at run time, so renaming prepareForSleep or
    // changing its argument breaks this without a compile error. The inhibitor is taken only once
    // subscribed: without the signal nothing would start its release.
    m_watching = bus.connect(login, loginPath, manager, QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
    if (m_watching)
        takeInhibitor();
}

SleepWatcher::~SleepWatcher()
{
    // The timer's callback captures this, so it must not fire after the watcher is gone.
    if (m_bound)
        m_bound->invalidate();
}

void SleepWatcher::readyToSleep() { releaseInhibitor(); }

void SleepWatcher::prepareForSleep(bool sleeping)
{
    if (!sleeping) {
        // The old inhibitor may still be held if the machine woke before readyToSleep() or the
        // bound. takeInhibitor() would then return early, and a bound left running would later
        // release the new one.
        releaseInhibitor();
        takeInhibitor();
        emit didWake();
        return;
    }
    // The bound is set before willSleep() goes out, because a handler may call readyToSleep()
    // directly and must find the timer there to cancel it.
    if (holdsInhibitor()) {
        if (m_bound)
            m_bound->invalidate();
        m_bound = appframe::Timer::scheduled(m_readyBound, false, [this](appframe::Timer&) { releaseInhibitor(); });
    }
    emit willSleep();
}

void SleepWatcher::takeInhibitor()
{
    // m_asking covers the time between the request and its reply, when no descriptor is held yet
    // but a second request would be one too many.
    if (m_asking || holdsInhibitor())
        return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(login, loginPath, manager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Parlane")
            << QStringLiteral("Signing out before the computer sleeps") << QStringLiteral("delay");
    m_asking = true;
    auto* const watcher =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(inhibit, inhibitTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_asking = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> const reply = *call;
        // After an error nothing is held and no retry is made until the next wake.
        if (reply.isError())
            qCInfo(lcSleep) << "logind gave no sleep inhibitor:" << reply.error().message();
        else
            m_inhibitor = reply.value();
    });
}

void SleepWatcher::releaseInhibitor()
{
    if (m_bound) {
        m_bound->invalidate();
        m_bound.reset();
    }
    // Assigning an empty descriptor closes the held one, which is what logind takes as the
    // release. Harmless when none is held.
    m_inhibitor = QDBusUnixFileDescriptor();
}

} // namespace platform::session
