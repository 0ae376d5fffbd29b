#pragma once
// Sleep and wake of the machine, from logind's PrepareForSleep signal on the system bus. While it
// watches it holds a delay inhibitor, so that the system waits for the application before it
// sleeps: willSleep() goes out, and the inhibitor is released when the application calls
// readyToSleep() or when the bound passes, whichever comes first. didWake() goes out at wake,
// and a new inhibitor is taken. Without logind nothing is reported (the log says so once).
//
// On the main thread; the bound runs on the main run loop's interval clock.

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <memory>

#include "platform/appframe/RunLoop.h"

namespace platform::session {

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(appframe::Duration readyBound = std::chrono::seconds(4), QObject* parent = nullptr);
    ~SleepWatcher() override;

    // Whether logind was there to watch.
    bool isWatching() const { return m_watching; }
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

    // The application has done what it does before sleep.
    void readyToSleep();

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeInhibitor();
    void releaseInhibitor();

    appframe::Duration m_readyBound;
    bool m_watching = false;
    bool m_asking = false;
    QDBusUnixFileDescriptor m_inhibitor;
    std::shared_ptr<appframe::Timer> m_bound;
};

} // namespace platform::session
