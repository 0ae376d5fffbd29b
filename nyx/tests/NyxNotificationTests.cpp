/*
 * Checks how NyxNotificationManager picks listeners by name and source, and how it copes when
 * registrations change in the middle of a send. Each Recorder appends its tag to the fixture's
 * journal, so the journal's content shows who was called and in what order. Delivery happens
 * inside the raise call, which lets a test compare the journal right after it. The manager is
 * reached through static calls and shared by the tests, so the fixture restarts it after each one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nyx/Events/NyxNotification.h"

namespace {

char const Progress[] = "NotificationTest::Progress";
char const Other[] = "NotificationTest::Other";

// Appends its tag to a shared journal; an optional action runs inside each delivery.
class Recorder : public NyxNotificationListener {
public:
    // The journal is held by reference and must outlive the recorder; the fixture's member does,
    // as the recorders are locals of the test bodies.
    Recorder(std::vector<std::string>& journal, std::string tag) : m_journal(journal), m_tag(std::move(tag)) {}
    std::function<void(Recorder&, NyxSharedPtr<NyxNotification> const&)> action;

    void processNotification(NyxSharedPtr<NyxNotification> notification) override {
        // The tag goes in before the action runs, so deliveries caused by the action appear after
        // this one, and an action can count its own entry.
        m_journal.push_back(m_tag);
        if (action)
            action(*this, notification);
    }
    NyxWeakPtr<NyxNotificationListener> weak() { return NyxWeakPtr<NyxNotificationListener>(this); }

private:
    std::vector<std::string>& m_journal;
    std::string m_tag;
};

class NotificationTest : public ::testing::Test {
protected:
    std::vector<std::string> journal;
    NyxSharedPtr<NyxObject> source{new NyxObject};
    NyxSharedPtr<NyxObject> otherSource{new NyxObject};

    NyxSharedPtr<Recorder> recorder(std::string tag) { return NyxSharedPtr<Recorder>(new Recorder(journal, tag)); }
    NyxWeakPtr<NyxObject> from(NyxSharedPtr<NyxObject> const& object) { return NyxWeakPtr<NyxObject>(object.get()); }
    // Registers the listener for the name from every source.
    static void hook(NyxSharedPtr<Recorder> const& listener, char const* name = Progress) {
        // An empty source reference matches every source.
        NyxNotificationManager::hookNotification(listener->weak(), name, NyxWeakPtr<NyxObject>());
    }
    void raise(NyxSharedPtr<NyxObject> const& by, void* data = nullptr) {
        NyxNotificationManager::raiseNotification(from(by), Progress, data);
    }

    // Gives the next test a fresh manager, whatever this test left hooked or shut down.
    void TearDown() override {
        NyxNotificationManager::shutdown();
        NyxNotificationManager::startup();
    }
};

}  // namespace

TEST_F(NotificationTest, SourceFilterSelectsTheListenersInRegistrationOrder) {
    auto everyone = recorder("everyone");
    auto filtered = recorder("filtered");
    hook(everyone);
    NyxNotificationManager::hookNotification(filtered->weak(), Progress, from(source));
    int progress = 40;
    // The data pointer must arrive unchanged, as the address of the local progress. These checks
    // hold only for the first raise; the later one from otherSource carries null and must not
    // reach this listener.
    filtered->action = [&](Recorder&, NyxSharedPtr<NyxNotification> const& notification) {
        EXPECT_EQ(notification->data(), &progress);
        EXPECT_EQ(notification->source().unsafeGet(), source.get());
        EXPECT_EQ(notification->eventCode(), Progress);
    };
    raise(source, &progress);
    EXPECT_EQ(journal, (std::vector<std::string>{"everyone", "filtered"}));
    journal.clear();
    raise(otherSource);
    EXPECT_EQ(journal, (std::vector<std::string>{"everyone"}));
    journal.clear();
    NyxNotificationManager::raiseNotification(from(source), Other);
    EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationTest, UnhookingRemovesOnlyTheMatchingRegistrations) {
    auto listener = recorder("listener");
    NyxNotificationManager::hookNotification(listener->weak(), Progress, from(source));
    NyxNotificationManager::hookNotification(listener->weak(), Progress, from(otherSource));
    // Name, listener and source must all match, so the registration for otherSource stays and
    // accounts for the single journal entry.
    NyxNotificationManager::unhookNotification(listener->weak(), Progress, from(source));
    raise(source);
    raise(otherSource);
    EXPECT_EQ(journal, (std::vector<std::string>{"listener"}));
    // An empty source when unhooking also covers registrations made for a particular source; the
    // next raise therefore adds nothing and the size stays 1.
    NyxNotificationManager::unhookNotification(listener->weak(), Progress, NyxWeakPtr<NyxObject>());
    raise(otherSource);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(NotificationTest, ListenerThatUnhooksItselfDuringASendHearsNoMore) {
    auto leaving = recorder("leaving");
    auto staying = recorder("staying");
    leaving->action = [](Recorder& self, NyxSharedPtr<NyxNotification> const&) {
        NyxNotificationManager::unhookAllNotifications(self.weak());
    };
    // The same listener may be registered twice and is then called twice. Its second registration
    // sits right behind the one that removes itself, so a walk that skipped an entry after the
    // removal would lose the third tag of the first raise.
    hook(staying);
    hook(leaving);
    hook(staying);
    raise(source);
    raise(source);
    EXPECT_EQ(journal, (std::vector<std::string>{"staying", "leaving", "staying", "staying", "staying"}));
}

TEST_F(NotificationTest, ListenerUnhookingAnEarlierOneMidSendKeepsTheWalkInStep) {
    auto first = recorder("first");
    auto second = recorder("second");
    auto third = recorder("third");
    // Removing first, which lies before the current position, shifts the later entries down. The
    // first raise must still give each listener one call; the second reaches only second and
    // third, and unhooking first again changes nothing.
    third->action = [&](Recorder&, NyxSharedPtr<NyxNotification> const&) {
        NyxNotificationManager::unhookAllNotifications(first->weak());
    };
    for (auto* listener : {&first, &second, &third})
        hook(*listener);
    raise(source);
    raise(source);
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "third", "second", "third"}));
}

TEST_F(NotificationTest, ListenerHookedDuringASendHearsThatSameNotification) {
    auto late = recorder("late");
    auto hooking = recorder("hooking");
    hooking->action = [&](Recorder&, NyxSharedPtr<NyxNotification> const&) {
        // The journal holds exactly one tag only during the first delivery, so late is hooked
        // once. It lands behind hooking in the order and is still reached by the same walk.
        if (journal.size() == 1)
            hook(late);
    };
    hook(hooking);
    raise(source);
    EXPECT_EQ(journal, (std::vector<std::string>{"hooking", "late"}));
}

TEST_F(NotificationTest, NestedRaisesReachEveryoneAgain) {
    auto outer = recorder("outer");
    outer->action = [&](Recorder&, NyxSharedPtr<NyxNotification> const& notification) {
        // Without this check the delivery of Other would raise Other again without end. The two
        // tags come from Progress and then from the nested Other.
        if (notification->eventCode() == Progress)
            NyxNotificationManager::raiseNotification(from(source), Other);
    };
    hook(outer);
    hook(outer, Other);
    raise(source);
    EXPECT_EQ(journal, (std::vector<std::string>{"outer", "outer"}));
}

TEST_F(NotificationTest, DestroyedListenerIsUnhooked) {
    auto gone = recorder("gone");
    hook(gone);
    // Hooking took only a weak reference, so this drops the last strong one and destroys the
    // listener while it is still registered.
    gone.reset();
    raise(source);
    EXPECT_TRUE(journal.empty());
}

TEST_F(NotificationTest, AfterShutdownNothingIsRegisteredOrDelivered) {
    auto listener = recorder("listener");
    // With no manager, hooking and raising are quiet no-ops rather than errors.
    NyxNotificationManager::shutdown();
    EXPECT_FALSE(NyxNotificationManager::sharedManager());
    hook(listener);
    raise(source);
    EXPECT_TRUE(journal.empty());
    // TearDown relies on this same restart after a shutdown.
    NyxNotificationManager::startup();
    EXPECT_TRUE(NyxNotificationManager::sharedManager());
}
