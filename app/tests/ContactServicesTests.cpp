// What the contact commands take from the address books: the phone numbers and the e-mail address
// of a friend's server card, and the picture of a card of the user's own address book.

#include <gtest/gtest.h>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/AddressBook/PrlInfoWindowController.h"
#include "app/Application/PrlContactServices.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/Alert.h"
#include "platform/desktop/Workspace.h"

namespace {

// Feeds one cache from two sides: the server's cards come in as XML through cardOfPal(), the
// user's own cards from a store in a scratch folder. Addresses to open are recorded by the
// workspace, where opened() picks them out.
class ContactServicesTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    ContactServicesTest()
    {
        platform::desktop::Workspace::setShared(&workspace);
        makeBridge();
        cache.configure(prefs, registry, nullptr);
        cache.setSystemAddressBook(&store);
    }
    // The workspace is a member, so the shared entry must be cleared before it is destroyed.
    ~ContactServicesTest() override { platform::desktop::Workspace::setShared(nullptr); }

    // The server's book with one card for "pal".
    void cardOfPal(QString const& attributes)
    {
        QString const text = QStringLiteral("<addressbook time=\"1\"><contact id=\"c1\" orvane-id=\"pal\" ") + attributes +
                             QStringLiteral("/></addressbook>");
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(cache.loadFromXML(PrlContent::parse(text), text));
    }
    QStringList opened() const
    {
        QStringList urls;
        for (auto const& request : workspace.requests)
            if (request.action == u"openUrl")
                urls << request.target;
        return urls;
    }

    platform::desktop::RecordingWorkspace workspace;
    ScratchFolder cards;
    // Takes the path of the folder declared above, which must therefore be built first.
    ab::PersonStore store{cards.path()};
    PrlAddressBookCache cache;
    PrlUserPtr const pal = registry.userWithID("pal", 0);
};

TEST_F(ContactServicesTest, ThePhoneItemsTakeTheNumbersOfTheFriendsCard)
{
    cardOfPal(QStringLiteral("home-phone=\"+1 555 0100\" work-phone=\"+1 555 0199\""));
    PrlContactServices services(*bridge);
    EXPECT_EQ(services.firstPhoneNumberWithLabel(*pal, PrlContactMenuSources::Home), "+1 555 0100");
    EXPECT_EQ(services.firstPhoneNumberWithLabel(*pal, PrlContactMenuSources::Work), "+1 555 0199");
    // A user without a card gets an empty string, which the phone menu takes as no number.
    EXPECT_EQ(services.firstPhoneNumberWithLabel(*registry.userWithID("stranger", 0), PrlContactMenuSources::Home), "");
}

TEST_F(ContactServicesTest, MailGoesToTheCardsAddressWhenItIsOne)
{
    // The first case has two addresses, and alt-email1 wins over email. In the second the "?" is
    // encoded as %3F, so "subject=hi" cannot turn into a field of the new message. Two addresses
    // joined by a comma, or a text that is no address, open nothing.
    struct Case {
        char const* what;
        QString attributes;
        QStringList expected;
    } const cases[] = {
        {"the primary address", "email=\"w@x.org\" alt-email1=\"pat@x.org\"", {"mailto:pat@x.org"}},
        {"a query stays part of the address", "email=\"pat@x.org?subject=hi\"", {"mailto:pat@x.org%3Fsubject=hi"}},
        {"two addresses in one", "email=\"pat@x.org,all@y.org\"", {}},
        {"no address: the web mail, which this test has not", "first-name=\"Pat\"", {}},
        {"no address at all", "email=\"just a name\"", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder keeps growing and opened() goes through the whole list, so requests of
        // earlier cases would show up here.
        workspace.requests.clear();
        cardOfPal(c.attributes);
        PrlContactServices services(*bridge);
        services.sendMail(pal);
        EXPECT_EQ(opened(), c.expected);
    }
}

TEST_F(ContactServicesTest, AnOwnCardsPictureIsAnsweredByItsUniqueId)
{
    ab::PersonPtr const card = ab::Person::initSolitary();
    QByteArray const png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\x02');
    card->setImageData(png);
    ASSERT_TRUE(store.addRecord(card));
    ASSERT_TRUE(store.save());
    // A second store on the same folder has to read the card back from disk, so the picture
    // compared below has been through save() and is not the object still in memory.
    ab::PersonStore reread(cards.path());
    cache.setSystemAddressBook(&reread);
    EXPECT_EQ(PrlAddressBook::shared()->imageDataForRecord(card->uniqueId()), png);
    EXPECT_TRUE(PrlAddressBook::shared()->imageDataForRecord(QStringLiteral("no such card")).isEmpty());
}

TEST_F(ContactServicesTest, TheAddressBookItemsReachTheControllerAndTheInformationWindow)
{
    cardOfPal(QStringLiteral("first-name=\"Pat\""));
    PrlContactServices services(*bridge);
    EXPECT_FALSE(services.canShowContactDetails(pal)) << "no controller yet";
    // The services are not handed the controller; its mere existence changes the answer from false
    // to true, for a user without a card too.
    PrlAddressBookController book([this] { return &cache; }, prefs);
    EXPECT_TRUE(services.canShowContactDetails(pal));
    PrlUserPtr const stranger = registry.userWithID("stranger", 0);
    EXPECT_TRUE(services.canShowContactDetails(stranger)) << "the address book offers a card";

    // Contact Details: the address book with the contact's card chosen; without a card it offers
    // to make one, and makes it on Make a Card.
    services.showContactDetails(pal);
    ASSERT_TRUE(book.window()->isVisible());
    EXPECT_EQ(book.nameTable()->selectedRow(), book.dataSource().rowForABUID(book.dataSource().abuidForUser(*pal)));
    EXPECT_FALSE(book.window()->findChild<appframe::Alert*>());
    // Without a card the call returns an alert and makes nothing yet. Ending it with the default
    // button creates the card and selects its row; for pal, who has a card, no alert came up.
    appframe::Alert* const offer = book.showCardForUser(stranger);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->messageText().contains(u"no card")) << offer->messageText().toStdString();
    offer->endSheet(appframe::AlertDefaultReturn);
    QString const made = book.dataSource().abuidForUser(*stranger);
    EXPECT_FALSE(made.isEmpty()) << "no card was made";
    EXPECT_EQ(book.nameTable()->selectedRow(), book.dataSource().rowForABUID(made));
    book.hide();

    // Points the information window at this fixture's objects. The functions capture this, so the
    // ordinary environment has to be put back before the fixture is gone.
    PrlInfoWindowEnvironment::shared() = {
        [this] { return &cache; },
        [this]() -> ab::PersonStore& { return store; },
        [this]() -> PrlPreferences& { return prefs; },
        [this]() -> PrlUserController& { return registry; },
        [this]() -> PrlAppUser& { return account; },
        [] { return static_cast<PrlCachingDisplayImageArbitrator*>(nullptr); },
        PrlInfoWindowEnvironment::program().sounds,
    };
    services.showUserInformation(pal);
    // Gives the test a pointer to pal's window; the test deletes it itself, before the environment
    // is swapped back.
    PrlInfoWindowController* const info = PrlInfoWindowController::openWindowForUser(*pal);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->window()->isVisible());
    EXPECT_EQ(info->firstNameText->text(), "Pat");
    delete info;
    PrlInfoWindowEnvironment::shared() = PrlInfoWindowEnvironment::program();
}

} // namespace
