// The address book's windows: the card editor's fields, the address-book controller (web pages,
// new buddies' cards, its window), the card picker over the user's own address book, the contact
// information window and its per-contact alerts. Offscreen, over a server address book cache
// whose requests are recorded (and, for one test, the loopback address-book server), a person
// store in a scratch folder and preferences of the test's own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/AddressBook/PrlAddressBookPickerController.h"
#include "app/AddressBook/PrlInfoWindowController.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/FriendList/PrlFriendListSheets.h"
#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlAlert.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "app/tests/PeerTextChecks.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/urlloading/UrlLoader.h"

using appframe::test::pumpUntil;
using namespace PrlABPerson;

namespace {

// Exercises the address book's editors, pickers and contact windows by loading cards, acting on a
// control and comparing what came out. Server cards go in as XML text through the fixture's
// import, the user's own cards through ownCard, and results are read back from the recorded
// requests, the cache, the store and the preferences. The contact windows find those objects
// through a process-wide environment that SetUp fills and TearDown puts back. The request log
// grows until take() empties it, so a test clears it just before a step when earlier steps may
// have sent something.
QString book(QString const& contacts)
{
    return QStringLiteral("<addressbook time=\"42\">") + contacts + QStringLiteral("</addressbook>");
}

// Records what reaches the server: each submitted person with whether it went as an addition.
class RecordingCache : public PrlAddressBookCache {
public:
    // The entry is written before the base class runs, so it shows the id the card had when it was
    // submitted. A card with no id or a temporary one is logged as the bare word "add", which lets
    // tests compare without knowing the temporary id. A card the server already knows gives, for
    // example, "edit c1".
    void submitEditForPeople(std::vector<ab::PersonPtr> const& people) override
    {
        for (ab::PersonPtr const& person : people) {
            QString const abuid = person->text(kOrvaneABUIDProperty);
            sent << ((abuid.isEmpty() || isTemporaryABUID(abuid)) ? QStringLiteral("add") : QStringLiteral("edit ") + abuid);
        }
        PrlAddressBookCache::submitEditForPeople(people);
    }
    void submitRemoveForPeople(std::vector<ab::PersonPtr> const& people) override
    {
        for (ab::PersonPtr const& person : people)
            sent << QStringLiteral("remove ") + person->text(kOrvaneABUIDProperty);
        PrlAddressBookCache::submitRemoveForPeople(people);
    }
    // Hands over the log and leaves it empty in one step, so each comparison sees just the
    // requests made since the previous call.
    QStringList take() { return std::exchange(sent, {}); }
    QStringList sent;
};

struct RecordingLauncher : PrlMainControllerServices {
    // Keeps the encoded form of the address. Percent escapes therefore stay visible to the test
    // that checks how a card's id is put into a link.
    void launchOrvaneURLWithLogin(QUrl const& url) override { opened << QString::fromLatin1(url.toEncoded()); }
    QStringList opened;
};

struct RecordingSounds : PrlPreviewSounds {
    // Reports success without needing a real sound, and playing then stays true until stop() is
    // called. A test can tell from that whether a preview was really stopped. Only the file's name
    // is kept, so the scratch folder's path does not enter the comparison.
    bool play(QString const& file) override
    {
        played << QFileInfo(file).fileName();
        playing = true;
        return true;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    QStringList played;
    bool playing = false;
};

// The members depend on their order. The store is built from the path of cards, and the cache is
// given pointers to the store and the model, so it is declared after both and destroyed before
// them.
class AddressBookWindows : public ::testing::Test, public ContentFeedFixture {
protected:
    void SetUp() override
    {
        // The primary user comes first because the preferences take their current user from it two
        // lines below.
        account.setPrimaryUser(PrlUser::initWithID("me", 0));
        account.setIsInvisible(false);
        model.prefs.setCurrentUser(account.primaryUser());
        model.prefs.setObject(QStringLiteral("ab.example"), kPrlPrefKey_DefaultAddressBookServer, model.prefs.appDomain());
        // No loader is passed here. The test that talks to the loopback server configures the
        // cache a second time with one.
        cache.configure(model.prefs, model.registry, nullptr);
        cache.setSignedInCheck([] { return true; });
        cache.setSystemAddressBook(&store);
        // The entries are matched by position, so their order must follow the members of the
        // environment's type. Apart from the one that returns null, each lambda captures this
        // fixture and would point at a dead object if it stayed in place after the test.
        PrlInfoWindowEnvironment::shared() = {
            [this] { return &cache; },
            [this]() -> ab::PersonStore& { return store; },
            [this]() -> PrlPreferences& { return model.prefs; },
            [this]() -> PrlUserController& { return model.registry; },
            [this]() -> PrlAppUser& { return account; },
            [] { return static_cast<PrlCachingDisplayImageArbitrator*>(nullptr); },
            [this]() -> PrlPreviewSounds& { return sounds; },
        };
        PrlMainControllerServices::setShared(&launcher);
        useShippedStrings(QStringLiteral("URLs"));
    }
    // Windows left open are deleted rather than closed, since closing an edited one would put up
    // its question instead. This happens before the environment is put back, while the objects
    // they were opened with are still reachable. Only ann and zed are looked up, so a test that
    // opens a window for another contact must get rid of it itself.
    void TearDown() override
    {
        for (PrlUserPtr const& user : {ann, zed})
            if (PrlInfoWindowController* const open = PrlInfoWindowController::openWindowForUser(*user))
                delete open;
        PrlInfoWindowEnvironment::shared() = PrlInfoWindowEnvironment::program();
        PrlMainControllerServices::setShared(nullptr);
        account.setPrimaryUser(nullptr);
        account.setIsInvisible(false);
    }
    // Passes the same text twice, once parsed and once raw. The contacts are pasted into XML as
    // they are, so an ampersand inside an attribute has to be written as an entity by the caller.
    bool import(QString const& contacts) { return cache.loadFromXML(PrlContent::parse(book(contacts)), book(contacts)); }
    // A card of the user's own address book, saved.
    ab::PersonPtr ownCard(QString const& first, QString const& last, QString const& email = {}, QString const& orvaneID = {})
    {
        ab::PersonPtr card = ab::Person::initSolitary();
        setFirstName(*card, first);
        setLastName(*card, last);
        // An empty argument leaves the property untouched, so the card has no such value at all
        // instead of an empty one.
        if (!email.isEmpty())
            setPrimaryEmail(*card, email);
        if (!orvaneID.isEmpty())
            addIDForUser(*card, *PrlUser::initWithID(orvaneID, 0));
        // The card is added and saved at once, so a test starts with nothing pending in the store
        // and can later ask whether OK left unsaved changes behind.
        EXPECT_TRUE(store.addRecord(card));
        EXPECT_TRUE(store.save());
        return card;
    }
    // Asking again for the same contact returns the window that is already open. The reference is
    // good only until that window closes, because it is then deleted from the event loop. Tests
    // that look at it afterwards hold a QPointer.
    PrlInfoWindowController& infoWindow(PrlUserPtr const& user)
    {
        PrlInfoWindowController* const info = PrlInfoWindowController::infoWindowWithUser(user);
        info->showWindow();
        return *info;
    }

    ModelFixture model;
    // This is the program's single account object, not one of the fixture's own. What a test sets
    // on it would reach the next test, which is why SetUp and TearDown both reset the user and the
    // invisibility.
    PrlAppUser& account = PrlAppUser::currentAppUser();
    ScratchFolder cards;
    ab::PersonStore store{cards.path()};
    RecordingCache cache;
    RecordingLauncher launcher;
    RecordingSounds sounds;
    // The second argument is the contact's network. In these tests 0 goes with the
    // kABOrvaneInstantProperty of a card and 2 with its kABMSNInstantProperty.
    PrlUserPtr const ann = PrlUser::initWithID("ann", 0);
    PrlUserPtr const zed = PrlUser::initWithID("zed@live.com", 2);
};

} // namespace

// ---- the card editor

TEST_F(AddressBookWindows, TheCardEditorReadsAndWritesEachKindOfField)
{
    using Row = int;
    // These are plain positions in the editor's table. A row inserted there shifts all the numbers
    // after it, and the next test pins some of them by name, such as 17 for the city.
    Row const workEmail = 5, homeAddress = 16, homeCity = 17, homeZip = 19, companyWebsite = 29, birthday = 30, anniversary = 31;
    struct Case {
        char const* what;
        QString contact;  // attributes
        Row row;
        QString typed;
        // Stands for two things at once: the value that setObjectValue returns, and whether a
        // request goes out.
        bool submitted;
        // An ASSERT inside one of these functions ends only that function. The loop goes on with
        // its remaining checks and the following cases.
        std::function<void(ab::Person const&)> check;
    } const cases[] = {
        {"a work e-mail on a card without e-mail", "", workEmail, "w@x", true, [](ab::Person const& p) {
             ab::MultiValue const mails = p.multiValue(kABEmailProperty);
             ASSERT_EQ(mails.count(), 1);
             EXPECT_EQ(mails.labelAt(0), kABEmailWorkLabel);
             // The new value must be more than present under its label. It must also be the
             // primary value of the list.
             EXPECT_EQ(primaryValue(mails), "w@x");
         }},
        {"a city without a home address", "", homeCity, "Oslo", true, [](ab::Person const& p) {
             // The whole map is compared, so address parts that were not typed must be missing
             // from it. A part stored as an empty string would fail here.
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABAddressProperty), kABAddressHomeLabel).toMap(),
                       (QVariantMap{{kABAddressCityKey, "Oslo"}}));
         }},
        {"a second address part keeps the first", "home-city=\"Oslo\" home-address=\"1 Main\"", homeZip, "0150", true,
         [](ab::Person const& p) {
             // An address is one map under one label, so writing a part means merging it with the
             // stored ones. The city and street from the server plus the typed 0150 must give
             // three keys.
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABAddressProperty), kABAddressHomeLabel).toMap(),
                       (QVariantMap{{kABAddressCityKey, "Oslo"}, {kABAddressStreetKey, "1 Main"}, {kABAddressZIPKey, "0150"}}));
         }},
        {"a birthday", "", birthday, "12/31/1999", true,
         [](ab::Person const& p) { EXPECT_EQ(p.value(kABBirthdayProperty).toDate(), QDate(1999, 12, 31)); }},
        {"text that is no date changes nothing", "", birthday, "soon", false,
         [](ab::Person const& p) { EXPECT_FALSE(p.hasValue(kABBirthdayProperty)); }},
        {"a date that is not one keeps the old", "birthday=\"07/04/1976\"", birthday, "13/45/2001", false,
         [](ab::Person const& p) { EXPECT_EQ(p.value(kABBirthdayProperty).toDate(), QDate(1976, 7, 4)); }},
        {"an anniversary beside no other date", "", anniversary, "06/01/2001", true, [](ab::Person const& p) {
             // An anniversary lives in a list of labelled dates, unlike the birthday, which has a
             // property of its own. The first one therefore has to create that list.
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABOtherDatesProperty), kABAnniversaryLabel).toDate(), QDate(2001, 6, 1));
         }},
        {"the company website under the label the request reads", "personal-url=\"p\"", companyWebsite, "w.example", true,
         [](ab::Person const& p) {
             // Both websites share one property and differ only by label. Writing the company's
             // must leave the personal "p" under the home page label.
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABURLsProperty), kABOtherLabel), "w.example");
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABURLsProperty), kABHomePageLabel), "p");
         }},
        {"a custom field", "", 33, "c1", true, [](ab::Person const& p) { EXPECT_EQ(p.text(kOrvaneABCustom1Property), "c1"); }},
        {"a street", "", homeAddress, "2 Side", true, [](ab::Person const& p) {
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABAddressProperty), kABAddressHomeLabel).toMap().value(kABAddressStreetKey), "2 Side");
         }},
    };
    int made = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A card of its own each time: an edit not yet confirmed would stand over a card of its id.
        QString const id = QStringLiteral("c%1").arg(++made);
        ASSERT_TRUE(import("<contact id=\"" + id + "\" " + c.contact + "/>"));
        PrlAddressBookEditDataSource editor(cache, id);
        // Drops whatever the setup may have logged, so the comparison two lines below concerns
        // this one edit.
        cache.take();
        EXPECT_EQ(editor.setObjectValue(c.typed, QStringLiteral("value"), c.row), c.submitted);
        // A refused text must not cause a request at all. Typing 13/45/2001 over a stored
        // 07/04/1976 returns false, logs nothing and leaves the old date.
        EXPECT_EQ(cache.take(), c.submitted ? QStringList{"edit " + id} : QStringList());
        // The card is fetched again from the cache by its id, so the check sees what the rest of
        // the program would see and not an object held by the editor.
        c.check(*cache.userWithABUID(id));
        if (c.submitted) {
            // For the dates this is a round trip: 12/31/1999 is stored as a date and must be
            // formatted back to the same text. Refused texts are left out because they were never
            // stored.
            EXPECT_EQ(editor.objectValueForTableColumn(QStringLiteral("value"), c.row), c.typed) << "read back as typed";
        }
    }
}

TEST_F(AddressBookWindows, TheCardEditorShowsThirtySevenRowsAndDropsEditsOfAGoneCard)
{
    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" birthday=\"07/04/1976\"/>"));
    PrlAddressBookEditDataSource editor(cache, QStringLiteral("c1"));
    // The rows run from 0 to 36. The four custom fields close the table, which agrees with the
    // previous test using 33 for the first of them and this one finding the fourth at 36.
    EXPECT_EQ(editor.numberOfRows(), 37);
    EXPECT_EQ(editor.objectValueForTableColumn(PrlAddressBookEditDataSource::nameColumn, 17), " City");
    EXPECT_EQ(editor.objectValueForTableColumn(PrlAddressBookEditDataSource::nameColumn, 36), "Custom 4");
    EXPECT_EQ(editor.valueForRow(0), "ann");
    // The raw value of a date row is a date, while the table column gives its text. A field
    // without a value, such as row 1 on this card, comes back as an invalid variant.
    EXPECT_EQ(editor.valueForRow(30).toDate(), QDate(1976, 7, 4));
    EXPECT_EQ(editor.objectValueForTableColumn("value", 30), "07/04/1976");
    EXPECT_FALSE(editor.valueForRow(1).isValid());

    // An editor can outlive its card. It then still counts its rows, but reading gives invalid
    // values, and writing returns false without sending anything.
    PrlAddressBookEditDataSource gone(cache, QStringLiteral("no such id"));
    EXPECT_EQ(gone.numberOfRows(), 37);
    EXPECT_FALSE(gone.valueForRow(0).isValid());
    cache.take();
    EXPECT_FALSE(gone.setObjectValue("x", "value", 1));
    EXPECT_TRUE(cache.take().isEmpty());
}

TEST_F(AddressBookWindows, AnEditedNewCardReachesTheServerAsAnAdditionWithItsWorkUrl)
{
    peer_test::ContentFeedServer server;
    if (!server.start(false))
        GTEST_SKIP() << "python3 missing";
    model.prefs.setObject(QString::fromStdString(server.host()), kPrlPrefKey_DefaultAddressBookServer, model.prefs.appDomain());
    writeStrings(QStringLiteral("URLs"), {});  // the server is plain http here
    platform::urlloading::UrlLoader loader;
    // This second call replaces the setup made in SetUp, so the cache now has a loader and
    // requests really travel to the local server.
    cache.configure(model.prefs, model.registry, &loader);
    ab::PersonPtr const person = ab::Person::initSolitary();
    cache.submitAddForPerson(person);
    // The editor finds its card by id, so the person must already have been given its temporary
    // one by the line above.
    PrlAddressBookEditDataSource editor(cache, person->text(kOrvaneABUIDProperty));
    ASSERT_TRUE(editor.setObjectValue("w.example", "value", 29));
    ASSERT_TRUE(pumpUntil([&] { return server.posts().size() == 1; }));
    // The body is parsed and printed again in compact form, so the searches below do not depend on
    // the spacing the sender chose. A body that is not a JSON object would turn into an empty one
    // and fail both.
    QJsonObject const contact = QJsonDocument::fromJson(QByteArray::fromStdString(server.posts().front())).object();
    std::string const text = QJsonDocument(contact).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_NE(text.find("\"work-url\":\"w.example\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"add\":\"1\""), std::string::npos) << text;
}

// ---- the address-book controller

TEST_F(AddressBookWindows, ThePeopleAreShownByTheirNamesElseTheirIDs)
{
    // The cases go down the order of preference: full name, whichever half of it exists, the own
    // network's ID, then the other network's. A card with none of these shows empty text.
    struct Case {
        QString contact;
        QString shown;
    } const cases[] = {
        {"first-name=\"Ann\" last-name=\"Lee\"", "Ann Lee"},
        {"last-name=\"Lee\"", "Lee"},
        {"first-name=\"Ann\"", "Ann"},
        {"orvane-id=\"ann\" msnid=\"zed@live.com\"", "ann"},
        {"msnid=\"zed@live.com\"", "zed@live.com"},
        {"", ""},
    };
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    for (Case const& c : cases) {
        // Each case loads its card under the same id, so it is row 0 that shows the current case.
        ASSERT_TRUE(import("<contact id=\"c1\" " + c.contact + "/>"));
        EXPECT_EQ(controller.dataSource().objectValueForTableColumn({}, 0), c.shown) << c.contact.toStdString();
    }
    ab::PersonPtr noIDs = ab::Person::initSolitary();
    // The property is set but its list holds no values. The name lookup must treat this like a
    // missing property and go on to the other network.
    noIDs->setValue(kABOrvaneInstantProperty, ab::MultiValue());
    ab::MultiValue msn;
    // add() returns the identifier of the new value, which is then marked as the primary one.
    msn.setPrimaryIdentifier(msn.add(QStringLiteral("m@live.com"), kABOtherLabel));
    noIDs->setValue(kABMSNInstantProperty, msn);
    EXPECT_EQ(PrlAddressBookDataSource::displayNameForPerson(*noIDs), "m@live.com") << "an own-network property without values";

    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" first-name=\"A\"/><contact id=\"c2\" first-name=\"B\"/>"));
    cache.addPerson(ab::Person::initSolitary());  // a card without server id
    PrlAddressBookDataSource& people = controller.dataSource();
    EXPECT_EQ(people.numberOfRows(), 3);
    EXPECT_EQ(people.rowForABUID("c2"), 1);
    // The third card has no server id, yet empty text must not find it. Otherwise any lookup with
    // an unknown id could land on a new card.
    EXPECT_EQ(people.rowForABUID(""), -1);
    EXPECT_EQ(people.rowForABUID("c9"), -1);
    EXPECT_EQ(people.abuidForUser(*ann), "c1");
    EXPECT_TRUE(people.abuidForUser(*zed).isEmpty());
}

TEST_F(AddressBookWindows, TheWebPagesOpenSignedInWithTheCardsIdEncoded)
{
    // After XML decoding the first id is a&b=c#d. Each of its three signs has a meaning in a web
    // address, so the id tests the encoding fully.
    ASSERT_TRUE(import("<contact id=\"a&amp;b=c#d\" orvane-id=\"ann\"/><contact id=\"m1\" msnid=\"zed@live.com\"/>"));
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    controller.show();
    controller.showContactDetailsForUser(ann);
    controller.showContactDetailsForUser(zed);                          // not of the own network
    controller.showContactDetailsForUser(PrlUser::initWithID("bob", 0));  // no card
    // Only two of the four calls may open a page. In the second address the id must appear as
    // a%26b%3Dc%23d, since a bare & or # would cut it short.
    EXPECT_EQ(launcher.opened, QStringList({"https://ab.example", "https://ab.example/?VPC=detailed&id=a%26b%3Dc%23d"}));
}

TEST_F(AddressBookWindows, ANewBuddyGetsOneCardWithItsID)
{
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    // Creating the controller is enough to make it the shared object that new buddies are reported
    // to. The loop below goes through that shared pointer for its first call.
    EXPECT_EQ(PrlAddressBookSync::shared(), &controller);
    struct Case {
        PrlUserPtr user;
        // The property that must hold the contact's ID. It is empty for the third contact, whose
        // network has neither of the two properties, so its card must hold no ID in them.
        QString property;
    } const cases[] = {{ann, kABOrvaneInstantProperty}, {zed, kABMSNInstantProperty}, {PrlUser::initWithID("x@jabber.org", 6), {}}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.user->userID().toStdString());
        // Empties the cache so that each contact starts without a card. The log is cleared after
        // that, not before, in case flushing wrote to it.
        cache.flushAddressBook();
        cache.take();
        PrlAddressBookSync::shared()->addNewBuddyWithUser(c.user);
        EXPECT_EQ(cache.take(), QStringList{"add"});
        ASSERT_EQ(cache.sortedPeople().size(), 1u);
        ab::PersonPtr const card = cache.sortedPeople().front();
        EXPECT_TRUE(isTemporaryABUID(card->text(kOrvaneABUIDProperty)));
        // Both properties are read for each contact, so an ID filed under the wrong network fails
        // as surely as a missing one.
        for (QString const& property : {kABOrvaneInstantProperty, kABMSNInstantProperty})
            EXPECT_EQ(primaryValue(card->multiValue(property)).toString(), property == c.property ? c.user->userID() : QString());
        // The second call has to find the first card by the contact's ID. The third contact's card
        // holds no ID in either property, so the repeat is not tried for it.
        if (!c.property.isEmpty()) {
            controller.addNewBuddyWithUser(c.user);
            EXPECT_TRUE(cache.take().isEmpty()) << "a contact with a card gets no other";
        }
    }
}

TEST_F(AddressBookWindows, TheAddressBookWindowAddsRemovesAndKeepsItsSelection)
{
    ASSERT_TRUE(import("<contact id=\"c1\" first-name=\"Ann\"/><contact id=\"c2\" first-name=\"Bob\"/>"));
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    controller.showWindow();
    EXPECT_EQ(controller.toolbar()->itemIdentifiers(), QStringList({"Add", "Remove"}));
    for (appframe::ToolbarItem* item : controller.toolbar()->items())
        EXPECT_FALSE(item->image().isNull()) << item->itemIdentifier().toStdString() << " has no picture";
    ASSERT_TRUE(controller.editDataSource()) << "the window opens on its first card";
    EXPECT_EQ(controller.editDataSource()->abuid(), "c1");
    EXPECT_EQ(controller.nameTable()->currentIndex().row(), 0) << "the row framed is the card shown";
    // In both tables the column widths must add up exactly to the visible width, leaving neither a
    // gap on the right nor a part to scroll to.
    for (appframe::TableView* const table : {controller.nameTable(), controller.editView()}) {
        QHeaderView const* const columns = table->horizontalHeader();
        int widths = 0;
        for (int column = 0; column < columns->count(); ++column)
            widths += columns->sectionSize(column);
        EXPECT_EQ(widths, table->viewport()->width()) << table->objectName().toStdString() << " does not take its pane's width";
    }

    cache.take();
    controller.addContact(nullptr);
    EXPECT_TRUE(cache.take().isEmpty()) << "nothing is sent before the first edit";
    ASSERT_TRUE(controller.editDataSource());
    EXPECT_TRUE(isTemporaryABUID(controller.editDataSource()->abuid()));
    // Qt makes the editing field of an item view a child of the viewport, so an open editor can be
    // found there.
    auto* const editor = controller.editView()->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor) << "the first value is being edited";
    EXPECT_EQ(controller.editView()->currentIndex().row(), 0);
    EXPECT_EQ(controller.editView()->currentIndex().column(), 1);
    // Escape ends the editing without committing anything, so the steps that follow start with no
    // editor open and no edit sent.
    QTest::keyClick(editor, Qt::Key_Escape);

    controller.selectRowWithABUID("c2");
    EXPECT_EQ(controller.editDataSource()->abuid(), "c2");
    EXPECT_EQ(controller.editDataSource()->valueForRow(1), "Bob");
    controller.nameTable()->clearSelection();
    // Called directly, so the test does not depend on clearSelection() reporting the change. The
    // card disappears from the editor, but its id is remembered for the reload below.
    controller.tableViewSelectionDidChange();
    EXPECT_FALSE(controller.editDataSource());
    EXPECT_EQ(controller.lastSelectedABUID(), "c2");
    ASSERT_TRUE(import("<contact id=\"c0\" first-name=\"Aaron\"/><contact id=\"c2\" first-name=\"Bob\"/>"));  // a reload
    // The selection is restored by id, and the row is looked up afresh. Aaron is new in the list,
    // so a remembered row number could point at another card.
    EXPECT_EQ(controller.nameTable()->selectedRow(), controller.dataSource().rowForABUID("c2")) << "the last card is selected again";
    ASSERT_TRUE(controller.editDataSource());

    // Remove Contact asks first, centred on the address book: Cancel keeps the card, Remove takes it out.
    QStringList asked;
    // The click must be queued before removeContact is called, because the alert runs its own
    // event loop and the call does not return until it is answered. The timer fires inside that
    // loop. If no alert is up, nothing is added to asked, and the later comparison of the two
    // questions fails.
    auto const answer = [&](int button) {
        QTimer::singleShot(0, [&asked, &controller, button] {
            if (auto* const alert = qobject_cast<PrlAlert*>(QApplication::activeModalWidget())) {
                asked << alert->messageText();
                // A distance of up to two pixels is allowed, since halving odd widths and heights
                // can move each centre by a pixel.
                EXPECT_LE((alert->frameGeometry().center() - controller.window()->frameGeometry().center()).manhattanLength(), 2)
                    << "asked at " << alert->x() << "," << alert->y();
                // The index picks the button: 0 removes the card and 1 cancels, as the two calls
                // below show.
                alert->buttons()[std::size_t(button)]->click();
            }
        });
    };
    cache.take();
    answer(1);
    controller.removeContact(nullptr);
    EXPECT_TRUE(cache.take().isEmpty());
    EXPECT_TRUE(cache.userWithABUID("c2"));
    answer(0);
    controller.removeContact(nullptr);
    EXPECT_EQ(asked, QStringList({"Remove the card of Bob?", "Remove the card of Bob?"}));
    EXPECT_EQ(cache.take(), QStringList{"remove c2"});
    EXPECT_FALSE(cache.userWithABUID("c2"));
    // A card left takes the removed one's place: the row framed is the card shown.
    int const framed = controller.nameTable()->currentIndex().row();
    ASSERT_GE(framed, 0);
    EXPECT_EQ(controller.nameTable()->selectedRow(), framed);
    ASSERT_TRUE(controller.editDataSource()) << "a row is framed but no card is shown";
    // The framed row, the selected row and the card in the editor must all agree after the
    // removal. The test reads the row back instead of naming it, so it does not fix which
    // neighbour takes over.
    EXPECT_EQ(controller.editDataSource()->abuid(), controller.dataSource().abuidIDForRow(framed));
    controller.nameTable()->clearSelection();
    // No answer is queued this time. With nothing selected the call has to return without asking,
    // since an alert would wait for a click that never comes.
    controller.removeContact(nullptr);
    EXPECT_TRUE(cache.take().isEmpty());
}

// Each accepted edit sends the card, and the sent card reloads the names and the editor: an edit
// committed by Return, by Tab or by a click on the card's name lands, and the editor stays on the
// card with the keyboard's place in it.
TEST_F(AddressBookWindows, AnEditCommittedByReturnTabOrAClickOnTheNameLandsAndTheEditorStays)
{
    ASSERT_TRUE(import("<contact id=\"c1\" first-name=\"Ann\"/>"));
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    controller.showWindow();
    // The test finds its editors through the application's focus widget, which exists only while a
    // window of the program is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    controller.addContact(nullptr);
    // The pointer is kept to be compared after each edit. A reload that built a new data source
    // would show up as a different address.
    PrlAddressBookEditDataSource* const card = controller.editDataSource();
    ASSERT_TRUE(card);
    // Adding a contact opens an editor on the ID row. It is ended here so that each case can open
    // its own.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    appframe::TableView& fields = *controller.editView();
    appframe::TableView& names = *controller.nameTable();
    int const firstName = 1, lastName = 3, nickname = 4;
    struct Case {
        char const* how;
        int row;
        QString typed;
        std::function<void(QWidget&)> commit;
        int rowAfter;  // the editor's current row after the commit
    } const cases[] = {
        {"Return", firstName, "Echo", [](QWidget& typing) { QTest::keyClick(&typing, Qt::Key_Return); }, firstName},
        {"Tab", lastName, "Lane", [](QWidget& typing) { QTest::keyClick(&typing, Qt::Key_Tab); }, lastName + 1},
        {"a click on the card's name", nickname, "Ec",
         [&](QWidget&) {
             // The row is looked up at the moment of the click, because earlier edits changed the
             // card's name and may have moved it in the list.
             QModelIndex const name = names.model()->index(controller.dataSource().rowForABUID(card->abuid()), 0);
             QTest::mouseClick(names.viewport(), Qt::LeftButton, {}, names.visualRect(name).center());
         },
         nickname},
    };
    // All the cases edit the same card in this order. The first name from one and the last name
    // from the next together make the name checked at the end.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.how);
        cache.take();
        QModelIndex const value = fields.model()->index(c.row, 1);
        fields.setCurrentIndex(value);
        fields.edit(value);
        auto* const typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(typing) << "no editor opened";
        QTest::keyClicks(typing, c.typed);
        c.commit(*typing);
        QCoreApplication::sendPostedEvents();  // Return commits on the next pass of the event loop
        // Deferred deletions are not carried out by the plain call above, so they are asked for by
        // type. Without this the closed editor would still exist when the next case opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One commit must give exactly one request. It stays an addition in all the cases because
        // no server answer arrives here, so the card keeps its temporary id.
        EXPECT_EQ(cache.take(), QStringList{"add"}) << "the new card is sent with its edit";
        EXPECT_EQ(controller.editDataSource(), card) << "the same editor";
        EXPECT_EQ(card->valueForRow(c.row), c.typed);
        EXPECT_EQ(fields.model()->index(c.row, 1).data().toString(), c.typed);
        // Only Tab moves on, from row 3 to row 4. Return and the click leave the current row where
        // the edit was made.
        EXPECT_EQ(fields.currentIndex().row(), c.rowAfter);
        EXPECT_EQ(names.selectedRow(), controller.dataSource().rowForABUID(card->abuid())) << "the card stays chosen";
    }
    EXPECT_EQ(controller.dataSource().objectValueForTableColumn({}, names.selectedRow()), "Echo Lane");
}

// The server's answer to a new card may come while the user types into its editor: what is typed
// stays, and lands in the card under the id the server gave.
TEST_F(AddressBookWindows, TheServersAnswerWhileAValueIsTypedKeepsTheTypedText)
{
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    controller.addContact(nullptr);
    // The field with the focus is the editor that adding the contact opened on the new card's
    // first row.
    auto* const typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(typing) << "the new card's ID is not being edited";
    QTest::keyClicks(typing, "ec");
    ASSERT_EQ(cache.sortedPeople().size(), 1u);
    ab::PersonPtr const card = cache.sortedPeople().front();
    card->setValue(kABNicknameProperty, QStringLiteral("Ec"));  // another field, changed meanwhile
    // Stands in for the server's answer. The submitted card is passed along with a reply that
    // names the id s9, and the card takes that id in place of its temporary one.
    cache.readSubmitReply({card}, "<addressbook><contact id=\"s9\"/></addressbook>");
    // The same field object is read as before the answer. It must have survived the reload with
    // its text, not been replaced by a new editor.
    EXPECT_EQ(typing->text(), "ec") << "the answer took what was typed";
    EXPECT_EQ(controller.editView()->model()->index(4, 1).data().toString(), "Ec") << "the other fields are read again";
    QTest::keyClicks(typing, "ho");
    QTest::keyClick(typing, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(controller.editDataSource()->abuid(), "s9");
    // The two letters typed before the answer and the two after it arrive as one value. The card
    // held since before the answer is the one that receives it.
    EXPECT_EQ(primaryValue(card->multiValue(kABOrvaneInstantProperty)).toString(), "echo");
}

// ---- the card picker

TEST_F(AddressBookWindows, ThePickerFindsOneCardByNameElseByTheOwnNetworkID)
{
    // The ID is stored in capitals on purpose, so that finding it for the contact ann shows that
    // case does not count.
    ab::PersonPtr const annLee = ownCard("Ann", "Lee", {}, "ANN");
    ownCard("Bob", "Ray");
    ownCard("Bob", "Ray");
    PrlAddressBookPickerController picker(store);
    // These lines depend on their order, because a picker remembers the last record it found. The
    // first three find nothing and have nothing to fall back on. Once Ann Lee is found, the
    // ambiguous Bob returns her again, and the lookup for another network has to clear her before
    // the search by last name proves anything.
    EXPECT_FALSE(picker.searchForFirstName({}, {})) << "no search";
    EXPECT_FALSE(picker.searchForFirstName("Bob", "Ray")) << "two cards: none";
    EXPECT_FALSE(picker.searchForFirstName("ann", "lee")) << "names are case-sensitive";
    EXPECT_EQ(picker.searchForUser(*ann), annLee) << "the ID is not";
    EXPECT_EQ(picker.searchForFirstName("Bob", {}), annLee) << "a failed search keeps the record";
    EXPECT_FALSE(picker.searchForUser(*zed)) << "another network clears it";
    EXPECT_EQ(picker.searchForFirstName({}, "Lee"), annLee);
    EXPECT_EQ(picker.searchForRecord(annLee->uniqueId()), annLee);
    EXPECT_FALSE(picker.searchForRecord("gone"));
}

TEST_F(AddressBookWindows, ThePickersSheetAnswersOneChosenCardOrNone)
{
    ab::PersonPtr const annLee = ownCard("Ann", "Lee");
    ownCard("Bob", "Ray");
    QWidget parent;
    parent.show();
    struct Case {
        char const* what;
        std::function<void(PrlAddressBookPickerController&)> act;
        bool chosen;
    } const cases[] = {
        {"the preselected card accepted", [](PrlAddressBookPickerController& p) { p.acceptButton()->click(); }, true},
        {"a double click", [](PrlAddressBookPickerController& p) {
             // The card preselected by the search is deselected first, so the double click itself
             // has to choose it. A single click goes before it, as with a real mouse.
             QListWidget* const list = p.peoplePickerView();
             list->clearSelection();
             QRect const row = list->visualItemRect(list->item(0));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
         }, true},
        {"two selected", [](PrlAddressBookPickerController& p) {
             p.peoplePickerView()->selectAll();
             EXPECT_FALSE(p.acceptButton()->isEnabled()) << "Choose takes one card";
             // The button is disabled, so its action is called directly. Even then two selected
             // cards must be answered as no card.
             p.acceptChooseCard();
         }, false},
        {"cancelled", [](PrlAddressBookPickerController& p) { p.cancelButton()->click(); }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Allocated on its own because the callback deletes it. Once the action has led to the
        // answer, the picker is gone and must not be touched.
        auto* const picker = new PrlAddressBookPickerController(store);
        picker->searchForFirstName("Ann", "Lee");
        int calls = 0;
        ab::PersonPtr answered;
        picker->showPickerSheetForWindow(&parent, [&](ab::PersonPtr const& card) {
            ++calls;
            answered = card;
            delete picker;  // the caller frees it in its callback
        });
        ASSERT_EQ(picker->peoplePickerView()->selectedItems().size(), 1);
        EXPECT_EQ(picker->peoplePickerView()->selectedItems().front()->text(), "Ann Lee");
        c.act(*picker);
        // Each way of ending the sheet must call back exactly once, including cancel. A second
        // call would delete the picker twice.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answered, c.chosen ? annLee : nullptr);
    }
}

TEST_F(AddressBookWindows, TheAddFriendSheetTakesTheNamesOfAChosenCard)
{
    // The sheet needs someone to send its requests to. Choosing a card sends none, so these do
    // nothing.
    struct NoRequests : PrlFriendRequests {
        void addFriend(PrlUserPtr const&, QString const&, PrlUserPtr const&, QString const&, QString const&, QString const&) override {}
        void acceptAdd(PrlUserPtr const&, PrlUserPtr const&) override {}
        void denyAdd(PrlUserPtr const&, PrlUserPtr const&, QString const&) override {}
    } requests;
    ab::PersonPtr const card = ownCard("Ann", "Lee", {}, "ann");
    QWidget window;
    // The name "Typed" matches no card in the store. The picker can therefore only find Ann's card
    // through the friend's ID.
    auto* const sheet = new PrlAddFriendSheet(&window, requests, model.registry, {account.primaryUser()}, {}, ann, nullptr, "Typed", {});
    sheet->setAddressBook(&store);
    sheet->show();
    sheet->chooseCardButton()->click();
    ASSERT_TRUE(sheet->picker());
    EXPECT_EQ(sheet->picker()->searchRecord(), card) << "not by the typed name: by the friend's ID";
    sheet->picker()->acceptButton()->click();
    // The picker closes after the choice while the sheet stays open, so the user can still change
    // the names it filled in.
    EXPECT_FALSE(sheet->picker());
    EXPECT_EQ(sheet->firstNameField()->text(), "Ann");
    EXPECT_EQ(sheet->lastNameField()->text(), "Lee");
    EXPECT_TRUE(sheet->isVisible());
    sheet->chooseCardButton()->click();
    sheet->picker()->cancelButton()->click();
    EXPECT_EQ(sheet->firstNameField()->text(), "Ann") << "a cancelled choice changes nothing";
}

// ---- the contact information window

TEST_F(AddressBookWindows, OneInfoWindowPerContact)
{
    PrlInfoWindowController& first = infoWindow(ann);
    EXPECT_EQ(&infoWindow(ann), &first);
    EXPECT_NE(&infoWindow(zed), &first);
    // The [*] is Qt's placeholder for the mark of unsaved changes. It stays in the text that
    // windowTitle() returns but is not shown as such.
    EXPECT_EQ(first.window()->windowTitle(), "ann's Info[*]");
    QPointer<PrlInfoWindowController> closed(&first);
    first.cancelChanges(nullptr);
    // Closing takes place in two steps. The contact no longer has an open window at once, but the
    // object lives until the event loop deletes it, and only then does the QPointer turn null.
    EXPECT_FALSE(PrlInfoWindowController::openWindowForUser(*ann));
    ASSERT_TRUE(pumpUntil([&] { return closed.isNull(); }));
    EXPECT_TRUE(PrlInfoWindowController::infoWindowWithUser(ann));
}

// Escape closes an info window as its close button does: at once, or asking first when edited.
TEST_F(AddressBookWindows, EscapeClosesAnInfoWindowAskingFirstWhenEdited)
{
    for (bool const edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "unchanged");
        PrlInfoWindowController& info = infoWindow(ann);
        ASSERT_TRUE(QTest::qWaitForWindowActive(info.window()));
        if (edited) {
            // The contact has no alert settings of its own, so the button is enabled by hand. Its
            // action is used simply as a quick way to make the window count as edited.
            info.useApplicationAlertsButton->setEnabled(true);
            info.useApplicationAlerts(info.useApplicationAlertsButton);
        }
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : info.window(), Qt::Key_Escape);
        // An unchanged window is gone after the key. An edited one stays visible and has its
        // question sheet up instead.
        EXPECT_EQ(info.window()->isVisible(), edited);
        EXPECT_EQ(info.saveChangesSheet() != nullptr, edited);
        if (edited)
            info.saveChangesSheet()->endSheet(appframe::AlertOtherReturn);
        EXPECT_FALSE(PrlInfoWindowController::openWindowForUser(*ann));
    }
}

// Return presses OK, the window's drawn default button, from a field of the card; in the sound
// file's field it takes the file and leaves the window up.
TEST_F(AddressBookWindows, ReturnPressesOKButInTheSoundFilesFieldTakesTheFile)
{
    PrlInfoWindowController& info = infoWindow(ann);
    ASSERT_TRUE(QTest::qWaitForWindowActive(info.window()));
    QPointer<PrlInfoWindowController> const open(&info);
    info.soundPathTextField->setFocus();
    // The path points to no file, so the test does not depend on a sound being there. Return must
    // still be kept from reaching OK.
    info.soundPathTextField->setText(QStringLiteral("/no/such/sound.wav"));
    QTest::keyClick(info.soundPathTextField, Qt::Key_Return);
    ASSERT_TRUE(open);
    EXPECT_TRUE(info.window()->isVisible()) << "the sound file's field keeps its Return";

    info.firstNameText->setFocus();
    QTest::keyClicks(info.firstNameText, "x");
    ASSERT_TRUE(info.okButton->isEnabled());
    QTest::keyClick(info.firstNameText, Qt::Key_Return);
    // Either state counts as closed. The window is hidden first and deleted later, so the pointer
    // may or may not be null by now.
    EXPECT_TRUE(!open || !info.window()->isVisible()) << "Return pressed OK";
}

TEST_F(AddressBookWindows, AChosenCardFillsTheWindowAndOKStoresEverything)
{
    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" first-name=\"Server\" last-name=\"Card\" email=\"s@x\"/>"));
    ab::PersonPtr const card = ownCard("Ann", "Lee", "ann@lee.example");
    // Puts the contact on the visible list beforehand, so that choosing "neither list" below is a
    // real change that must send a request.
    model.registry.setVisibleToList({ann});
    PrlInfoWindowController& info = infoWindow(ann);
    EXPECT_EQ(info.firstNameText->text(), "Server");
    EXPECT_EQ(info.emailText->text(), "s@x");
    EXPECT_FALSE(info.okButton->isEnabled());
    EXPECT_FALSE(info.useAddressCheckbox->isEnabled());

    info.chooseAddressCard(info.chooseAddressButton);
    ASSERT_TRUE(info.pickerController());
    EXPECT_FALSE(info.pickerController()->searchRecord()) << "the window's names and ID find nothing";
    // The picker found nothing by itself, so the card is handed over directly, as if the user had
    // picked it in the list.
    info.peoplePickerSelect(card);
    EXPECT_FALSE(info.pickerController());
    EXPECT_EQ(info.firstNameText->text(), "Ann");
    EXPECT_EQ(info.lastNameText->text(), "Lee");
    EXPECT_EQ(info.emailText->text(), "ann@lee.example");
    EXPECT_TRUE(info.okButton->isEnabled());
    EXPECT_EQ(info.chooseAddressButton->text(), "Unlink Address Book Card");
    info.useAddressCheckbox->click();
    info.stealthMatrix->button(0)->click();  // visible: neither list
    info.eventTypeMenu->selectItemWithTag(3);
    info.doEventType(info.eventTypeMenu);
    info.sysAlertCheckbox->click();

    model.service.requests.clear();
    cache.take();
    QPointer<PrlInfoWindowController> saved(&info);
    info.okButton->click();
    EXPECT_EQ(cache.take(), QStringList{"edit c1"});
    ab::PersonPtr const server = cache.userWithABUID("c1");
    EXPECT_EQ(firstName(*server), "Ann");
    EXPECT_EQ(primaryEmail(*server), "ann@lee.example");
    // The link is kept in the preferences as the unique id of the user's own card. The card in
    // turn receives the contact's ID, and OK has to write both sides.
    EXPECT_EQ(model.prefs.addressBookIDForUser(*ann), card->uniqueId());
    EXPECT_TRUE(model.prefs.useAddressBookPictureForID(card->uniqueId()));
    EXPECT_EQ(primaryValue(store.recordForUniqueId(card->uniqueId())->multiValue(kABOrvaneInstantProperty)), "ann");
    EXPECT_FALSE(store.hasUnsavedChanges());
    EXPECT_EQ(model.prefs.selectedEventTypeForUser(ann), 3);
    // The check box started out showing the application's setting, and one click reversed it. The
    // stored value must therefore be the opposite of that setting, whichever it is. Event type 3
    // is stored under the key "message".
    EXPECT_EQ(model.prefs.actionsForUser(ann).value("message").toMap().value(kPrlPrefKey_SysAlert).toInt(),
              model.prefs.sysAlertForEventType(3) ? 0 : 1);
    EXPECT_EQ(model.service.requests, QStringList{"-visible ann as -"});
    EXPECT_FALSE(PrlInfoWindowController::openWindowForUser(*ann));
    // Waits for the old window to be deleted, so the one opened next is built from what was
    // stored.
    pumpUntil([&] { return saved.isNull(); });

    // Unlinked and saved again: the card loses the contact's ID and the link goes.
    PrlInfoWindowController& again = infoWindow(ann);
    EXPECT_EQ(again.systemAddressCard(), card);
    EXPECT_EQ(again.firstNameText->text(), "Ann") << "the linked card fills the fields";
    EXPECT_TRUE(again.useAddressCheckbox->isChecked());
    // The linked card edited elsewhere fills the fields; turning its picture off is stored at once.
    setLastName(*card, "Lee-Ray");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(again.lastNameText->text(), "Lee-Ray");
    again.useAddressCheckbox->click();
    EXPECT_FALSE(model.prefs.useAddressBookPictureForID(card->uniqueId()));
    // The same button does two jobs. With a card linked it removes the link and opens no picker.
    again.chooseAddressCard(again.chooseAddressButton);
    EXPECT_FALSE(again.systemAddressCard());
    EXPECT_FALSE(again.useAddressCheckbox->isChecked());
    EXPECT_TRUE(again.okButton->isEnabled());
    again.acceptChanges(again.okButton);
    // The link is gone from both sides after OK: the preferences no longer name a card, and the
    // saved card has lost the contact's ID.
    EXPECT_FALSE(model.prefs.addressBookIDForUser(*ann));
    EXPECT_TRUE(store.recordForUniqueId(card->uniqueId())->multiValue(kABOrvaneInstantProperty).isEmpty());
}

TEST_F(AddressBookWindows, AContactWithoutServerCardGetsOneOnOK)
{
    // Stores a link to an id the store does not hold, as happens when a card is deleted elsewhere.
    model.prefs.setAddressBookID(QStringLiteral("a card that has gone"), ann);
    PrlInfoWindowController& info = infoWindow(ann);
    EXPECT_FALSE(info.systemAddressCard()) << "a link to a card that has gone loads as none";
    info.displayImageDrag(info.displayImage);
    ASSERT_TRUE(info.dropAlertSheet()) << "a picture needs a linked card first";
    info.dropAlertSheet()->endSheet(appframe::AlertDefaultReturn);
    // Answering the sheet about the picture is not an edit, so OK stays disabled until something
    // is typed.
    EXPECT_FALSE(info.okButton->isEnabled());
    QTest::keyClicks(info.firstNameText, "Ann");
    EXPECT_TRUE(info.okButton->isEnabled());
    info.acceptChanges(info.okButton);
    EXPECT_EQ(cache.take(), QStringList{"add"});
    ASSERT_TRUE(cache.userWithPrlUser(*ann));
    EXPECT_EQ(firstName(*cache.userWithPrlUser(*ann)), "Ann");
    EXPECT_FALSE(model.prefs.addressBookIDForUser(*ann)) << "and OK deletes it";
}

TEST_F(AddressBookWindows, TheUnsavedChangesSheetsThreeAnswers)
{
    struct Case {
        int answer;
        bool staysOpen;
        bool stored;
    } const cases[] = {{appframe::AlertAlternateReturn, true, false}, {appframe::AlertOtherReturn, false, false},
                       {appframe::AlertDefaultReturn, false, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.answer);
        // Starts each case from stored type 0. The 2 chosen below can then appear in the
        // preferences only if the answer really saved it.
        model.prefs.setSelectedEventType(0, ann);
        PrlInfoWindowController& info = infoWindow(ann);
        info.eventTypeMenu->selectItemWithTag(2);
        info.doEventType(info.eventTypeMenu);
        EXPECT_FALSE(info.okButton->isEnabled()) << "choosing an event type alone edits nothing";
        info.useApplicationAlertsButton->setEnabled(true);
        info.useApplicationAlerts(info.useApplicationAlertsButton);
        ASSERT_TRUE(info.okButton->isEnabled());
        // Qt's close() returns false when the window refuses. The refusal is what leaves the
        // question sheet up for the next lines.
        EXPECT_FALSE(info.window()->close()) << "an edited window asks first";
        ASSERT_TRUE(info.saveChangesSheet());
        info.saveChangesSheet()->endSheet(c.answer);
        EXPECT_EQ(PrlInfoWindowController::openWindowForUser(*ann) != nullptr, c.staysOpen);
        EXPECT_EQ(model.prefs.selectedEventTypeForUser(ann), c.stored ? 2 : 0);
        if (c.staysOpen) {
            EXPECT_TRUE(info.isDocumentEdited());
            // Closes the window without asking again, so the next case starts with a new one.
            info.cancelChanges(nullptr);
        }
        EXPECT_FALSE(PrlInfoWindowController::openWindowForUser(*ann));
    }
}

// A quit keeps what the user typed in an Info window: saved as OK saves it, also when the window's
// unsaved-changes sheet was up (the quit answers that with its refusal first). The quit runs as the
// application runs it, with a delegate that does at its end what the program's does for them.
TEST_F(AddressBookWindows, AQuitSavesWhatWasTypedInAnInfoWindow)
{
    struct QuitAsTheProgram : appframe::ApplicationDelegate {
        void applicationWillTerminate() override { PrlInfoWindowController::saveEditedWindowsAtQuit(); }
    } program;
    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" first-name=\"Server\" last-name=\"Card\"/>"));
    for (bool const asked : {false, true}) {
        SCOPED_TRACE(asked ? "its sheet up" : "no question up");
        QString const typed = asked ? "Asked" : "Typed";
        PrlInfoWindowController& info = infoWindow(ann);
        // Selecting everything first makes the typed text replace the stored name, so the card can
        // be compared with exactly that word.
        info.firstNameText->selectAll();
        QTest::keyClicks(info.firstNameText, typed);
        if (asked) {
            EXPECT_FALSE(info.window()->close());
            ASSERT_TRUE(info.saveChangesSheet());
        }
        // Null in the round without a question, which is why the check after the quit accepts
        // either no sheet or a hidden one.
        QPointer<appframe::Alert> const sheet = info.saveChangesSheet();
        QPointer<PrlInfoWindowController> const window(&info);
        cache.take();

        appframe::Application::shared().setDelegate(&program);
        // The quit is queued because the loop it ends starts only with exec() below. It fires on
        // the first pass of that loop.
        QTimer::singleShot(0, [] { appframe::Application::shared().sendAction("terminate:", nullptr, nullptr); });
        QTimer bound;  // only ends a loop that would never end
        // The exit code tells the two ends apart. A real quit makes exec() return 0, while this
        // emergency stop returns 1 and fails the test.
        bound.callOnTimeout([] { QCoreApplication::exit(1); });
        bound.start(10000);
        EXPECT_EQ(QApplication::exec(), 0) << "the program kept running";
        // The delegate is a local object of this test, so the application must let go of it before
        // the test returns.
        appframe::Application::shared().setDelegate(nullptr);

        EXPECT_EQ(cache.take(), QStringList{"edit c1"});
        // The two rounds type different words. The second cannot pass on the name that the first
        // one left in the card.
        EXPECT_EQ(firstName(*cache.userWithABUID("c1")), typed);
        EXPECT_FALSE(PrlInfoWindowController::openWindowForUser(*ann));
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }));
    }
}

TEST_F(AddressBookWindows, TheVisibilityChoicesFollowTheUsersOwnInvisibility)
{
    PrlInfoWindowController& info = infoWindow(ann);
    EXPECT_EQ(info.stealthChoices(), QList<int>({0, 2}));
    EXPECT_TRUE(info.stealthMatrix->button(0)->isChecked());
    account.setIsInvisible(true);
    // The test posts the notification itself after changing the account, and the open window
    // rebuilds its choices in response to it.
    appframe::NotificationCenter::defaultCenter().post(kAppUserInvisibilityChangedNotification);
    EXPECT_EQ(info.stealthChoices(), QList<int>({0, 1, 2}));
    EXPECT_TRUE(info.stealthMatrix->button(1)->isChecked()) << "on neither list: seen offline while invisible";
    info.stealthMatrix->button(0)->click();
    // stealthSelected() does not return the number of the pressed button: button 0 gives 1 here,
    // and button 2 gives 2.
    EXPECT_EQ(info.stealthSelected(), 1);
    info.stealthMatrix->button(2)->click();
    EXPECT_EQ(info.stealthSelected(), 2);
    account.setIsInvisible(false);
    appframe::NotificationCenter::defaultCenter().post(kAppUserInvisibilityChangedNotification);
    EXPECT_EQ(info.stealthChoices(), QList<int>({0, 2}));
    // Choice 1 disappears when the user is visible again. The user's pick was 2, which exists in
    // both sets, so it must stay chosen.
    EXPECT_TRUE(info.stealthMatrix->button(2)->isChecked());
    EXPECT_TRUE(info.okButton->isEnabled());
}

TEST_F(AddressBookWindows, TheFieldsTakeAtMost512Characters)
{
    PrlInfoWindowController& info = infoWindow(ann);
    // Pasting and typing reach the field in different ways, so both are tried. The 600 pasted
    // characters are cut to 512, and typing into the full field then adds nothing.
    QApplication::clipboard()->setText(QString(600, u'p'));
    info.lastNameText->setFocus();
    info.lastNameText->paste();
    EXPECT_EQ(info.lastNameText->text().size(), 512);
    QTest::keyClicks(info.lastNameText, "more");
    EXPECT_EQ(info.lastNameText->text().size(), 512);
}

TEST_F(AddressBookWindows, AReloadReplacesTheFieldsUnlessTheyHoldTheUsersTyping)
{
    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" first-name=\"Old\"/>"));
    PrlInfoWindowController& info = infoWindow(ann);
    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" first-name=\"New\"/>"));
    // Nothing has been edited yet, so the open window follows the reload by itself.
    EXPECT_EQ(info.firstNameText->text(), "New");
    QTest::keyClicks(info.lastNameText, "Typed");
    ASSERT_TRUE(import("<contact id=\"c1\" orvane-id=\"ann\" first-name=\"Newer\"/>"));
    EXPECT_EQ(info.firstNameText->text(), "New") << "an edited window keeps what it shows";
    EXPECT_EQ(info.lastNameText->text(), "Typed");
    cache.take();
    info.acceptChanges(info.okButton);
    EXPECT_EQ(cache.take(), QStringList{"edit c1"});
    // The typed name must end up in the card as the cache now holds it, not in an object the
    // window kept from before the reload.
    EXPECT_EQ(lastName(*cache.userWithABUID("c1")), "Typed") << "OK edits the reloaded card";
}

// ---- per-contact alerts

TEST_F(AddressBookWindows, TheAlertSettingsSoundRulesAndPreviews)
{
    for (char const* name : {"send_message", "receive_message"}) {
        QFile sound(model.scratch.path("Resources/") + QString::fromUtf8(name) + ".wav");
        // Opening for writing is enough to create an empty file. The built-in sounds only need to
        // exist, since the recorder plays nothing.
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    }
    // Turns off the application's sound for event type 0, so that its check box starts unticked
    // further down. The value -1 means no sound, as the check on the buzz settings also shows.
    model.prefs.setSoundID(-1, 0);
    model.prefs.setActions({{"buzz", QVariantMap{{kPrlPrefKey_SoundID, 40}, {kPrlPrefKey_SoundFile, "/x/b.wav"}}}}, ann);
    PrlInfoWindowController& info = infoWindow(ann);
    EXPECT_TRUE(info.useApplicationAlertsButton->isEnabled());

    info.eventTypeMenu->selectItemWithTag(2);
    info.doEventType(info.eventTypeMenu);
    EXPECT_TRUE(info.playSoundCheckbox->isChecked());
    EXPECT_EQ(info.soundMenu->selectedTag(), PrlInfoWindowController::soundFileTag) << "an ID above 11 is the sound file";
    EXPECT_EQ(info.soundPathTextField->text(), "/x/b.wav");
    info.playSoundCheckbox->click();  // off
    // Switching the sound off changes only the ID, to -1. The path stays stored, so the chosen
    // file is not lost.
    EXPECT_EQ(info.userActions().value("buzz").toMap(),
              (QVariantMap{{kPrlPrefKey_SoundID, -1}, {kPrlPrefKey_SoundFile, "/x/b.wav"}}));

    info.eventTypeMenu->selectItemWithTag(0);
    info.doEventType(info.eventTypeMenu);
    EXPECT_FALSE(info.playSoundCheckbox->isChecked());
    info.playSoundCheckbox->click();  // on: the first built-in sound
    EXPECT_EQ(info.userActions().value("user_online").toMap().value(kPrlPrefKey_SoundID), 1);
    EXPECT_TRUE(sounds.played.isEmpty()) << "the check box plays nothing";
    info.soundMenu->selectItemWithTag(1);
    info.doSoundMenu(info.soundMenu);
    // The menu counts from 0 and the stored IDs from 1. Menu entry 1 is therefore stored as 2,
    // just as ticking the box above stored 1 for the first sound.
    EXPECT_EQ(info.userActions().value("user_online").toMap().value(kPrlPrefKey_SoundID), 2);
    EXPECT_EQ(sounds.played, QStringList{"receive_message.wav"});
    EXPECT_EQ(info.lastAlertSound().section('/', -1), "receive_message.wav");
    EXPECT_FALSE(info.soundPanel());
    info.soundMenu->selectItemWithTag(PrlInfoWindowController::soundFileTag);
    info.doSoundMenu(info.soundMenu);
    EXPECT_TRUE(info.soundPanel()) << "the sound file without a path: the file sheet at once";
    EXPECT_FALSE(sounds.playing) << "the preview stopped";
    // The file dialog's result is passed in by hand. The cancelled one comes with a path too,
    // which must be ignored, and the accepted one after it must be stored.
    info.browseSoundPathDidEnd(appframe::PanelCancel, {"/y/ignored.wav"});
    info.browseSoundPathDidEnd(appframe::PanelOK, {"/y/chosen.wav"});
    EXPECT_EQ(info.userActions().value("user_online").toMap().value(kPrlPrefKey_SoundFile), "/y/chosen.wav");
    info.eventTypeMenu->selectItemWithTag(2);
    info.doEventType(info.eventTypeMenu);
    // The count is still the one preview from the sound menu, although the type switched to has a
    // sound file set.
    EXPECT_EQ(sounds.played.size(), 1) << "switching the event type plays nothing";
}

TEST_F(AddressBookWindows, TheAlertSettingsFollowTheApplicationsWhereTheContactHasNone)
{
    model.prefs.setSysAlert(true, 4);
    model.prefs.setSysAlert(false, 1);
    // Stores alerts for an event type that offers none. The window must show both boxes unticked
    // in spite of these values.
    model.prefs.setActions({{"send_message", QVariantMap{{kPrlPrefKey_SysAlert, 1}, {kPrlPrefKey_OrvAlert, 1}}}}, ann);
    PrlInfoWindowController& info = infoWindow(ann);
    info.eventTypeMenu->selectItemWithTag(4);
    info.doEventType(info.eventTypeMenu);
    EXPECT_FALSE(info.sysAlertCheckbox->isEnabled());
    EXPECT_FALSE(info.sysAlertCheckbox->isChecked()) << "sending a message has no alerts, whatever is stored";
    EXPECT_FALSE(info.orvAlertCheckbox->isChecked());

    info.eventTypeMenu->selectItemWithTag(1);
    info.doEventType(info.eventTypeMenu);
    EXPECT_EQ(info.sysAlertCheckbox->text(), "Mark the window as wanting attention");
    EXPECT_FALSE(info.sysAlertCheckbox->isChecked());
    model.prefs.setSysAlert(true, 1);
    // The number sent with the notification is the event type that changed, here the one on
    // display. The contact has no setting of its own for it, so the box follows the application.
    appframe::NotificationCenter::defaultCenter().post(kGlobalAlertChanged, 1);
    EXPECT_TRUE(info.sysAlertCheckbox->isChecked()) << "the application's change shows";
    // Taking over the application's change is not an edit by the user, so there is nothing to save
    // yet.
    EXPECT_FALSE(info.okButton->isEnabled());

    info.useApplicationAlerts(info.useApplicationAlertsButton);
    EXPECT_TRUE(info.userActions().isEmpty()) << "every event type's settings go";
    EXPECT_FALSE(info.useApplicationAlertsButton->isEnabled());
    info.acceptChanges(info.okButton);
    // Removing the settings reaches the preferences only with OK. The stored entry for the sending
    // event, which was not on display, must go with the rest.
    EXPECT_TRUE(model.prefs.actionsForUser(ann).isEmpty());
    EXPECT_EQ(model.prefs.selectedEventTypeForUser(ann), 1) << "the type shown last";
}

// "How %@ sees you:" names the contact by the nickname it chose, as it stands.
TEST_F(AddressBookWindows, TheLineOfHowTheContactSeesYouShowsItsNicknameAsItStands)
{
    ann->setNickname(peer_text::markup);
    PrlInfoWindowController& info = infoWindow(ann);
    // The nickname contains markup. The label has to show those characters literally instead of
    // rendering them as formatted text.
    peer_text::expectShownAsItStands(*info.stealthText, "How " + peer_text::markup + " sees you:");
}
