#include "platform/appframe/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <future>
#include <memory>
#include <mutex>

namespace appframe {
namespace {

// Work for the main thread, carried by an event: the event queue owns it and the main thread
// deletes it after the work ran, so nothing of it is touched by the posting thread afterwards.
class WorkEvent final : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(type()), work(std::move(work)) {}
    static QEvent::Type type()
    {
        static QEvent::Type const registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    std::function<void()> work;
};

class WorkReceiver final : public QObject {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != WorkEvent::type())
            return QObject::event(event);
        static_cast<WorkEvent*>(event)->work();
        return true;
    }
};

// The receiver lives on the main thread for the life of the process.
QObject* workReceiver(QCoreApplication* app)
{
    static std::once_flag once;
    static WorkReceiver* receiver = nullptr;
    std::call_once(once, [app] {
        receiver = new WorkReceiver;
        receiver->moveToThread(app->thread());
    });
    return receiver;
}

} // namespace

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
    if (!waitUntilDone) {
        QCoreApplication::postEvent(workReceiver(app), new WorkEvent(std::move(work)));
        return;
    }
    auto const done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QCoreApplication::postEvent(workReceiver(app), new WorkEvent([work = std::move(work), done] {
                                    work();
                                    done->set_value();
                                }));
    finished.wait();
}

} // namespace appframe
