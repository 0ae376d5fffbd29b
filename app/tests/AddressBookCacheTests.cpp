// The address-book cache: the import of the feed, the tables, names and lookups, the enciphered
// cache file, the changes sent back, and the feed client downloading it from a loopback
// address-book server (python3) that records and parses each POST; the changes kept while the
// demo's address-book server is away, and what the friends take of the cards.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/MediaCalls/Helpers/PrlPersonPhoneNumbers.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "kalo/XML/NyxXMLDocument.h"
#include "app/UI/PrlAlert.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/MainThread.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/kalo/KaloDemoAddressBookServer.h"

#include <sys/inotify.h>

#include <regex>

using appframe::test::pumpUntil;
using namespace PrlABPerson;
using namespace std::chrono_literals;

namespace {

// Wraps contacts in the root element that the import asks for. The time given here is what
// timeStamp() later returns, and extra puts something other than a contact after them, such as an
// Error.
QString book(QString const& contacts, QString const& extra = {})
{
    return QStringLiteral("<addressbook time=\"42\">") + contacts + extra + QStringLiteral("</addressbook>");
}

// Each test gets a cache with its own preferences, registry, card store and recording server, for
// an account with the ID "me". Nothing is served until a test calls serve() or points the
// preference at another server.
class AddressBookCache : public ::testing::Test, public ContentFeedFixture {
protected:
    void SetUp() override
    {
        // The current user is one object for the whole process, so what is set on it here is taken
        // back in TearDown.
        account.setPrimaryUser(PrlUser::initWithID("me", 0));
        model.prefs.setCurrentUser(account.primaryUser());
        account.setCacheCryptoKey("passphrase one");
        account.setCookies({"Y=v=1; path=/"});
        configure(cache);
    }
    // Also used for the further caches that tests build to play a restart: they share the
    // preferences, loader and store of the first one, and the account decides which cache file
    // they read.
    void configure(PrlAddressBookCache& book)
    {
        book.configure(model.prefs, model.registry, &loader);
        // The check looks at the member each time it is called, so a test can sign out later by
        // clearing signedIn.
        book.setSignedInCheck([this] { return signedIn; });
        book.setSystemAddressBook(&store);
    }
    void useServer(std::string const& host)
    {
        model.prefs.setObject(QString::fromStdString(host), kPrlPrefKey_DefaultAddressBookServer, model.prefs.appDomain());
    }
    void TearDown() override
    {
        account.setPrimaryUser(nullptr);
        account.setCacheCryptoKey({});
        account.setCookies({});
    }
    // Fills the tables straight from the text. The same text may be imported again and again, and
    // the own card is not added, which suits tests that want exactly the cards they wrote.
    bool import(QString const& text) { return cache.loadFromXML(PrlContent::parse(text), text); }
    // Goes the way of a finished download: it also writes the cache file, adds the own card when
    // it is missing, and returns false for a text it has already taken.
    bool download(QString const& text) { return cache.updateCacheFromXML(PrlContent::parse(text), text); }
    // Imports a book with the single contact c1, in place of the book before it, and returns its
    // card, or null if there is none. The attributes are put into the XML as they are, so the
    // caller has to escape them.
    ab::PersonPtr contact(QString const& attributes)
    {
        EXPECT_TRUE(import(book("<contact id=\"c1\" " + attributes + "/>")));
        return cache.userWithABUID("c1");
    }
    // Starts the recording server and points the address-book preference at it. With secure the
    // loader must also accept the server's own certificate authority; any answer but an empty one
    // from that call counts as a failure.
    bool serve(bool secure = false)
    {
        if (!server.start(secure))
            return false;
        if (secure && !platform::urlloading::UrlLoader::addTrustedCertificates(
                          QString::fromStdString(server.certificates.authority)).isEmpty())
            return false;
        model.prefs.setObject(QString::fromStdString(server.host()), kPrlPrefKey_DefaultAddressBookServer, model.prefs.appDomain());
        return true;
    }
    // Each line the server keeps is one POST as a JSON object, with its path, root, attributes and
    // children. A line that is no JSON becomes an empty object, so the checks on it fail instead
    // of crashing.
    std::vector<QJsonObject> posts() const
    {
        std::vector<QJsonObject> out;
        for (std::string const& line : server.posts())
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }

    ModelFixture model;
    PrlAppUser& account = PrlAppUser::currentAppUser();
    // The cache is given the addresses of loader and store. Both are declared before it and so
    // destroyed after it; keep that order.
    platform::urlloading::UrlLoader loader;
    ScratchFolder cards;
    ab::PersonStore store{cards.path()};
    PrlAddressBookCache cache;
    peer_test::ContentFeedServer server;
    bool signedIn = true;
};

} // namespace

TEST_F(AddressBookCache, ImportsEachFieldAsThePartsSay)
{
    struct Case {
        char const* what;
        QString attributes;
        // Runs on the card imported from the attributes. An ASSERT in here ends only the lambda,
        // and the loop goes on to the next case.
        std::function<void(ab::Person const&)> check;
    } const cases[] = {
        {"three e-mails: alt-email1 is primary", "email=\"w@x\" alt-email1=\"h@x\" alt-email2=\"o@x\"",
         [](ab::Person const& p) {
             EXPECT_EQ(p.multiValue(kABEmailProperty).count(), 3);
             // alt-email1 is primary even though email comes first; the next case shows that email
             // is primary when it is alone.
             EXPECT_EQ(primaryEmail(p), "h@x");
         }},
        {"e-mail alone is primary", "email=\"w@x\"", [](ab::Person const& p) { EXPECT_EQ(primaryEmail(p), "w@x"); }},
        {"primary phone 1 without a work phone", "primary=\"1\" home-phone=\"1\" mobile=\"2\"",
         [](ab::Person const& p) { EXPECT_TRUE(p.multiValue(kABPhoneProperty).primaryIdentifier().isEmpty()); }},
        {"primary phone not a number counts as 0", "primary=\"x\" home-phone=\"1\" mobile=\"2\"",
         [](ab::Person const& p) { EXPECT_EQ(p.multiValue(kABPhoneProperty).primaryIndex(), 0); }},
        {"no address: an empty address multi value", "first-name=\"A\"", [](ab::Person const& p) {
             EXPECT_TRUE(p.hasValue(kABAddressProperty));
             EXPECT_TRUE(p.multiValue(kABAddressProperty).isEmpty());
         }},
        {"home and work addresses", "home-city=\"Oslo\" work-address=\"1 St\" work-zip=\"9\"", [](ab::Person const& p) {
             ab::MultiValue const a = p.multiValue(kABAddressProperty);
             ASSERT_EQ(a.count(), 2);
             // One entry is made from the home- attributes and one from the work- attributes. The
             // home entry is the primary one, and the zip is found in the work entry.
             EXPECT_EQ(a.primaryIndex(), 0);
             EXPECT_EQ(firstValueWithLabel(a, kABAddressWorkLabel).toMap().value(kABAddressZIPKey), "9");
         }},
        {"birthday", "birthday=\"07/04/1976\"", [](ab::Person const& p) { EXPECT_EQ(p.value(kABBirthdayProperty).toDate(), QDate(1976, 7, 4)); }},
        {"birthday not a date", "birthday=\"soon\"", [](ab::Person const& p) { EXPECT_FALSE(p.hasValue(kABBirthdayProperty)); }},
        {"odd date", "birthday=\"13/45/2001\"", [](ab::Person const& p) { EXPECT_FALSE(p.hasValue(kABBirthdayProperty)); }},
        {"anniversary not a date", "anniversary=\"x\"", [](ab::Person const& p) {
             // An anniversary that can't be read leaves an empty multi value, as a missing address
             // does, while a birthday that can't be read leaves no property at all.
             EXPECT_TRUE(p.hasValue(kABOtherDatesProperty));
             EXPECT_TRUE(p.multiValue(kABOtherDatesProperty).isEmpty());
         }},
        {"entities decoded", "first-name=\"Ann &amp;amp; Bo\" comments=\"&amp;lt;3\"", [](ab::Person const& p) {
             // The service's text is escaped twice. The XML parser turns "&amp;amp;" into "&amp;",
             // and the import decodes that once more to "&"; in the same way "&amp;lt;3" ends as
             // "<3".
             EXPECT_EQ(firstName(p), "Ann & Bo");
             EXPECT_EQ(p.text(kABNoteProperty), "<3");
         }},
        {"IM ids and urls", "orvane-id=\"ann\" aimid=\"a\" work-url=\"w\" personal-url=\"p\"", [](ab::Person const& p) {
             EXPECT_EQ(primaryValue(p.multiValue(kABOrvaneInstantProperty)), "ann");
             // An AIM id is stored without being marked primary, unlike the orvane-id above. Of
             // the two URLs the personal one is primary.
             EXPECT_TRUE(p.multiValue(kABAIMInstantProperty).primaryIdentifier().isEmpty());
             EXPECT_EQ(primaryValue(p.multiValue(kABURLsProperty)), "p");
         }},
        {"custom fields", "custom2=\"two\" category=\"c\" orvphone=\"5\"", [](ab::Person const& p) {
             EXPECT_EQ(p.text(kOrvaneABCustom2Property), "two");
             EXPECT_EQ(firstValueWithLabel(p.multiValue(kABPhoneProperty), kOrvaneABOrvanePhoneLabel), "5");
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ab::PersonPtr const person = contact(c.attributes);
        ASSERT_TRUE(person);
        c.check(*person);
    }
}

TEST_F(AddressBookCache, RefusesDocumentsThatAreNoAddressBook)
{
    ASSERT_TRUE(import(book("<contact id=\"keep\"/><contact first-name=\"no id\"/><other id=\"x\"/>")));
    EXPECT_EQ(cache.sortedPeople().size(), 1u) << "a contact without id and other children are skipped";
    // The first text has the right root but holds an Error, the second has another root. Both must
    // be refused before the tables are emptied, or the card "keep" would be lost.
    for (QString const& bad : {book("<contact id=\"new\"/>", "<Error>no</Error>"), QString("<servers><contact id=\"new\"/></servers>")})
        EXPECT_FALSE(import(bad)) << bad.toStdString();
    EXPECT_FALSE(cache.updateCacheFromXML({}, {}));
    EXPECT_TRUE(cache.userWithABUID("keep")) << "the previous content stays";
}

TEST_F(AddressBookCache, ManyContactsAndDuplicateIds)
{
    QString contacts;
    // arg fills in every %1 of the string, so contact 7 has the id 7, the ID u7 and the number +1
    // 555 7. With the extra contact after the loop there are 1001 elements for 1000 ids.
    for (int i = 0; i < 1000; ++i)
        contacts += QString("<contact id=\"%1\" orvane-id=\"u%1\" mobile=\"+1 555 %1\"/>").arg(i);
    contacts += "<contact id=\"7\" first-name=\"Later\"/>";
    ASSERT_TRUE(import(book(contacts)));
    EXPECT_EQ(cache.sortedPeople().size(), 1000u);
    EXPECT_EQ(firstName(*cache.userWithABUID("7")), "Later") << "a later contact under the same id replaces it";
    // The later contact 7 has no orvane-id. If the replaced card were still in the table of IDs,
    // u7 would lead to a card that is no longer in the book.
    EXPECT_FALSE(cache.userWithPrlUser(*PrlUser::initWithID("u7", 0))) << "and the replaced one's IDs leave with it";
    EXPECT_EQ(cache.firstPhoneNumberWithLabel(*PrlUser::initWithID("u999", 0), kABPhoneMobileLabel), "+1 555 999");
}

TEST_F(AddressBookCache, TablesNamesAndSortOrder)
{
    // Contacts 1 and 2 share an ID, 3 and 4 have only an ID, 5 has an ID and a mobile number, and
    // 6 has nothing to be named by.
    ASSERT_TRUE(import(book("<contact id=\"1\" orvane-id=\"shared\" first-name=\"Ann\" last-name=\"Lee\"/>"
                            "<contact id=\"2\" orvane-id=\"shared\"/>"
                            "<contact id=\"3\" msnid=\"zed@live.com\"/>"
                            "<contact id=\"4\" orvane-id=\"bob\"/>"
                            "<contact id=\"5\" mobile=\"+1 (555) 010-9999\" orvane-id=\"mob\"/>"
                            "<contact id=\"6\"/>")));
    PrlUserPtr const shared = PrlUser::initWithID("shared", 0);
    EXPECT_EQ(cache.userWithPrlUser(*shared), cache.userWithABUID("2")) << "the one entered last";
    EXPECT_EQ(cache.displayNameWithUser(*shared), "shared") << "its person has no names: the primary ID";
    EXPECT_EQ(cache.displayNameWithUser(*PrlUser::initWithID("zed@live.com", 2)), "zed@live.com");
    EXPECT_EQ(cache.userWithPrlUser(*PrlUser::initWithID("Bob", 0)), cache.userWithABUID("4")) << "the ID in its normal form";
    EXPECT_EQ(cache.displayNameWithUser(*PrlUser::initWithID("nobody", 0)), "nobody");
    ab::PersonPtr const annLee = cache.userWithABUID("1");
    // The sort name puts the last name first, while the display name below keeps the usual order.
    EXPECT_EQ(cache.sortNameForPerson(*annLee), "Lee Ann");
    EXPECT_EQ(cache.displayNameForPerson(*annLee, kABOrvaneInstantProperty), "Ann Lee");
    // A card without names and IDs has no sort name at all, which is not the same as an empty one.
    EXPECT_FALSE(cache.sortNameForPerson(*cache.userWithABUID("6")));
    QStringList order;
    for (ab::PersonPtr const& p : cache.sortedPeople())
        order << p->text(kOrvaneABUIDProperty);
    EXPECT_EQ(order, QStringList({"4", "1", "5", "2", "3", "6"}));

    // The mobile user is made from the number on the card that carries the ID. bob's card has no
    // number, so he has none.
    PrlUserPtr const mobile = cache.mobileUserWithUser(*PrlUser::initWithID("mob", 0));
    ASSERT_TRUE(mobile);
    EXPECT_TRUE(mobile->isSMS());
    EXPECT_FALSE(cache.mobileUserWithUser(*PrlUser::initWithID("bob", 0)));

    // The shared ID leads to card 2, so removing card 1 must leave that entry alone. Once card 2
    // is gone too, no card carries the ID and the lookup gives null.
    cache.removePerson(cache.userWithABUID("1"));
    EXPECT_EQ(cache.userWithPrlUser(*shared), cache.userWithABUID("2")) << "the other card of the ID stays the user's";
    cache.removePerson(cache.userWithABUID("2"));
    EXPECT_FALSE(cache.userWithPrlUser(*shared));
    cache.flushAddressBook();
    EXPECT_TRUE(cache.sortedPeople().empty());
}

TEST_F(AddressBookCache, PersonAdditions)
{
    ab::PersonPtr person = ab::Person::initSolitary();
    EXPECT_EQ(primaryEmail(*person), "");
    // The result says whether the card changed. An empty address on a card that has none changes
    // nothing, and it must not leave an empty property behind either.
    EXPECT_FALSE(setPrimaryEmail(*person, ""));
    EXPECT_FALSE(person->hasValue(kABEmailProperty));
    EXPECT_TRUE(setPrimaryEmail(*person, "a@x"));
    // A first address is entered under the home label. Later ones replace the value of that entry,
    // and an empty one takes the entry away.
    EXPECT_EQ(person->multiValue(kABEmailProperty).labelAt(0), kABEmailHomeLabel);
    EXPECT_TRUE(setPrimaryEmail(*person, "b@x"));
    EXPECT_EQ(person->multiValue(kABEmailProperty).count(), 1) << "replaced in place";
    EXPECT_TRUE(setPrimaryEmail(*person, ""));
    EXPECT_TRUE(person->multiValue(kABEmailProperty).isEmpty());

    ab::MultiValue ids;
    // The ID is held in capitals while the user's is in small letters: adding must see that it is
    // already there, and removing must find it. The second ID shows that only the matching entry
    // goes.
    ids.add(QString("ANN"), kABOtherLabel);
    ids.add(QString("x"), kABOtherLabel);
    person->setValue(kABOrvaneInstantProperty, ids);
    PrlUserPtr const ann = PrlUser::initWithID("ann", 0);
    EXPECT_FALSE(addIDForUser(*person, *ann)) << "held in another case";
    EXPECT_TRUE(removeIDForUser(*person, *ann));
    EXPECT_EQ(person->multiValue(kABOrvaneInstantProperty).count(), 1);
    EXPECT_FALSE(removeIDForUser(*person, *ann));
    EXPECT_TRUE(addIDForUser(*person, *ann));
    EXPECT_FALSE(addIDForUser(*person, *PrlUser::initWithID("ann", 9))) << "other networks";
}

TEST_F(AddressBookCache, KeepsTheDownloadEncipheredAndReadsItBackOnlyWithThePassphrase)
{
    QString const plainOld = PrlContentCache::pathForCacheFiles() + "addressbook.me.xml";
    QDir().mkpath(PrlContentCache::pathForCacheFiles());
    // The file is only created, empty, and closed again at once. It stands for the plain file,
    // which the load from the cache below has to delete.
    QFile(plainOld).open(QIODevice::WriteOnly);
    QString const text = book("<contact id=\"c1\" first-name=\"Secretname\" orvane-id=\"me\"/>");
    ASSERT_TRUE(download(text));
    // The file is written apart from the download call, so the test waits here before it opens it.
    PrlContentCache::finishWrites();
    QFile file(cache.cacheFilePath());
    EXPECT_TRUE(cache.cacheFilePath().endsWith("/addressbook.me.cache"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Secretname"));
    // Qt keeps the permissions as one hexadecimal digit for each class of user, and 0x0077 covers
    // group and others. The mask must give 0, so that only the owner can read the contacts.
    EXPECT_EQ(file.permissions() & 0x0077, 0);
    EXPECT_EQ(cache.timeStamp(), "42");

    EXPECT_FALSE(download(text)) << "the same text again is not imported";
    // Empties the tables, so the card found afterwards can only come from the file.
    cache.flushAddressBook();
    ASSERT_TRUE(cache.loadFromCache());
    EXPECT_TRUE(cache.userWithABUID("c1"));
    EXPECT_FALSE(QFile::exists(plainOld)) << "the older plain file is deleted";

    // The card from the load above is still in memory at this point. The failed load has to empty
    // the tables, or one account would see the contacts of another.
    account.setCacheCryptoKey("another passphrase");
    EXPECT_FALSE(cache.loadFromCache());
    EXPECT_TRUE(cache.sortedPeople().empty()) << "no contact of the last account stays";

    signedIn = false;
    EXPECT_FALSE(download(book("<contact id=\"c2\"/>")));

    QFile huge(cache.cacheFilePath());
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Makes the file one byte longer than the limit without having to write that much.
    ASSERT_TRUE(huge.resize(PrlContentCache::largestCacheFile + 1));
    huge.close();
    EXPECT_FALSE(cache.loadFromCache()) << "a file larger than any reply is not read";
}

// A cache file that cannot be written is announced once, however often it fails, and the user
// is shown why; the changes stay and land once the folder takes them.
TEST_F(AddressBookCache, ACacheFileThatCannotBeKeptIsAnnouncedOnceAndShown)
{
    // The test needs a file system of its own that it can make read-only; where the machine
    // doesn't allow one, it is skipped with the reason.
    if (!useSmallCacheFolder())
        GTEST_SKIP() << smallCacheFolder->refusal();
    parlane_test::SmallFileSystem& fs = *smallCacheFolder;
    // A first good write, so the failures that follow are a change from a state that worked.
    ASSERT_TRUE(download(book("<contact id=\"c1\" first-name=\"One\"/>")));
    ASSERT_TRUE(PrlContentCache::finishWrites());
    QStringList reasons;
    appframe::NotificationCenter::defaultCenter().addObserver(this, kABC_AddressBookCacheNotKept, {}, [&](appframe::Notification const& n) {
        reasons << n.userInfo.value("reason").toString();
    });
    // The observer writes to a local list, so it has to go when the test ends, even when an ASSERT
    // ends it early.
    auto const stopObserving = qScopeGuard([this] { appframe::NotificationCenter::defaultCenter().removeObserver(this); });
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);

    ASSERT_TRUE(fs.setReadOnly(true));
    // Two downloads with different names, so that each is really imported and each write fails.
    // Only one notice may come of the two.
    for (QString const name : {"Two", "Three"}) {
        ASSERT_TRUE(download(book("<contact id=\"c1\" first-name=\"" + name + "\"/>")));
        EXPECT_FALSE(PrlContentCache::finishWrites());
    }
    bool delivered = false;  // posted after the writer's reports, so delivered after them
    appframe::performOnMainThread([&] { delivered = true; });
    ASSERT_TRUE(pumpUntil([&] { return delivered; }));
    ASSERT_EQ(reasons.size(), 1) << qPrintable(reasons.join("; "));
    EXPECT_TRUE(reasons[0].contains("Read-only file system")) << qPrintable(reasons[0]);
    PrlAlert* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* const alert = qobject_cast<PrlAlert*>(widget); alert && alert->isVisible())
            shown = alert;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->informativeText().contains("Read-only file system")) << qPrintable(shown->informativeText());
    // Closed so that a later test looking for a visible alert doesn't find this one.
    shown->close();

    ASSERT_TRUE(fs.setReadOnly(false));
    // No new download is made here: the content that could not be written is still waiting and is
    // written now. The second cache below reads the file and must find the last name, "Three".
    ASSERT_TRUE(PrlContentCache::finishWrites());
    PrlAddressBookCache again;
    configure(again);
    ASSERT_TRUE(again.loadFromCache());
    EXPECT_EQ(again.userWithABUID("c1")->text(ab::property::firstName), "Three");
}

TEST_F(AddressBookCache, AddsTheOwnCardWhenMissingAndTakesTheServersId)
{
    ASSERT_TRUE(serve());
    server.setRoutes({{"/orvab/us", 200, "<addressbook><contact id=\"own-7\"/></addressbook>"}});
    // The book has no card for the account's own ID "me", so taking it makes the cache add one and
    // send it to the server.
    QString const text = book("<contact id=\"c1\" orvane-id=\"friend\"/>");
    ASSERT_TRUE(download(text));
    ab::PersonPtr const own = cache.userWithPrlUser(*account.primaryUser());
    ASSERT_TRUE(own);
    QString const temporary = own->text(kOrvaneABUIDProperty);
    EXPECT_TRUE(isTemporaryABUID(temporary));
    // Until the server has answered, the temporary id stands for itself. Afterwards it leads to
    // "own-7", so whoever kept the temporary id can still find the card.
    EXPECT_EQ(cache.abuidForPreviousABUID(temporary), temporary);
    ASSERT_TRUE(pumpUntil([&] { return cache.userWithABUID("own-7") != nullptr; }));
    EXPECT_EQ(cache.abuidForPreviousABUID(temporary), "own-7");
    std::vector<QJsonObject> const sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // One POST with one contact. The path leads from the first child of the root to that contact's
    // attributes.
    QJsonObject const contact = sent[0]["children"].toArray()[0].toObject()["attributes"].toObject();
    EXPECT_EQ(contact["add"], "1");
    // The server chooses the id and returns it in its reply, so the addition carries none.
    EXPECT_FALSE(contact.contains("id"));
    EXPECT_EQ(contact["orvane-id"], "me");
    EXPECT_EQ(sent[0]["attributes"].toObject()["key"], "me");

    EXPECT_FALSE(download(text)) << "the same text: not imported";
    EXPECT_TRUE(cache.userWithABUID("own-7")) << "and the own card is there, so nothing is added";
}

namespace {

// A new card as the windows make one: entered, then given its fields, each change sent.
ab::PersonPtr makeCard(PrlAddressBookCache& cache, QString const& orvaneID, QString const& first, QString const& last)
{
    ab::PersonPtr const card = ab::Person::initSolitary();
    // The card is entered while it is still empty, so its ID and names reach the cache as two
    // later edits. Tests rely on that to have changes arriving while the addition is on its way.
    cache.submitAddForPerson(card);
    if (!orvaneID.isEmpty()) {
        ab::MultiValue ids;
        // add returns the identifier of the new entry, which is made the primary one in the same
        // step.
        ids.setPrimaryIdentifier(ids.add(orvaneID, kABOtherLabel));
        card->setValue(kABOrvaneInstantProperty, ids);
        cache.submitEditForPerson(card);
    }
    setFirstName(*card, first);
    setLastName(*card, last);
    cache.submitEditForPerson(card);
    return card;
}

} // namespace

// Cards made one after another while the server has not named them all stay, each found by the
// ID it was given after it was made, through a download that lacks them and in the cache file.
TEST_F(AddressBookCache, NewCardsAllStayUntilTheServerHasThemAndAreInTheCacheFile)
{
    // Port 1 on the loopback address normally has no listener, so the connections are refused and
    // the three additions stay unconfirmed.
    model.prefs.setObject(QStringLiteral("127.0.0.1:1"), kPrlPrefKey_DefaultAddressBookServer, model.prefs.appDomain());
    makeCard(cache, "echo", "Echo", "Tester");
    makeCard(cache, "wanderer", "", "");
    makeCard(cache, "", "Third", "Card & <Co>");
    auto const shown = [&] {
        QStringList names;
        for (ab::PersonPtr const& person : cache.sortedPeople())
            names << cache.sortNameForPerson(*person).value_or(QString());
        return names;
    };
    // Last name first, so "Card & <Co>" leads. wanderer has no names and is sorted by its ID. The
    // &, < and > must also come back unchanged from the XML in the cache file.
    QStringList const made = {"Card & <Co> Third", "Tester Echo", "wanderer"};
    EXPECT_EQ(shown(), made);
    auto const found = [&](char const* id) {
        ab::PersonPtr const card = cache.userWithPrlUser(*PrlUser::initWithID(id, 0));
        return card ? cache.sortNameForPerson(*card).value_or(QString()) : QString();
    };
    EXPECT_EQ(found("echo"), "Tester Echo") << "the card that carries the friend's ID is the friend's";

    // The server's text knows none of the three new cards. Taking it as the whole truth would
    // delete them.
    QString const server = book("<contact id=\"c1\" orvane-id=\"me\" first-name=\"Me\"/>");
    ASSERT_TRUE(download(server));
    EXPECT_EQ(shown(), QStringList({"Card & <Co> Third", "Me", "Tester Echo", "wanderer"})) << "the download lacks them; they stay";
    // Read twice, because the first load must not use up what the file says about cards that wait
    // for the server.
    for (bool const again : {false, true}) {
        SCOPED_TRACE(again ? "read back twice" : "read back");
        cache.flushAddressBook();
        ASSERT_TRUE(cache.loadFromCache());
        EXPECT_EQ(shown(), QStringList({"Card & <Co> Third", "Me", "Tester Echo", "wanderer"}));
        EXPECT_EQ(found("wanderer"), "wanderer");
        // The card still has its temporary id after the load, which marks it as one the server has
        // yet to make.
        EXPECT_TRUE(isTemporaryABUID(cache.userWithPrlUser(*PrlUser::initWithID("echo", 0))->text(kOrvaneABUIDProperty)));
    }
    EXPECT_FALSE(download(server)) << "the same download again changes nothing";
    // The server has never confirmed this card, so the removal has to reach the cache file without
    // any answer from it.
    cache.submitRemoveForPerson(cache.userWithPrlUser(*PrlUser::initWithID("wanderer", 0)));
    cache.flushAddressBook();
    ASSERT_TRUE(cache.loadFromCache());
    EXPECT_EQ(shown(), QStringList({"Card & <Co> Third", "Me", "Tester Echo"})) << "a removal is kept too";
}

// While the server makes a new card, what changes is held and sent as an edit of the card it
// named; a card removed meanwhile is removed there too: the server never holds one twice.
TEST_F(AddressBookCache, AnAdditionOnItsWayIsNeverSentTwice)
{
    ASSERT_TRUE(serve());
    // Each POST gets the same reply, which names the new card s1.
    server.setRoutes({{"/orvab/us", 200, "<addressbook><contact id=\"s1\"/></addressbook>"}});
    ab::PersonPtr const card = makeCard(cache, "echo", "Echo", "Tester");
    // makeCard submits three times, but only two requests arrive: the addition with the ID, and
    // one edit with the names, which had to wait until the server had named the card.
    ASSERT_TRUE(pumpUntil([&] { return server.posts().size() == 2; }));
    ab::PersonPtr const gone = ab::Person::initSolitary();
    cache.submitAddForPerson(gone);
    cache.submitEditForPerson(gone);
    // The removal comes before the server has answered the addition. It can't be sent without an
    // id, so it waits for the reply and then goes out as a delete of s1.
    cache.submitRemoveForPerson(gone);
    ASSERT_TRUE(pumpUntil([&] { return server.posts().size() == 4; }));
    std::vector<QJsonObject> const sent = posts();
    auto const contact = [&](std::size_t at) { return sent[at]["children"].toArray()[0].toObject()["attributes"].toObject(); };
    EXPECT_EQ(contact(0)["add"], "1");
    EXPECT_EQ(contact(0)["orvane-id"], "echo");
    EXPECT_EQ(contact(1)["edit"], "1") << "the names go as an edit of the card the server named";
    EXPECT_EQ(contact(1)["id"], "s1");
    EXPECT_EQ(contact(1)["last-name"], "Tester");
    EXPECT_EQ(card->text(kOrvaneABUIDProperty), "s1");
    QStringList kinds;
    for (std::size_t at : {2u, 3u})
        kinds << (contact(at).contains("add") ? QString("add") : contact(at)["delete"] == "1" ? "delete " + contact(at)["id"].toString() : "?");
    // Sorted, so the check doesn't depend on which of the two requests was recorded first.
    kinds.sort();
    EXPECT_EQ(kinds, QStringList({"add", "delete s1"})) << "the removal reaches the card the server made";
    EXPECT_EQ(cache.sortedPeople().size(), 1u);
}

TEST_F(AddressBookCache, SendsEditsWithEveryFieldAndRemovals)
{
    ASSERT_TRUE(serve());
    server.setRoutes({{"/orvab/us", 200, "<addressbook/>"}});
    // The first name is escaped twice for the ampersand and once for the rest. The parser gives
    // A&amp;<" and the import turns that into A&<", which is what the edit must send.
    ASSERT_TRUE(import(book("<contact id=\"c1\" first-name=\"A&amp;amp;&lt;&quot;\" birthday=\"03/07/1975\" email=\"w1\"/>"
                            "<contact id=\"c2\"/>")));
    // Both addresses have the work label, but the feed has only one attribute for it. The first
    // entry is sent, so email stays w1.
    cache.userWithABUID("c1")->setValue(kABEmailProperty, [] {
        ab::MultiValue two;
        two.add(QString("w1"), kABEmailWorkLabel);
        two.add(QString("w2"), kABEmailWorkLabel);
        return two;
    }());
    cache.submitEditForPerson(cache.userWithABUID("c1"));
    // The second person was never in the cache, so the request must name only c2.
    cache.submitRemoveForPeople({cache.userWithABUID("c2"), ab::Person::initSolitary()});
    // Even an empty list sends a request, with a contact-count of 0 and no children. It is the
    // third POST waited for below.
    cache.submitEditForPeople({});
    EXPECT_FALSE(cache.userWithABUID("c2"));
    ASSERT_TRUE(pumpUntil([&] { return server.posts().size() == 3; }));
    // The three requests run side by side: they are told apart by what they hold, not by their order.
    std::vector<QJsonObject> const sent = posts();
    for (QJsonObject const& post : sent) {
        EXPECT_TRUE(post["path"].toString().startsWith("/orvab/us?v=XM&prog=kalor&useutf8=1&sync=1&tags=long&noclear=1"));
        EXPECT_EQ(post["root"], "addressbook");
    }
    // Finds the POST whose first child has the given attribute; an empty key asks for the one
    // without children. If none fits, the empty object makes the later checks fail.
    auto holding = [&](char const* key) {
        for (QJsonObject const& post : sent) {
            QJsonArray const children = post["children"].toArray();
            if (children.isEmpty() ? QString(key).isEmpty() : children[0].toObject()["attributes"].toObject().contains(key))
                return post;
        }
        return QJsonObject();
    };
    QJsonObject const editPost = holding("edit"), removePost = holding("delete"), emptyPost = holding("");
    QJsonObject const edit = editPost["children"].toArray()[0].toObject()["attributes"].toObject();
    // An edit carries each field, also the empty ones such as middle-name, so a field that was
    // emptied is sent as empty and not left out.
    EXPECT_EQ(edit.size(), 43) << "edit, id and the 41 fields";
    EXPECT_EQ(edit["edit"], "1");
    EXPECT_EQ(edit["first-name"], "A&<\"") << "escaped by the XML writer only";
    EXPECT_EQ(edit["birthday"], "03/07/1975");
    EXPECT_EQ(edit["email"], "w1");
    EXPECT_EQ(edit["middle-name"], "");
    // The server records the order separately, because a QJsonObject keeps its keys sorted and
    // could not show how the attributes were written.
    QJsonArray const order = editPost["attribute_order"].toArray()[0].toArray();
    QStringList names;
    for (QJsonValue const& n : order)
        names << n.toString();
    QStringList sortedNames = names;
    sortedNames.sort();
    EXPECT_EQ(names, sortedNames) << "attributes in name order";
    QJsonArray const removed = removePost["children"].toArray();
    ASSERT_EQ(removed.size(), 1) << "a card the server never had is not asked of it";
    EXPECT_EQ(removed[0].toObject()["attributes"].toObject(), QJsonObject({{"delete", "1"}, {"id", "c2"}}));
    EXPECT_EQ(emptyPost["attributes"].toObject()["contact-count"], "0");
    EXPECT_TRUE(emptyPost["children"].toArray().isEmpty());
}

TEST_F(AddressBookCache, ALinkedCardEditedInTheStoreReachesTheServerAsOneEdit)
{
    ASSERT_TRUE(serve());
    server.setRoutes({{"/orvab/us", 200, "<addressbook/>"}});
    ASSERT_TRUE(import(book("<contact id=\"c1\" orvane-id=\"friend\" first-name=\"Old\" email=\"old@x\"/>")));
    ab::PersonPtr card = ab::Person::initSolitary();
    store.addRecord(card);
    // Saved before the link is made, so the new card itself is not taken for an edit.
    ASSERT_TRUE(store.save());
    PrlUserPtr const friendUser = model.registry.userWithIdentity(PrlIdentity::identityWithUserID("friend", 0));
    // The preference ties the friend to the card in the store. Through it a change of that card
    // finds the server's card with the same ID.
    model.prefs.setAddressBookIDs({{friendUser->identity(), card->uniqueId()}});
    int detailsChanged = 0;
    appframe::NotificationCenter::defaultCenter().addObserver(this, kContactDetailsChanged, {},
                                                              [&](appframe::Notification const&) { ++detailsChanged; });
    // Three changes and then one save: the cache must answer with a single notice and a single
    // request, not one for each field.
    setFirstName(*card, "New");
    setLastName(*card, "Name");
    setPrimaryEmail(*card, "new@x");
    ASSERT_TRUE(store.save());
    // The observer counts in a local variable and has to go before the test ends.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(detailsChanged, 1);
    ab::PersonPtr const server_ = cache.userWithABUID("c1");
    EXPECT_EQ(firstName(*server_), "New");
    EXPECT_EQ(primaryEmail(*server_), "new@x");
    ASSERT_TRUE(pumpUntil([&] { return !server.posts().empty(); }));
    std::vector<QJsonObject> const sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    QJsonObject const edit = sent[0]["children"].toArray()[0].toObject()["attributes"].toObject();
    EXPECT_EQ(edit["first-name"], "New");
    EXPECT_EQ(edit["last-name"], "Name");
    // The imported email attribute stands under the work label. The new address replaces the value
    // of that entry and keeps its label, so it goes out as email again.
    EXPECT_EQ(edit["email"], "new@x") << "the work-labelled entry took the address";
}

TEST_F(AddressBookCache, TheFeedClientDownloadsItOverHttpsWithTheCookiesAndFriendsTakeTheNames)
{
    // Loads the URL formats the program ships with, so the request line below is checked against
    // the real ones.
    useShippedStrings("URLs");
    ASSERT_TRUE(serve(true));
    server.setRoutes({{"/orvab/us", 200, book("<contact id=\"c1\" orvane-id=\"pal\" first-name=\"Pat\" last-name=\"Lee\"/>"
                                              "<contact id=\"c2\" orvane-id=\"me\"/>").toStdString()}});
    OrvContentController controller(model.prefs, account, &loader);
    // The controller has an address-book cache of its own. That one is set up and checked here,
    // not the fixture's.
    auto* held = static_cast<PrlAddressBookCache*>(controller.cache("addressbook"));
    ASSERT_TRUE(held);
    held->configure(model.prefs, model.registry, &loader);
    held->setSignedInCheck([] { return true; });
    held->setSystemAddressBook(&store);
    controller.refreshContent("addressbook");
    ASSERT_TRUE(pumpUntil([&] { return controller.isIdle(); }));
    ASSERT_EQ(server.requests().size(), 1u);
    std::string const line = server.requests()[0];
    EXPECT_EQ(line.substr(0, line.find(" cookie=")),
              "/orvab/us?v=XM&prog=kalor&useutf8=1&diffs=1&t=0&tags=long&rt=0&prog-ver=7,0,0,426");
    // The account's cookie is "Y=v=1; path=/". Only the name and value are sent; the path is an
    // instruction to the client.
    EXPECT_EQ(line.substr(line.find(" cookie=")), " cookie=Y=v=1") << "https: the cookies go";
    ASSERT_TRUE(held->userWithABUID("c1"));
    EXPECT_EQ(model.registry.userWithID("pal", 0)->prettyName(), "Pat Lee");
    EXPECT_EQ(held->firstPhoneNumberWithLabel(*PrlUser::initWithID("pal", 0), kABPhoneMobileLabel), "");
}

TEST(AddressBookDates, TheServicesDateFormReadsOnlyWholeDates)
{
    struct Case {
        char const* text;
        // An empty QDate is the invalid one and means that the text must be refused. Month and day
        // take one or two digits and the year exactly four, blanks around the text are allowed,
        // and the day must exist: 2/29/2000 does, 2/29/2001 does not.
        QDate expected;
    } const cases[] = {
        {"07/04/1976", {1976, 7, 4}}, {"7/4/1976", {1976, 7, 4}}, {" 12/31/2001 ", {2001, 12, 31}}, {"2/29/2000", {2000, 2, 29}},
        {"2/29/2001", {}},            {"13/1/2001", {}},          {"007/04/1976", {}},            {"7/4/76", {}},
        {"7/4/19761", {}},            {"/4/1976", {}},            {"7//1976", {}},                {"7/4/1976/1", {}},
        {"7-4-1976", {}},             {"", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlAddressBookCache::dateFromOrvaneText(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(AddressBookURLs, TheAddressBookServerIsAskedOverHttps)
{
    ContentFeedFixture feeds;
    feeds.useShippedStrings("URLs");
    // The formats ask for http, but the URL made from them must be https. The %@ is the place of
    // the server's name.
    for (char const* format : {"http://%@/orvab/us?v=XM&prog=kalor&useutf8=1&diffs=1&t=0&tags=long&rt=0&prog-ver=7,0,0,426",
                               "http://%@/orvab/us?v=XM&prog=kalor&useutf8=1&sync=1&tags=long&noclear=1"})
        EXPECT_EQ(PrlRequest::urlWithFormat(format, "ab.example").scheme(), "https") << format;
}

TEST_F(AddressBookCache, ANumberChosenForAContactGoesOnItsCard)
{
    ASSERT_TRUE(import(book("<contact id=\"1\" orvane-id=\"ann\" home-phone=\"+1 555 0100\"/>")));
    PrlUserPtr const ann = PrlUser::initWithID("ann", 0);
    PrlUserPtr const number = PrlUser::initWithID("+14155550182", 0);
    // ann's card has only a home number. The chosen one goes in under the mobile label next to it,
    // which makes two entries.
    PrlPersonPhoneNumbers::addNumberToContactCard(ann, *number, PrlPersonPhoneNumbers::Mobile, &cache);
    EXPECT_EQ(cache.firstPhoneNumberWithLabel(*ann, kABPhoneMobileLabel), "+14155550182");
    EXPECT_EQ(cache.firstPhoneNumberWithLabel(*ann, kABPhoneHomeLabel), "+1 555 0100");
    // No contact, or a contact without a card: nothing changes.
    PrlPersonPhoneNumbers::addNumberToContactCard(nullptr, *number, PrlPersonPhoneNumbers::Home, &cache);
    PrlPersonPhoneNumbers::addNumberToContactCard(PrlUser::initWithID("bob", 0), *number, PrlPersonPhoneNumbers::Home, &cache);
    EXPECT_EQ(cache.firstPhoneNumberWithLabel(*ann, kABPhoneHomeLabel), "+1 555 0100");
    EXPECT_EQ(cache.userWithPrlUser(*ann)->multiValue(kABPhoneProperty).count(), 2);
}

// ---- changes kept until the server confirms them

namespace {

// The names in the cache's sort order. A card without names is shown by its ID, which is why the
// own card appears as "me".
QStringList shownNames(PrlAddressBookCache& cache)
{
    QStringList names;
    for (ab::PersonPtr const& person : cache.sortedPeople())
        names << cache.displayNameForPerson(*person, kABOrvaneInstantProperty);
    return names;
}

// The same way in as the fixture's download(), but for any cache and for the text as the demo's
// book gives it.
bool downloadInto(PrlAddressBookCache& cache, std::string const& text)
{
    QString const book = QString::fromStdString(text);
    return cache.updateCacheFromXML(PrlContent::parse(book), book);
}

// The demo's book with Ann, Bob, Cy and the account's own card (card-1 to card-4).
void fillDemoBook(kalo_test::KaloDemoAddressBook& book)
{
    // The cards are numbered in the order they are added, so the first one a test makes on the
    // server afterwards is card-5.
    book.change(R"(<addressbook><contact add="1" first-name="Ann" orvane-id="ann"/><contact add="1" first-name="Bob" orvane-id="bob"/>)"
                R"(<contact add="1" first-name="Cy" orvane-id="cy"/><contact add="1" orvane-id="me"/></addressbook>)");
}

// The demo's book filled so, on a port of its own that refuses connections until accept().
struct DemoBook {
    std::vector<std::string> changesSinceFilled() const
    {
        std::vector<std::string> const changes = book.changes();
        // The additions of the filling are left out, so a test sees only what has reached the book
        // since.
        return {changes.begin() + std::ptrdiff_t(filled), changes.end()};
    }
    kalo_test::KaloDemoAddressBook book;
    // Filled while the members are being set up, so book has to be declared before it; the server
    // below refers to book as well.
    std::size_t const filled = [this] {
        fillDemoBook(book);
        return book.changes().size();
    }();
    kalo_test::KaloDemoAddressBookServer server{book};
};

} // namespace

// An edit, a removal and a new card made while the server refuses connections survive a restart
// from the cache file and downloads, the same and a changed one; once the server is back (on the
// retry timer, whose wait doubles while it stays away) each arrives once.
TEST_F(AddressBookCache, ChangesMadeWhileTheServerIsAwayArriveOnceAndNoDownloadUndoesThem)
{
    // The retry waits pass only when the test moves this clock, so no retry comes unasked.
    appframe::test::ManualClock clock;
    kalo_test::KaloDemoAddressBook book;
    fillDemoBook(book);
    kalo_test::KaloDemoAddressBookServer server(book);
    useServer(server.host());
    // Kept so that exactly the same text can be downloaded again after the restart.
    std::string const first = book.book();
    QStringList expected = {"Anna", "Cy", "Dee", "me"};
    {
        // This cache lives only in this block and stands for the program before the restart. What
        // it leaves behind is the cache file.
        PrlAddressBookCache before;
        configure(before);
        ASSERT_TRUE(downloadInto(before, first));
        ab::PersonPtr const ann = before.userWithABUID("card-1");
        setFirstName(*ann, "Anna");
        before.submitEditForPerson(ann);
        before.submitRemoveForPerson(before.userWithABUID("card-2"));
        makeCard(before, "dee", "Dee", "");
        ASSERT_TRUE(pumpUntil([&] { return !before.isSendingChanges(); }));
        EXPECT_EQ(shownNames(before), expected);
        // A refused connection must not drop the changes: the edit, the removal and the addition
        // still wait.
        EXPECT_TRUE(before.hasUnconfirmedChanges());
    }
    PrlAddressBookCache again;
    configure(again);
    ASSERT_TRUE(again.loadFromCache());
    EXPECT_EQ(shownNames(again), expected) << "the restart from the cache file";
    ASSERT_TRUE(pumpUntil([&] { return !again.isSendingChanges(); })) << "sent at sign-in, refused";
    EXPECT_FALSE(downloadInto(again, first));
    EXPECT_EQ(shownNames(again), expected) << "the same download";
    // Changes the book directly, as another computer would. The text is now a new one, so the next
    // download is really imported, and Cyrus must come in without undoing Anna, Dee or the removal
    // of Bob.
    book.change(R"(<addressbook><contact edit="1" id="card-3" first-name="Cyrus" orvane-id="cy"/></addressbook>)");
    ASSERT_TRUE(downloadInto(again, book.book()));
    expected = {"Anna", "Cyrus", "Dee", "me"};
    EXPECT_EQ(shownNames(again), expected) << "a changed download, made on another computer";
    ASSERT_TRUE(pumpUntil([&] { return !again.isSendingChanges(); }));
    // All changes up to here were made in the book directly. What comes after this count has
    // arrived from the cache.
    std::size_t const madeElsewhere = book.changes().size();

    // The server still refuses, so this retry fails too and the next wait doubles.
    clock.advance(PrlAddressBookCache::firstRetry);
    EXPECT_TRUE(again.isSendingChanges()) << "the retry timer";
    ASSERT_TRUE(pumpUntil([&] { return !again.isSendingChanges(); }));
    // The server is back, reached through a loader of its own: the one that found it away may
    // still be ending the refused connections of that round, and a late refusal fails whatever
    // is queued for the server meanwhile.
    platform::urlloading::UrlLoader reconnected;
    again.configure(model.prefs, model.registry, &reconnected);
    ASSERT_TRUE(server.accept());
    // One millisecond short of twice the first wait nothing may go out; the last millisecond below
    // starts the sending.
    clock.advance(2 * PrlAddressBookCache::firstRetry - 1ms);
    EXPECT_FALSE(again.isSendingChanges()) << "the next wait is twice as long";
    clock.advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return !again.hasUnconfirmedChanges(); }));
    std::vector<std::string> const changes = book.changes();
    std::vector<std::string> arrived(changes.begin() + std::ptrdiff_t(madeElsewhere), changes.end());
    // The three requests may arrive in any order, so they are compared sorted.
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"add Dee", "delete card-2", "edit card-1"})) << "each once";
    // The server has made the card, so the temporary id has been replaced by the server's.
    EXPECT_FALSE(isTemporaryABUID(again.userWithPrlUser(*PrlUser::initWithID("dee", 0))->text(kOrvaneABUIDProperty)));

    // A cache that imports only the server's text, so what it shows is what the server holds.
    PrlAddressBookCache fresh;
    configure(fresh);
    ASSERT_TRUE(fresh.loadFromXML(PrlContent::parse(QString::fromStdString(book.book())), {}));
    EXPECT_EQ(shownNames(fresh), expected) << "the server has them";
    // The server's text now contains the three changes. Taking it must neither double a card nor
    // send anything again.
    EXPECT_TRUE(downloadInto(again, book.book()));
    EXPECT_EQ(shownNames(again), expected);
    EXPECT_EQ(book.changes().size(), madeElsewhere + 3) << "nothing sent twice";
}

// A new card removed while its addition is on its way to a server that is away: once the server
// is back, nothing of the card is sent, and the download shows none.
TEST_F(AddressBookCache, ACardRemovedWhileItsAdditionFailsSendsNothing)
{
    appframe::test::ManualClock clock;
    DemoBook demo;
    useServer(demo.server.host());
    // Answers a request for a download at once, within the call, so the test can check the result
    // without waiting.
    cache.setDownloadRequest([&] { downloadInto(cache, demo.book.book()); });
    ASSERT_TRUE(downloadInto(cache, demo.book.book()));
    // The card is removed right after it was made, while its addition is still trying to reach the
    // server.
    cache.submitRemoveForPerson(makeCard(cache, "dee", "Dee", ""));
    ASSERT_TRUE(pumpUntil([&] { return !cache.isSendingChanges(); }));
    EXPECT_TRUE(cache.hasUnconfirmedChanges()) << "the server may have made the card";
    platform::urlloading::UrlLoader reconnected;  // as in the test of changes made while the server is away
    cache.configure(model.prefs, model.registry, &reconnected);
    ASSERT_TRUE(demo.server.accept());
    // Whether the server made the card is unknown, so the retry first asks for a download and
    // compares. The card isn't in it, so there is nothing to delete.
    clock.advance(PrlAddressBookCache::firstRetry);
    EXPECT_FALSE(cache.hasUnconfirmedChanges()) << "the download lacks the card: the removal has nothing to do";
    ASSERT_TRUE(pumpUntil([&] { return !cache.isSendingChanges(); }));
    EXPECT_EQ(demo.server.posts(), 0);
    EXPECT_TRUE(demo.changesSinceFilled().empty());
    EXPECT_EQ(shownNames(cache), QStringList({"Ann", "Bob", "Cy", "me"}));
}

// A new card's addition whose request or answer is lost on the way, the card kept or removed
// (before the loss is known or after), through a restart or not: the server makes the card at
// most once, holds what the client shows, and the next download shows the same.
TEST_F(AddressBookCache, AnAdditionWhoseAnswerIsLostMakesTheCardOnce)
{
    using Loss = kalo_test::KaloDemoAddressBookServer::Loss;
    // OnItsWay removes the card before the loss can be known, AfterTheLoss once the cache has
    // stopped sending.
    enum class Removed { No, OnItsWay, AfterTheLoss };
    struct Case {
        char const* what;
        // With Answer the server has made the card and the cache doesn't know it. With Request the
        // server never saw it. To the cache both look alike, and only a download tells them apart.
        Loss loss;
        Removed removed;
        bool restart;
        // After a lost answer the card is on the server with its ID alone, so the names follow as
        // an edit of card-5. After a lost request the whole card goes in one addition, "add Dee".
        // A removed card is deleted only if the server had made it.
        std::vector<std::string> changes;  // the first addition goes with the ID alone, the names after
    } const cases[] = {
        {"the answer lost", Loss::Answer, Removed::No, false, {"add ", "edit card-5"}},
        {"the answer lost, then a restart", Loss::Answer, Removed::No, true, {"add ", "edit card-5"}},
        {"the request lost: sent again", Loss::Request, Removed::No, false, {"add Dee"}},
        {"the answer lost, the card removed", Loss::Answer, Removed::OnItsWay, false, {"add ", "delete card-5"}},
        {"the answer lost, the card removed, then a restart", Loss::Answer, Removed::OnItsWay, true, {"add ", "delete card-5"}},
        {"the answer lost, the card removed after", Loss::Answer, Removed::AfterTheLoss, false, {"add ", "delete card-5"}},
        {"the request lost, the card removed", Loss::Request, Removed::OnItsWay, false, {}},
        {"the request lost, the card removed after", Loss::Request, Removed::AfterTheLoss, false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        appframe::test::ManualClock clock;
        DemoBook demo;
        ASSERT_TRUE(demo.server.accept());
        useServer(demo.server.host());
        auto cards = std::make_unique<PrlAddressBookCache>();
        configure(*cards);
        ASSERT_TRUE(downloadInto(*cards, demo.book.book()));
        // Set after the first download and before the card is made, so the loss hits the addition.
        demo.server.loseNextPost(c.loss);
        ab::PersonPtr const dee = makeCard(*cards, "dee", "Dee", "");
        if (c.removed == Removed::OnItsWay)
            cards->submitRemoveForPerson(dee);
        ASSERT_TRUE(pumpUntil([&] { return !cards->isSendingChanges(); }));
        if (c.removed == Removed::AfterTheLoss)
            cards->submitRemoveForPerson(dee);
        if (c.restart) {
            cards = std::make_unique<PrlAddressBookCache>();
            configure(*cards);
            ASSERT_TRUE(cards->loadFromCache());
            // Sending the addition again at once could make the card twice. It has to wait until a
            // download shows whether the server has it.
            EXPECT_FALSE(cards->isSendingChanges()) << "nothing goes at the start before a download";
        }
        // The request belongs to the cache object, so it is set after the restart may have
        // replaced that object.
        cards->setDownloadRequest([&] { downloadInto(*cards, demo.book.book()); });
        // Ends the wait after the loss; the retry asks for the download that settles whether the
        // card was made.
        clock.advance(PrlAddressBookCache::firstRetry);
        ASSERT_TRUE(pumpUntil([&] { return !cards->hasUnconfirmedChanges(); }));
        EXPECT_EQ(demo.changesSinceFilled(), c.changes);
        QStringList const expected = c.removed != Removed::No ? QStringList({"Ann", "Bob", "Cy", "me"}) : QStringList({"Ann", "Bob", "Cy", "Dee", "me"});
        EXPECT_EQ(shownNames(*cards), expected);
        // The result isn't checked, since a text the cache has already taken is refused. What
        // matters is that the cards stay as they are.
        downloadInto(*cards, demo.book.book());
        EXPECT_EQ(shownNames(*cards), expected) << "after the next download";
        EXPECT_FALSE(cards->hasUnconfirmedChanges());
    }
}

// A new card's addition whose answer is lost, and whose card is changed on the server's web page
// before the next download: the card is found by the uid the addition gave it and made once. A
// server that drops the uid is matched by the fields, as long as they are as they went.
TEST_F(AddressBookCache, ALostAdditionsCardIsFoundByItsUIDWhateverChangedOnTheServer)
{
    using Loss = kalo_test::KaloDemoAddressBookServer::Loss;
    struct Case {
        char const* what;
        bool serverKeepsUID;
        char const* webEdit;  // what the web page changes on the card made, if anything
        // In the first case one of the two edits of card-5 is the web page's own; the other is the
        // cache sending the names.
        std::vector<std::string> changes;
    } const cases[] = {
        {"the card changed on the web page", true, R"(nickname="Web")", {"add ", "edit card-5", "edit card-5"}},
        {"a server that drops the uid", false, nullptr, {"add ", "edit card-5"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        appframe::test::ManualClock clock;
        DemoBook demo;
        ASSERT_TRUE(demo.server.accept());
        useServer(demo.server.host());
        auto const download = [&] {
            std::string const book = demo.book.book();
            // Strips each uid attribute from the text, so the cache has only the fields left to
            // recognise the card by. The blank before uid keeps longer attribute names that end in
            // the same letters out of the match.
            return c.serverKeepsUID ? book : std::regex_replace(book, std::regex(R"( uid="[^"]*")"), "");
        };
        PrlAddressBookCache cards;
        configure(cards);
        ASSERT_TRUE(downloadInto(cards, download()));
        demo.server.loseNextPost(Loss::Answer);
        makeCard(cards, "dee", "Dee", "");
        ASSERT_TRUE(pumpUntil([&] { return !cards.isSendingChanges(); }));
        // Changes the card after the server has made it and before the cache has heard of it, so
        // its fields are no longer the ones that were sent and only the uid still matches.
        if (c.webEdit)
            demo.book.change(std::string(R"(<addressbook><contact edit="1" id="card-5" orvane-id="dee" )") + c.webEdit + "/></addressbook>");
        cards.setDownloadRequest([&] { downloadInto(cards, download()); });
        clock.advance(PrlAddressBookCache::firstRetry);
        ASSERT_TRUE(pumpUntil([&] { return !cards.hasUnconfirmedChanges(); }));
        EXPECT_EQ(demo.changesSinceFilled(), c.changes) << "made once";
        downloadInto(cards, download());
        EXPECT_EQ(shownNames(cards), QStringList({"Ann", "Bob", "Cy", "Dee", "me"}));
        EXPECT_FALSE(cards.hasUnconfirmedChanges());
    }
}

// A change the server refuses is announced with its reason and shown, and the card is read again
// as the server has it.
TEST_F(AddressBookCache, ARefusedChangeIsShownWithTheServersReasonAndTheCardReadsAsTheServerHasIt)
{
    kalo_test::KaloDemoAddressBook book;
    fillDemoBook(book);
    kalo_test::KaloDemoAddressBookServer server(book);
    ASSERT_TRUE(server.accept());
    useServer(server.host());
    int downloads = 0;
    // The request for a download is only counted. The test does the download itself further down,
    // so it can look at the state in between.
    cache.setDownloadRequest([&] { ++downloads; });
    ASSERT_TRUE(downloadInto(cache, book.book()));
    // The cache still has card-3 when the server has already lost it, so the edit below must be
    // refused.
    book.change(R"(<addressbook><contact delete="1" id="card-3"/></addressbook>)");  // on the web page
    QStringList reasons;
    appframe::NotificationCenter::defaultCenter().addObserver(this, kABC_AddressBookChangeRefused, {}, [&](appframe::Notification const& n) {
        reasons << n.userInfo.value("name").toString() + ": " + n.userInfo.value("reason").toString();
    });
    PrlAddressBookController controller([this] { return &cache; }, model.prefs);
    ab::PersonPtr const cy = cache.userWithABUID("card-3");
    setLastName(*cy, "Young");
    cache.submitEditForPerson(cy);
    // A refusal is an answer: the change is given up and not kept for a retry, as it would be when
    // the server is away.
    ASSERT_TRUE(pumpUntil([&] { return !cache.hasUnconfirmedChanges(); }));
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(reasons, QStringList{"Cy Young: There is no card card-3 in the address book."});
    // One refused change asks for the book once, to get the card back as the server has it.
    EXPECT_EQ(downloads, 1);
    PrlAlert* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* const alert = qobject_cast<PrlAlert*>(widget); alert && alert->isVisible())
            shown = alert;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->informativeText(), "There is no card card-3 in the address book.");
    shown->close();
    ASSERT_TRUE(downloadInto(cache, book.book())) << "the download asked for";
    // The server has no card-3, so the edited card has to leave the cache too.
    EXPECT_FALSE(cache.userWithABUID("card-3"));
    EXPECT_EQ(shownNames(cache), QStringList({"Ann", "Bob", "me"}));
}

// However many new cards wait for the server, a download writes the cache file once.
TEST_F(AddressBookCache, ADownloadWritesTheCacheFileOnceWhateverWaitsForTheServer)
{
    peer_test::RefusingPort away;
    useServer("127.0.0.1:" + std::to_string(away.port()));
    std::vector<ab::PersonPtr> cards;
    for (int i = 0; i < 1000; ++i) {
        ab::PersonPtr const card = ab::Person::initSolitary();
        setFirstName(*card, QString("New %1").arg(i));
        cards.push_back(card);
    }
    // The cards were never submitted as new. The edit enters them all the same, as the count at
    // the end shows: 1000 of them and c1.
    cache.submitEditForPeople(cards);
    ASSERT_TRUE(pumpUntil([&] { return !cache.isSendingChanges(); }));
    PrlContentCache::finishWrites();  // each addition's fields, written as it went
    // The watch starts only when the earlier writes are done, so it sees those of the download
    // alone. Without blocking, the read below ends the loop once no event is left.
    int const watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(PrlContentCache::pathForCacheFiles()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    ASSERT_TRUE(download(book("<contact id=\"c1\" orvane-id=\"me\"/>")));
    PrlContentCache::finishWrites();
    int writes = 0;
    // The buffer is read as inotify_event structures and needs their alignment.
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t size; (size = ::read(watch, events, sizeof events)) > 0;)
        for (char const* at = events; at < events + size;) {
            // One read can return several events of different lengths, each a fixed part followed
            // by len bytes of name, so the next one starts after both.
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            // Counts a write when a file is moved to the cache file's name, which is how a
            // finished file takes the old one's place. len is tested first because an event
            // without a name has nothing to compare.
            writes += event->len && (event->mask & IN_MOVED_TO) && QString::fromUtf8(event->name) == "addressbook.me.cache";
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(cache.sortedPeople().size(), 1001u);
}

// A card is its friend's whatever the case of the ID it carries, for each kind of ID: the friend
// as the registry makes it takes its name and mobile user, and has no other card to make.
TEST_F(AddressBookCache, ACardIsItsFriendsWhateverTheCaseOfItsID)
{
    struct Case {
        char const* attribute;
        char const* id;
        // The ID as the registry is asked for it. The cases change the case on either side, the
        // card's and the friend's.
        char const* registered;
        int cloudType;
    } const cases[] = {
        {"orvane-id", "echo", "echo", 0}, {"orvane-id", "Echo", "echo", 0}, {"orvane-id", "ECHO", "echo", 0},
        {"orvane-id", "echo", "ECHO", 0}, {"msnid", "Echo@Live.com", "echo@live.com", 2}, {"msnid", "echo@live.com", "ECHO@LIVE.COM", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.id + " for " + c.registered);
        // Each round replaces c1, so the friend has to take his name and number anew from the card
        // in its current spelling.
        ASSERT_TRUE(import(book(QString("<contact id=\"c1\" %1=\"%2\" first-name=\"Echo\" last-name=\"Tester\" mobile=\"+1 415 555 0100\"/>")
                                    .arg(c.attribute, c.id))));
        PrlUserPtr const user = model.registry.userWithIdentity(PrlIdentity::identityWithUserID(c.registered, c.cloudType));
        ASSERT_TRUE(user);
        EXPECT_EQ(cache.userWithPrlUser(*user), cache.userWithABUID("c1"));
        EXPECT_EQ(user->prettyName(), "Echo Tester");
        ASSERT_TRUE(user->mobileUser());
        EXPECT_TRUE(user->mobileUser()->isSMS());
        PrlAddressBookController controller([this] { return &cache; }, model.prefs);
        // Adding a friend who has no card would make one. If the lookup missed because of the
        // case, the count below would be 2.
        controller.addNewBuddyWithUser(user);
        EXPECT_EQ(cache.sortedPeople().size(), 1u) << "no second card";
    }
}

TEST_F(AddressBookCache, TheOwnCardUnderAnotherCaseMakesNoSecondOwnCard)
{
    peer_test::RefusingPort away;
    useServer("127.0.0.1:" + std::to_string(away.port()));
    // The account's ID is "me". If "ME" were not seen as the same, an own card would be added and
    // wait for the server, which the last two checks would show.
    ASSERT_TRUE(download(book("<contact id=\"c1\" orvane-id=\"ME\"/>")));
    // A second, different text, because the same one would not be imported and the search for the
    // own card would not run again.
    ASSERT_TRUE(download(book("<contact id=\"c1\" orvane-id=\"ME\"/><contact id=\"c2\" orvane-id=\"pal\"/>")));
    EXPECT_EQ(cache.sortedPeople().size(), 2u);
    EXPECT_FALSE(cache.hasUnconfirmedChanges());
}

// After every removal and change of ID the friends' names, cards and mobile users are worked out
// again from the cards that remain.
TEST_F(AddressBookCache, AfterEveryChangeTheFriendsTakeTheCardsThatRemain)
{
    // No change can be confirmed by a server, so what the friends show comes from the local cards
    // alone.
    peer_test::RefusingPort away;
    useServer("127.0.0.1:" + std::to_string(away.port()));
    ASSERT_TRUE(import(book("<contact id=\"c1\" orvane-id=\"echo\" first-name=\"Echo\" last-name=\"Tester\" mobile=\"+14155550100\"/>"
                            "<contact id=\"c2\" orvane-id=\"Echo\" first-name=\"Second\" mobile=\"+14155550111\"/>")));
    PrlUserPtr const echo = model.registry.userWithIdentity(PrlIdentity::identityWithUserID("echo", 0));
    PrlUserPtr const wanderer = model.registry.userWithIdentity(PrlIdentity::identityWithUserID("wanderer", 0));
    // Sums up in one line what the friend has taken from the cards: name, card and mobile number,
    // each with a word of its own when it is missing.
    auto const state = [&](PrlUserPtr const& user) {
        ab::PersonPtr const card = cache.userWithPrlUser(*user);
        return user->prettyName() + " / " + (card ? card->text(kOrvaneABUIDProperty) : "no card") + " / " +
               (user->mobileUser() ? user->mobileUser()->userID() : "no mobile");
    };
    EXPECT_EQ(state(echo), "Second / c2 / +14155550111") << "the card entered last";
    // With c2 gone the other card with the same ID takes over, and both name and number must
    // change with it.
    cache.submitRemoveForPerson(cache.userWithABUID("c2"));
    EXPECT_EQ(state(echo), "Echo Tester / c1 / +14155550100") << "one of two cards removed";
    ab::PersonPtr const card = cache.userWithABUID("c1");
    ab::MultiValue ids;
    // The card moves to another friend, whose ID is written here in another case than the
    // registry's.
    ids.setPrimaryIdentifier(ids.add(QString("Wanderer"), kABOtherLabel));
    card->setValue(kABOrvaneInstantProperty, ids);
    cache.submitEditForPerson(card);
    // echo has no card left, so he falls back to his ID as name and loses the mobile user, while
    // wanderer takes all three from the same card.
    EXPECT_EQ(state(echo), "echo / no card / no mobile") << "its ID changed";
    EXPECT_EQ(state(wanderer), "Echo Tester / c1 / +14155550100");
    cache.submitRemoveForPerson(card);
    EXPECT_EQ(state(wanderer), "wanderer / no card / no mobile") << "removed";
}
