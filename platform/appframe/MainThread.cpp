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

// Qt hands a posted event over under a lock of its own that ThreadSanitizer cannot see; this
// one, taken around the post and before the event is read, makes the hand-over visible to it,
// at the cost of an uncontended lock per post.
std::mutex& handover()
{
    static std::mutex lock;
    return lock;
}

void post(QObject* receiver, std::function<void()> work)
{
    std::lock_guard lock(handover());
    QCoreApplication::postEvent(receiver, new WorkEvent(std::move(work)));
}

class WorkReceiver final : public QObject {
protected:
    bool event(QEvent* event) override
    {
        { std::lock_guard posted(handover()); }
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
        post(workReceiver(app), std::move(work));
        return;
    }
    auto const done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post(workReceiver(app), [work = std::move(work), done] {
        work();
        done->set_value();
    });
    finished.wait();
}

} // namespace appframe
