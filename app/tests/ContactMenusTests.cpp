// The contact and phone menus as their table gives them: the account itself, with and without
// a sender that validates the message item, friends and non-friends, ignored users, SMS users,
// webcams with and without a camera, mobile users, and the phone menu's numbers and tags.

#include <gtest/gtest.h>

#include "app/FriendList/PrlContactMenus.h"
#include "app/tests/ModelFixture.h"

namespace {

// Answers the menus' questions about the camera and phone numbers from plain fields. An empty
// string means no number is known, and a label other than Home is answered with the work number.
struct Sources : PrlContactMenuSources {
    bool camera = false;
    QString home, work;
    bool hasWebcam() override { return camera; }
    QString firstPhoneNumberWithLabel(PrlUser const&, int label) override { return label == Home ? home : work; }
};

struct Sender : appframe::MenuValidation {
    bool answer = true;
    bool validateMenuItem(appframe::MenuItem&) override { return answer; }
};

class ContactMenusTest : public ::testing::Test, public ModelFixture {
public:
    ContactMenusTest()
    {
        // The shared entry points at a member of this fixture, so the destructor has to reset it;
        // otherwise later code could reach a destroyed object.
        PrlContactMenuSources::setShared(&sources);
        alice = registry.userWithID("alice", 0);
        account.setPrimaryUser(alice);
        account.setProfiles({alice});
    }
    ~ContactMenusTest() override { PrlContactMenuSources::setShared(nullptr); }

    // An online friend with the capabilities.
    PrlUserPtr friendWith(QString const& id, quint64 capabilities)
    {
        PrlUserPtr const user = registry.userWithID(id, 0);
        registry.addFriend(user);
        user->setIsOnline(true);
        // The matrix is set anew, not added to, so bob has just the capabilities of the present
        // case plus IM_PRETTY_TEXT.
        user->setCapabilityMatrix(capabilities | PrlUser::IM_PRETTY_TEXT);
        return user;
    }
    // Titles in order, the header by its first line, separators as "-".
    static QString describe(appframe::Menu const& menu)
    {
        QStringList items;
        for (QAction* action : menu.actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text().section(u'\n', 0, 0));
        return items.join(u'|');
    }
    // Matches the full title and answers null when there is none, so callers check before using
    // the result. The cast relies on the menu's actions being MenuItem objects.
    static appframe::MenuItem* item(appframe::Menu const& menu, QString const& title)
    {
        for (QAction* action : menu.actions())
            if (action->text() == title)
                return static_cast<appframe::MenuItem*>(action);
        return nullptr;
    }

    Sources sources;
    PrlAppUser account{prefs, registry, false};
    PrlContactMenus menus{account};
    PrlUserPtr alice;
};

TEST_F(ContactMenusTest, TheContactMenuOffersWhatTheUserAllows)
{
    quint64 const all = PrlUser::NEW_FT | PrlUser::CLIENT_CONFERENCE | PrlUser::WEBCAM;
    Sender yes, no;
    no.answer = false;
    struct Case {
        char const* what;
        // A function and not a user, because several cases share bob. Were the users made while
        // the table is built, the last call would decide his capabilities for the earlier cases
        // too; called in the loop, a case sets up its own.
        std::function<PrlUserPtr()> user;
        appframe::MenuValidation* sender;
        bool camera;
        QString items;
    };
    // "Send Instant Message…" needs a sender whose validation agrees; with no sender or a refusal
    // it is left out. A camera adds the item for showing one's own webcam, while viewing depends
    // on the user's capability. An SMS user gets the header alone, and the account itself just its
    // profile.
    Case const cases[] = {
        {"self", [&] { return alice; }, &yes, true, "alice|-|View Profile…"},
        {"friend, no sender, no camera", [&] { return friendWith("bob", all); }, nullptr, false,
         "bob|-|View Profile…|Send File…|Invite to Conference…|View Webcam…"},
        {"sender that validates", [&] { return friendWith("bob", PrlUser::NEW_FT); }, &yes, false,
         "bob|-|View Profile…|Send File…|Send Instant Message…"},
        {"sender that refuses", [&] { return friendWith("bob", PrlUser::NEW_FT); }, &no, false, "bob|-|View Profile…|Send File…"},
        {"webcam with camera", [&] { return friendWith("bob", PrlUser::WEBCAM); }, nullptr, true,
         "bob|-|View Profile…|Invite to View My Webcam|View Webcam…"},
        {"SMS user", [&] { return registry.userWithID("5551234", 0); }, nullptr, false, "5551234"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        sources.camera = c.camera;
        PrlUserPtr const user = c.user();
        auto const menu = menus.menuForUser(user, c.sender);
        EXPECT_EQ(describe(*menu), c.items);
        EXPECT_EQ(menu->title(), user->displayName());
        // Skips the header and the separator after it. The SMS user's menu has one entry, so
        // nothing is left to check there.
        for (QAction* action : menu->actions().mid(2))
            EXPECT_EQ(static_cast<appframe::MenuItem*>(action)->representedObject().value<PrlUserPtr>(), user) << action->text().toStdString();
    }
}

TEST_F(ContactMenusTest, NonFriendsEndWithIgnoreOrUnignoreAndMobileItemsCarryTheMobileUser)
{
    PrlUserPtr const stranger = registry.userWithID("carl", 0);
    EXPECT_TRUE(describe(*menus.menuForUser(stranger)).endsWith("|-|Ignore"));
    account.setIgnoredUsers({stranger});
    EXPECT_TRUE(describe(*menus.menuForUser(stranger)).endsWith("|-|Unignore"));
    EXPECT_EQ(describe(*menus.menuForUser(stranger)).count(u'-'), 2);  // after the header and before the ignore item

    PrlUserPtr const bob = friendWith("bob", 0);
    // The mobile number is a user of its own. The SMS and call items must carry it instead of bob,
    // so that the command goes to the phone.
    PrlUserPtr const mobile = PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("5550100", {}));
    bob->setMobileUser(mobile);
    auto const menu = menus.menuForUser(bob);
    EXPECT_FALSE(describe(*menu).contains("Ignore"));
    for (char const* title : {"Send SMS…", "Call Mobile…"}) {
        ASSERT_NE(item(*menu, title), nullptr) << title;
        EXPECT_EQ(item(*menu, title)->representedObject().value<PrlUserPtr>(), mobile);
    }
    EXPECT_EQ(item(*menu, "Send SMS…")->action(), "startSMSWithParticipant:");
}

TEST_F(ContactMenusTest, ThePhoneMenuListsTheKnownNumbersWithTheirTags)
{
    PrlUserPtr const bob = friendWith("bob", 0);
    auto const tags = [](appframe::Menu const& menu) {
        QList<int> found;
        // Items with tag 0, such as the headings, are left out, so the list shows just the entries
        // that can be told apart by tag.
        for (QAction* action : menu.actions())
            if (auto* const menuItem = static_cast<appframe::MenuItem*>(action); !action->isSeparator() && menuItem->tag())
                found << menuItem->tag();
        return found;
    };
    auto plain = menus.phonesMenuForUser(bob);
    EXPECT_EQ(tags(*plain), QList<int>({10, 20, 30}));
    EXPECT_EQ(plain->itemWithTag(20)->title(), "Call bob's Phone");
    EXPECT_EQ(plain->itemWithTag(30)->representedObject().value<PrlUserPtr>(), bob);

    sources.home = "555 0101";
    bob->setMobileUser(PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("5550100", {})));
    // Once numbers are known, the general call item 20 gives way to one item per number, here 21
    // for home and 23 for mobile, and 31 replaces 30 for the text message. The work number stays
    // empty and adds no item.
    auto const numbers = menus.phonesMenuForUser(bob);
    EXPECT_EQ(tags(*numbers), QList<int>({10, 21, 23, 31}));
    EXPECT_EQ(numbers->itemWithTag(21)->title(), "Call 555 0101 - home");
    EXPECT_EQ(numbers->itemWithTag(21)->representedObject().value<PrlUserPtr>()->userID(), "555 0101");
    EXPECT_EQ(numbers->itemWithTag(31)->title(), "Text 5550100");
    EXPECT_EQ(numbers->itemWithTag(10)->action(), "doNewCall:");
    EXPECT_EQ(describe(*numbers), "Computer|Start Voice Conversation|-|Call Regular Phones|Call 555 0101 - home|Call 5550100 - mobile|-|"
                                  "Send Text Message (SMS)|Text 5550100");
}

} // namespace
