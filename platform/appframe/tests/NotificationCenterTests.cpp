/*
 * Exercises a notification center through its public calls: handlers are registered with an owner
 * pointer, a name and an object, then posts are made and the recorded calls compared. Each test
 * builds its own center, so no registration carries over. The first tests post on the test's
 * thread, where the handlers run before post returns. The later ones bring in worker threads, to
 * show where queued posts run and what a removal waits for. In those, handler and test share state
 * by reference, so joins, a mutex or the event loop must order every access.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/appframe/MainThread.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

// Held by shared pointer in the test below, so two users with the same id are still different
// objects.
struct User {
    QString id;
};

} // namespace

TEST(NotificationCenter, DeliversByNameAndByObjectIdentity)
{
    NotificationCenter center;
    auto const alice = std::make_shared<User>(User{QStringLiteral("alice")});
    auto const twin = std::make_shared<User>(User{QStringLiteral("alice")});
    QStringList seen;
    // Only the address serves, as the token that names the owner; the value is not read.
    int const owner = 0;
    // An empty object matches a post with any object or none.
    center.addObserver(&owner, QStringLiteral("Changed"), {}, [&](Notification const& n) { seen << QStringLiteral("any:") + n.name; });
    center.addObserver(&owner, QStringLiteral("Changed"), QVariant::fromValue(alice),
                       [&](Notification const& n) { seen << QStringLiteral("alice:") + n.userInfo.value("what").toString(); });
    // Here the name is left empty and the object filters instead, so a post of any name reaches
    // this handler if its object is the text LogLevel.
    center.addObserver(&owner, {}, QStringLiteral("LogLevel"), [&](Notification const& n) { seen << QStringLiteral("key:") + n.name; });

    center.post(QStringLiteral("Changed"), QVariant::fromValue(twin));  // equal content, other object
    center.post(QStringLiteral("Changed"), QVariant::fromValue(alice), {{"what", "status"}});
    center.post(QStringLiteral("PrlPreferenceChange"), QStringLiteral("LogLevel"));
    center.post(QStringLiteral("Other"));
    center.post(QStringLiteral("Changes"));                      // as long, other text
    // The sum is built at run time in its own buffer, so this post arrives only if names are
    // compared by content and not by address.
    center.post(QStringLiteral("Chan") + QStringLiteral("ged"));  // the text made anew

    // Six posts give five entries. The twin reaches only the handler for any object; alice reaches
    // both, in order of registration; LogLevel reaches the key handler; Other and Changes reach
    // none; the rebuilt name matches again.
    EXPECT_EQ(seen, (QStringList{"any:Changed", "any:Changed", "alice:status", "key:PrlPreferenceChange", "any:Changed"}));
}

TEST(NotificationCenter, RemovalTakesEffectEvenDuringAPost)
{
    NotificationCenter center;
    int first = 0, second = 0, calls = 0;
    // Declared ahead of the first handler, which captures it by reference: the id exists only once
    // the second observer is added, and is read when the post runs.
    NotificationCenter::ObserverId secondId = 0;
    center.addObserver(&first, QStringLiteral("N"), {}, [&](Notification const&) {
        ++calls;
        center.removeObserver(secondId);
    });
    secondId = center.addObserver(&second, QStringLiteral("N"), {}, [&](Notification const&) { calls += 100; });
    center.post(QStringLiteral("N"));
    // The second handler was still registered when the post began. Had it been called after its
    // removal, calls would be 101.
    EXPECT_EQ(calls, 1);

    center.addObserver(&second, QStringLiteral("M"), {}, [&](Notification const&) { calls += 10; });
    center.addObserver(&second, QStringLiteral("N"), {}, [&](Notification const&) { calls += 10; });
    // Removal by owner and name takes away M only; the same owner's new handler for N stays.
    center.removeObserver(&second, QStringLiteral("M"));
    center.post(QStringLiteral("M"));
    center.post(QStringLiteral("N"));
    // The count was 1. The post of M adds nothing, and the post of N adds 1 from the first handler
    // and 10 from the new one, giving 12. The first handler also removes secondId again, so
    // removing an id already gone must do no harm.
    EXPECT_EQ(calls, 12);
    center.removeObserver(&first);
    center.removeObserver(&second);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 12);
}

// A removal does not wait for its own thread's calls further up the stack, however deeply nested.
TEST(NotificationCenter, AHandlerRemovesItselfFromWithinANestedCall)
{
    NotificationCenter center;
    int calls = 0;
    // The object carries the depth: the post with 0 leads to nested posts with 1 and 2, and the
    // call that gets 2 removes the observer while the outer two are still on the stack.
    center.addObserver(&calls, QStringLiteral("N"), {}, [&](Notification const& n) {
        ++calls;
        if (n.object.toInt() < 2)
            center.post(QStringLiteral("N"), n.object.toInt() + 1);
        else
            center.removeObserver(&calls);  // three calls of this handler are under way here
    });
    center.post(QStringLiteral("N"), 0);
    EXPECT_EQ(calls, 3);
    // A handler still registered would bring the count to 6.
    center.post(QStringLiteral("N"), 0);
    EXPECT_EQ(calls, 3);
}

TEST(NotificationCenter, PostsFromAWorkerArriveOnTheMainThread)
{
    NotificationCenter center;
    bool onMain = false;
    int received = 0;
    center.addObserver(nullptr, QStringLiteral("Done"), {}, [&](Notification const& n) {
        onMain = isMainThread();
        received = n.object.toInt();
    });
    std::thread worker([&] { center.postOnMainThread({QStringLiteral("Done"), 42, {}}); });
    worker.join();
    // The worker has been joined, so the post was made, yet nothing has run the main thread's
    // event loop. The read needs no lock for the same reason.
    EXPECT_EQ(received, 0);  // queued, not delivered on the worker
    ASSERT_TRUE(test::pumpUntil([&] { return received == 42; }));
    EXPECT_TRUE(onMain);
}

// A removal on one thread while another thread is inside the handler: removeObserver returns only
// after that call has, and nothing is called afterwards. A handler may still remove itself.
TEST(NotificationCenter, RemovalWaitsForACallUnderWayOnAnotherThread)
{
    NotificationCenter center;
    // Guards the three flags, order and calls, which the test's thread and the posting thread both
    // touch.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, removing = false, removed = false;
    std::vector<std::string> order;
    int calls = 0;
    // Takes the mutex itself, so a caller must not hold it; the handler below unlocks before
    // calling it.
    auto const note = [&](char const* what) {
        std::lock_guard hold(lock);
        order.push_back(what);
        changed.notify_all();
    };
    auto const id = center.addObserver(nullptr, QStringLiteral("N"), {}, [&](Notification const&) {
        std::unique_lock hold(lock);
        ++calls;
        entered = true;
        changed.notify_all();
        // Stays in the call until the removal has begun, and then a while longer, or until the
        // removal (wrongly) returns while the call is still under way.
        changed.wait(hold, [&] { return removing; });
        changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return removed; });
        hold.unlock();
        note("call returned");
    });
    std::thread poster([&] { center.post(QStringLiteral("N")); });
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return entered; }));
        // Set under the lock, which is let go at the end of this block. The handler needs the lock
        // to wake and finish, so holding it across removeObserver would leave both threads waiting
        // for each other.
        removing = true;
        changed.notify_all();
    }
    center.removeObserver(id);
    {
        std::lock_guard hold(lock);
        removed = true;
        order.push_back("removal returned");
        changed.notify_all();
    }
    poster.join();
    // Posting from a fresh thread after the removal must reach nobody, which the count of 1
    // confirms.
    std::thread([&] { center.post(QStringLiteral("N")); }).join();
    EXPECT_EQ(order, (std::vector<std::string>{"call returned", "removal returned"}));
    EXPECT_EQ(calls, 1);

    int selfCalls = 0;
    // Captured by reference and filled in by addObserver before the thread starts, so the handler
    // reads the finished id.
    NotificationCenter::ObserverId self = 0;
    self = center.addObserver(nullptr, QStringLiteral("S"), {}, [&](Notification const&) {
        ++selfCalls;
        center.removeObserver(self);
    });
    // Both posts run on one thread: the first call removes its own observer without waiting for
    // itself, and the second post finds none.
    std::thread([&] {
        center.post(QStringLiteral("S"));
        center.post(QStringLiteral("S"));
    }).join();
    EXPECT_EQ(selfCalls, 1);
}
