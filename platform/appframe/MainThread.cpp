#include "platform/appframe/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace appframe {

bool isMainThread()
{
    QCoreApplication* const app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void performOnMainThread(std::function<void()> work, bool waitUntilDone)
{
    if (waitUntilDone && isMainThread()) {
        work();
        return;
    }
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(work),
                              waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

} // namespace appframe
