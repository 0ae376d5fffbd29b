#include <gtest/gtest.h>

#include <QObject>

#include "platform/appframe/Responder.h"

using namespace appframe;

namespace {

struct Identity {
    QString name;
};

// The conventions in small: a selector with several keywords becomes a method named by its first
// keyword that takes the others as parameters; an action method takes the sender and is
// registered under its full selector text.
class FriendListController : public Responder {
public:
    QStringList log;

    // addFriend:asIdentity:withNickname:andLastname:
    void addFriend(QString const& user, Identity const& identity, QString const& nick, QString const& last)
    {
        log << QStringLiteral("%1 as %2 (%3 %4)").arg(user, identity.name, nick, last);
    }

    void showProfile(Sender sender) { log << QStringLiteral("showProfile from ") + (sender ? sender->objectName() : QStringLiteral("nil")); }
    void removeFriend(Sender) { log << "removeFriend"; }

    static inline ActionTable<FriendListController> const actions{
        {"showProfile:", &FriendListController::showProfile},
        {"removeFriend:", &FriendListController::removeFriend},
    };

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

// A subclass adds actions and keeps its base class's.
class GroupedFriendListController : public FriendListController {
public:
    void collapseAll(Sender) { log << "collapseAll"; }
    static inline ActionTable<GroupedFriendListController> const actions{
        {{"collapseAll:", &GroupedFriendListController::collapseAll}}, &FriendListController::actions};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

class Window : public Responder {
public:
    int closed = 0;
    void performClose(Sender) { ++closed; }
    static inline ActionTable<Window> const actions{{"performClose:", &Window::performClose}};

protected:
    ActionTableBase const* actionTable() const override { return &actions; }
};

} // namespace

TEST(Responder, SelectorsBecomeMethodsAndActionsAreNamedByTheirFullSelector)
{
    FriendListController controller;
    controller.addFriend("bob", Identity{"bob:0"}, "Bobby", "Smith");
    QObject menuItem;
    menuItem.setObjectName("Profile menu item");
    EXPECT_TRUE(controller.respondsToSelector("showProfile:"));
    EXPECT_FALSE(controller.respondsToSelector("showProfile"));
    EXPECT_TRUE(controller.performAction("showProfile:", &menuItem));
    EXPECT_TRUE(controller.performAction("showProfile:", nullptr));
    EXPECT_FALSE(controller.performAction("collapseAll:", nullptr));
    EXPECT_EQ(controller.log, (QStringList{"bob as bob:0 (Bobby Smith)", "showProfile from Profile menu item",
                                           "showProfile from nil"}));
}

TEST(Responder, InheritedActionsAnswerAndTheChainPassesActionsOn)
{
    GroupedFriendListController controller;
    Window window;
    controller.setNextResponder(&window);
    EXPECT_TRUE(controller.tryToPerform("removeFriend:", nullptr));
    EXPECT_TRUE(controller.tryToPerform("collapseAll:", nullptr));
    EXPECT_TRUE(controller.tryToPerform("performClose:", nullptr));
    EXPECT_FALSE(controller.tryToPerform("undo:", nullptr));
    EXPECT_EQ(controller.log, (QStringList{"removeFriend", "collapseAll"}));
    EXPECT_EQ(window.closed, 1);

    window.setNextResponder(&controller);  // a chain that loops back ends after one round
    EXPECT_FALSE(controller.tryToPerform("undo:", nullptr));
}
