/*
 * Checks the address book from single records up to files on disk: values held by a Person, their
 * writing and reading as vCard text, searches over them, and a PersonStore that keeps them in a
 * folder of .vcf files. Record and vCard tests work in memory, mostly as tables of cases whose
 * text names the failing row. Store tests put files in a scratch folder, let a store read them
 * when it is constructed, change records, save, and then open a second store to see what really
 * reached the disk. The fixture collects posted notifications in a vector, which tests clear
 * before the step they look at. Property registrations last for the whole process, so tests share
 * them.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>

#include "platform/addressbook/PersonStore.h"
#include "platform/addressbook/VCard.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"

using namespace platform::addressbook;

namespace {

// Both names are unknown to propertyType until registerCustom has run. A test that sets them has
// to call it first, since setValue refuses an unregistered property.
QString const customText = QStringLiteral("com.example.test.text");
QString const customDates = QStringLiteral("com.example.test.dates");

void registerCustom()
{
    // Several tests call this in one process. Repeating it is harmless because a registered name
    // keeps its type and later registrations of it add nothing, so the result is not looked at
    // here.
    addPropertiesAndTypes({{customText, PropertyType::String}, {customDates, PropertyType::MultiDate}});
}

// Builds a multi value from pairs of value and label. The primary is given as a position in the
// list, and the default of -1 leaves the value without one.
MultiValue multi(std::vector<std::pair<QVariant, QString>> const& entries, int primary = -1)
{
    MultiValue value;
    for (auto const& [v, l] : entries)
        value.add(v, l);
    // Identifiers exist only once the entries have been added, so the position is turned into an
    // identifier after the loop. With primary 1, the identifier of the second pair becomes the
    // primary.
    if (primary >= 0)
        value.setPrimaryIdentifier(value.identifierAt(primary));
    return value;
}

// Gives null unless the written text reads back as exactly one card, so callers assert on the
// pointer before they use it.
PersonPtr roundTrip(Person const& person)
{
    std::vector<PersonPtr> const read = vcard::read(vcard::write(person));
    return read.size() == 1 ? read.front() : nullptr;
}

} // namespace

TEST(PersonRecord, MultiValuesKeepLabelsIdentifiersAndPrimariesAcrossCopies)
{
    PersonPtr person = Person::initSolitary();
    EXPECT_EQ(person->store(), nullptr);
    // The second entry is the primary, so that an index of 1 cannot be mistaken for a default of
    // the first entry.
    MultiValue emails = multi({{QStringLiteral("a@x.org"), label::work}, {QStringLiteral("b@x.org"), label::home}}, 1);
    ASSERT_TRUE(person->setValue(property::email, emails));

    MultiValue copy = person->multiValue(property::email);
    QString const secondId = copy.identifierAt(1);
    EXPECT_EQ(copy.primaryIndex(), 1);
    EXPECT_EQ(copy.indexForIdentifier(secondId), 1);
    copy.removeAt(0);
    EXPECT_EQ(copy.indexForIdentifier(secondId), 0) << "identifiers stay with their entries";
    EXPECT_EQ(person->multiValue(property::email).count(), 2) << "a copy is independent of the record";
    EXPECT_FALSE(copy.setPrimaryIdentifier(QStringLiteral("no such id")));
}

TEST(PersonRecord, UniqueIdsAreUpperCaseRandomUuidsAndEntryIdentifiersDiffer)
{
    // Sets drop duplicates, so a size of 200 after 200 insertions shows that no two identifiers
    // were the same.
    QSet<QString> ids;
    QSet<QString> entries;
    MultiValue values;
    for (int i = 0; i < 200; ++i) {
        QString const id = Person::newUniqueId();
        QUuid const uuid = QUuid::fromString(id);
        ASSERT_FALSE(uuid.isNull()) << id.toStdString();
        // Parsing the text and printing it again without braces in upper case must give the same
        // text. This pins the exact spelling, which a successful parse alone would not, because
        // QUuid also accepts other forms.
        EXPECT_EQ(id, uuid.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(uuid.version(), QUuid::Random);
        EXPECT_EQ(uuid.variant(), QUuid::DCE);
        ids.insert(id);
        entries.insert(values.add(QString::number(i), label::other));
    }
    EXPECT_EQ(ids.size(), 200);
    EXPECT_EQ(entries.size(), 200);
    for (QString const& entry : entries)
        EXPECT_GE(values.indexForIdentifier(entry), 0);
}

// A removed entry's identifier is never given to a later entry of the same multi value or of its
// copies: a primary that was removed stays gone, and an identifier that is held is not taken.
TEST(PersonRecord, NewEntryIdentifiersAreNeverOnesTheMultiValueHeld)
{
    // The entry that is the primary is the one removed below, so a later entry that reused its
    // identifier would silently become the primary.
    MultiValue phones = multi({{QStringLiteral("1"), label::home}, {QStringLiteral("2"), label::work}}, 1);
    QString const removed = phones.identifierAt(1);
    ASSERT_TRUE(phones.removeAt(1));
    // Copied after the removal: the copy never held the removed entry itself, so it has to take
    // over the knowledge of which identifiers are used up.
    MultiValue copy = phones;
    for (MultiValue* values : {&phones, &copy}) {
        QString const added = values->add(QStringLiteral("3"), label::mobile);
        EXPECT_NE(added, removed);
        EXPECT_EQ(values->primaryIndex(), -1) << "the removed primary does not come back";
    }
    QString const held = phones.identifierAt(0);
    // An identifier passed to add is a wish. It is granted when the multi value has not held it,
    // as for the empty one below, and replaced by another when it is already held.
    EXPECT_NE(phones.add(QStringLiteral("4"), label::other, held), held);
    MultiValue given;  // as a card read back gets its entries: under the identifiers it names
    given.add(QStringLiteral("a"), label::other, held);
    EXPECT_EQ(given.indexForIdentifier(held), 0);
    ASSERT_TRUE(given.setPrimaryIdentifier(held));
    ASSERT_TRUE(given.removeAt(0));
    // An identifier that came from outside counts as used just like a generated one, even after
    // its entry is gone.
    EXPECT_NE(given.add(QStringLiteral("b"), label::other), held) << "nor one it was given";
    EXPECT_EQ(given.primaryIndex(), -1);
}

// Values are found by their names' text, set in any order, among names of the same length; the
// property list is in name order, and records set in different orders hold the same values.
TEST(PersonRecord, ValuesAreFoundByNameWhateverTheOrderTheyWereSetIn)
{
    registerCustom();
    // Seven single texts; with the emails added below, each record ends up with eight properties,
    // the size expected further down.
    std::vector<std::pair<QString, QString>> const texts = {
        {property::note, "n"}, {property::lastName, "L"}, {customText, "c"}, {property::firstName, "F"},
        {property::nickname, "k"}, {property::jobTitle, "j"}, {property::homePage, "h"}};
    PersonPtr forwards = Person::initSolitary();
    PersonPtr backwards = Person::initSolitary();
    for (auto const& [name, text] : texts)
        ASSERT_TRUE(forwards->setValue(name, text));
    // Going through UTF-8 gives each name a buffer of its own, so a look-up that compared the
    // addresses of the strings and not their text would fail here.
    for (auto at = texts.rbegin(); at != texts.rend(); ++at)
        ASSERT_TRUE(backwards->setValue(QString::fromUtf8(at->first.toUtf8()), at->second));  // copies of the names
    MultiValue const emails = multi({{QStringLiteral("a@x.org"), label::work}});
    ASSERT_TRUE(forwards->setValue(property::email, emails));
    ASSERT_TRUE(backwards->setValue(property::email, emails));

    for (PersonPtr const& person : {forwards, backwards}) {
        for (auto const& [name, text] : texts)
            EXPECT_EQ(person->text(QString::fromUtf8(name.toUtf8())), text) << name.toStdString();
        EXPECT_EQ(person->multiValue(property::email).count(), 1);
        EXPECT_FALSE(person->hasValue(property::phone)) << "a name as long as one held";
        EXPECT_FALSE(person->hasValue(property::urls)) << "a name as long as one held";
        // The list is compared with a sorted copy of itself, so the check holds whatever the
        // names' texts are.
        QStringList sorted = person->properties();
        sorted.sort();
        EXPECT_EQ(person->properties(), sorted);
        EXPECT_EQ(person->properties().size(), qsizetype(texts.size() + 1));
    }
    EXPECT_TRUE(forwards->sameValues(*backwards));
    // The steps from here change one record and compare after each: a missing name, then an equal
    // set of names with one differing value, then the first state again. Comparing names alone
    // would pass the second step wrongly.
    backwards->removeValue(property::lastName);
    EXPECT_FALSE(backwards->hasValue(property::lastName));
    EXPECT_EQ(backwards->text(property::note), "n");
    EXPECT_FALSE(forwards->sameValues(*backwards));
    ASSERT_TRUE(backwards->setValue(property::lastName, QStringLiteral("other")));
    EXPECT_FALSE(forwards->sameValues(*backwards)) << "the same names, one value not the same";
    ASSERT_TRUE(backwards->setValue(property::lastName, QStringLiteral("L")));
    EXPECT_TRUE(forwards->sameValues(*backwards));
}

TEST(PersonRecord, TypesAreEnforced)
{
    registerCustom();
    PersonPtr person = Person::initSolitary();
    // The calls are kept as functions and run in the loop, so each result is reported with its own
    // description. All rows work on the same person.
    struct Case {
        char const* what;
        std::function<bool()> set;
        bool accepted;
    } const cases[] = {
        {"text into a string", [&] { return person->setValue(property::firstName, QStringLiteral("Ann")); }, true},
        {"date into a string", [&] { return person->setValue(property::firstName, QDate(2000, 1, 1)); }, false},
        {"text into a date", [&] { return person->setValue(property::birthday, QStringLiteral("x")); }, false},
        {"invalid date", [&] { return person->setValue(property::birthday, QDate()); }, false},
        {"multi into a single", [&] { return person->setValue(property::note, MultiValue()); }, false},
        {"single into a multi", [&] { return person->setValue(property::email, QStringLiteral("a")); }, false},
        {"dates into multi-date", [&] { return person->setValue(customDates, multi({{QDate(2001, 2, 3), label::other}})); }, true},
        {"text into multi-date", [&] { return person->setValue(customDates, multi({{QStringLiteral("x"), label::other}})); }, false},
        {"text into an address", [&] { return person->setValue(property::address, multi({{QStringLiteral("x"), label::home}})); }, false},
        {"unregistered property", [&] { return person->setValue(QStringLiteral("never.registered"), QStringLiteral("x")); }, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.set(), c.accepted) << c.what;
    EXPECT_EQ(propertyType(customText), PropertyType::String);
    // The result is 0 because nothing was added. The type is read again afterwards, since a
    // refused registration must also leave the old type in place.
    EXPECT_EQ(addPropertiesAndTypes({{customText, PropertyType::Date}}), 0) << "a registered name keeps its type";
    EXPECT_EQ(propertyType(customText), PropertyType::String);
}

// The type of a name follows its text, also when the text changes in place or is registered late.
TEST(PersonRecord, PropertyTypesFollowTheNamesText)
{
    // fromUtf8 makes a string that owns its buffer and shares it with nobody. That is needed for
    // the write below to happen in place; a string literal would be copied to a new address on the
    // first call of data().
    QString name = QString::fromUtf8("First");
    ASSERT_EQ(propertyType(name), PropertyType::String);
    QChar const* const address = name.constData();
    // First and Email both have five characters, so the text changes while length and address stay
    // the same. A type remembered by the string's address would still answer String.
    std::copy_n(u"Email", 5, name.data());
    ASSERT_EQ(name.constData(), address) << "the same text, changed where it is";
    EXPECT_EQ(propertyType(name), PropertyType::MultiString);

    // No other test may register this name, as the first look-up has to find it unknown.
    QString const late = QString::fromUtf8("com.example.test.late");
    EXPECT_EQ(propertyType(late), PropertyType::Invalid);
    addPropertiesAndTypes({{late, PropertyType::Date}});
    // The earlier look-up answered Invalid. That answer must not be remembered past the
    // registration.
    EXPECT_EQ(propertyType(late), PropertyType::Date);
}

TEST(VCard, RoundTrips)
{
    registerCustom();
    // The street holds a semicolon, which also separates the parts of an address in a card, so it
    // survives only if it is escaped on writing and unescaped on reading.
    QVariantMap const home = {{addressKey::street, QStringLiteral("1 Main St; Apt 2")},
                              {addressKey::city, QStringLiteral("Köln")},
                              {addressKey::country, QStringLiteral("DE")}};
    struct Case {
        char const* what;
        // Each row fills a fresh record. The results of setValue are not checked in the rows, so a
        // value that is refused would be missing on both sides and the row would still pass.
        std::function<void(Person&)> fill;
    } const cases[] = {
        {"names with separators", [](Person& p) {
             // Comma, double quote, semicolon and backslash all have a meaning in vCard text, and
             // the names here carry each of them.
             p.setValue(property::firstName, QStringLiteral("Ann, \"Jr\""));
             p.setValue(property::lastName, QStringLiteral("Lee;Smith\\"));
             p.setValue(property::middleName, QStringLiteral("Zoë"));
             p.setValue(property::nickname, QStringLiteral("al"));
         }},
        {"multi-line note and long folded text", [](Person& p) {
             // The 200 characters take two octets each in UTF-8, so this part alone is 400 octets
             // and has to be folded several times. The line break inside the note must come back
             // as a line break and not as a fold.
             p.setValue(property::note, QStringLiteral("line one\nline two ") + QString(200, QChar(0x00E9)));
         }},
        {"emails with labels and primary", [](Person& p) {
             // One label is free text, which has to come back word for word, and the primary is
             // the middle entry, so its position has to survive as well.
             p.setValue(property::email, multi({{QStringLiteral("w@x.org"), label::work},
                                                {QStringLiteral("h@x.org"), label::home},
                                                {QStringLiteral("o@x.org"), QStringLiteral("my own label")}}, 1));
         }},
        {"phones of every label", [](Person& p) {
             p.setValue(property::phone, multi({{QStringLiteral("+1 555"), label::mobile}, {QStringLiteral("2"), label::pager},
                                                {QStringLiteral("3"), label::homeFax}, {QStringLiteral("4"), label::other},
                                                {QStringLiteral("5"), QStringLiteral("com.example.phone")}}, 0));
         }},
        {"addresses", [&](Person& p) {
             p.setValue(property::address, multi({{home, label::home}, {QVariantMap{{addressKey::zip, QStringLiteral("123")}}, label::work}}, 0));
         }},
        {"dates", [](Person& p) {
             p.setValue(property::birthday, QDate(1976, 7, 4));
             p.setValue(property::otherDates, multi({{QDate(2001, 2, 3), label::anniversary}}, 0));
         }},
        {"instant messaging ids", [](Person& p) {
             // The instant messaging properties differ in service, label and in whether there is a
             // primary. Each has to come back under its own property and not under that of another
             // service.
             p.setValue(property::orvaneInstant, multi({{QStringLiteral("ann"), label::other}}, 0));
             p.setValue(property::msnInstant, multi({{QStringLiteral("ann@live.com"), label::other}}, 0));
             p.setValue(property::aimInstant, multi({{QStringLiteral("annaim"), label::other}}));
             p.setValue(property::jabberInstant, multi({{QStringLiteral("ann@j.org"), label::home}}));
         }},
        {"custom properties", [](Person& p) {
             // The text contains a colon, which separates a line's name from its value, and ends
             // in a semicolon. Only the first unquoted colon of the written line may count as the
             // separator.
             p.setValue(customText, QStringLiteral("value: with colon;"));
             p.setValue(customDates, multi({{QDate(1999, 12, 31), QStringLiteral("end")}}, 0));
         }},
        {"a picture", [](Person& p) { p.setImageData(QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(3000, '\x01')); }},
        {"urls and organisation", [](Person& p) {
             p.setValue(property::urls, multi({{QStringLiteral("https://a.org/x,y"), label::homePage}}, 0));
             p.setValue(property::organization, QStringLiteral("Acme"));
             p.setValue(property::jobTitle, QStringLiteral("Boss"));
         }},
    };
    for (Case const& c : cases) {
        PersonPtr person = Person::initSolitary();
        c.fill(*person);
        PersonPtr const back = roundTrip(*person);
        ASSERT_TRUE(back) << c.what;
        // The unique ID is checked by itself and not left to sameValues, which compares what the
        // record holds under its properties.
        EXPECT_EQ(back->uniqueId(), person->uniqueId()) << c.what;
        // The card's text is part of the failure message, so a failing row shows what was written.
        EXPECT_TRUE(back->sameValues(*person)) << c.what << "\n" << vcard::write(*person).toStdString();
    }
}

TEST(VCard, WritesFoldedVersionFourLines)
{
    PersonPtr person = Person::initSolitary();
    // The character takes three octets in UTF-8, so the note is 900 octets. Since 75 is the limit
    // per line, folding has to count octets and not characters.
    person->setValue(property::note, QString(300, QChar(0x4E2D)));
    QByteArray const text = vcard::write(*person);
    EXPECT_TRUE(text.contains("VERSION:4.0\r\n"));
    for (QByteArray const& line : text.split('\n'))
        EXPECT_LE(line.size(), 76) << "75 octets and the carriage return";
    EXPECT_TRUE(QString::fromUtf8(text).isValidUtf16());
}

TEST(VCard, ReadsVersionThree)
{
    // An older style of card: a group prefix before EMAIL, the preference given as a type in lower
    // case, types in mixed lists, and a date with dashes. The fold in NOTE takes away the line
    // break and one space; the second space belongs to the text, which gives "folded text".
    QByteArray const text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                            "item1.EMAIL;TYPE=INTERNET,HOME,pref:ann@x.org\r\nEMAIL;type=WORK:w@x.org\r\n"
                            "TEL;TYPE=CELL:+1 555\r\nBDAY:1976-07-04\r\nX-MSN;TYPE=pref:ann@live.com\r\n"
                            "ADR;TYPE=HOME:;;Main St;Town;;12345;US\r\nNOTE:folded\r\n  text\r\nEND:VCARD\r\n";
    std::vector<PersonPtr> const read = vcard::read(text);
    ASSERT_EQ(read.size(), 1u);
    Person const& p = *read.front();
    EXPECT_EQ(p.uniqueId(), QStringLiteral("abc-1"));
    EXPECT_EQ(p.text(property::firstName), QStringLiteral("Ann"));
    EXPECT_EQ(p.text(property::note), QStringLiteral("folded text"));
    MultiValue const emails = p.multiValue(property::email);
    ASSERT_EQ(emails.count(), 2);
    // Of the types INTERNET, HOME and pref, only HOME gives the label, while pref makes the entry
    // the primary.
    EXPECT_EQ(emails.labelAt(0), label::home);
    EXPECT_EQ(emails.primaryIndex(), 0);
    EXPECT_EQ(p.multiValue(property::phone).labelAt(0), label::mobile);
    EXPECT_EQ(p.value(property::birthday).toDate(), QDate(1976, 7, 4));
    EXPECT_EQ(p.multiValue(property::msnInstant).valueAt(0).toString(), QStringLiteral("ann@live.com"));
    // The parts of ADR are told apart by position. The first two and the fifth are empty here, and
    // 12345 is the sixth, so empty parts must be counted and not skipped.
    EXPECT_EQ(p.multiValue(property::address).valueAt(0).toMap().value(addressKey::zip).toString(), QStringLiteral("12345"));
}

TEST(VCard, PicturesAreReadOnlyWhenGivenInline)
{
    QByteArray const gif = "GIF89a picture";
    // Base64 is decoded in groups of four characters. A fold after the sixth lies inside the
    // second group, so lines have to be joined before decoding.
    QByteArray const folded = gif.toBase64().insert(6, "\r\n ");
    struct Case {
        char const* what;
        QByteArray line;
        // Empty where no picture may result. A picture that cannot be taken does not spoil the
        // card: the loop expects the card and its first name in every row.
        QByteArray expected;
    } const cases[] = {
        {"data URI", "PHOTO:data:image/gif;base64," + gif.toBase64(), gif},
        {"version three, folded", "PHOTO;ENCODING=b;TYPE=GIF:" + folded, gif},
        {"an address is not fetched", "PHOTO:https://example.org/me.gif", {}},
        {"a data URI without base64", "PHOTO:data:image/gif,GIF89a", {}},
        {"not base64", "PHOTO;ENCODING=b:!!not base64!!", {}},
    };
    for (Case const& c : cases) {
        std::vector<PersonPtr> const read =
            vcard::read("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:p\r\nN:;Pic;;;\r\n" + c.line + "\r\nEND:VCARD\r\n");
        ASSERT_EQ(read.size(), 1u) << c.what;
        EXPECT_EQ(read.front()->imageData(), c.expected) << c.what;
        EXPECT_EQ(read.front()->text(property::firstName), QStringLiteral("Pic")) << c.what;
    }
}

TEST(VCard, MalformedCardsAreSkippedAndTheOthersKept)
{
    QByteArray const good = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:good\r\nN:;Good;;;\r\nEND:VCARD\r\n";
    // Each row is a card that has to be refused as a whole. In the last one a fold separates the
    // two octets of one UTF-8 character; the card is refused even though joining the lines would
    // make the character whole.
    struct Case {
        char const* what;
        QByteArray card;
    } const cases[] = {
        {"truncated", "BEGIN:VCARD\r\nVERSION:4.0\r\nN:;Cut;;;\r\n"},
        {"unknown version", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:;Old;;;\r\nEND:VCARD\r\n"},
        {"no version", "BEGIN:VCARD\r\nN:;None;;;\r\nEND:VCARD\r\n"},
        {"not UTF-8", "BEGIN:VCARD\r\nVERSION:4.0\r\nN:;\xff\xfe;;;\r\nEND:VCARD\r\n"},
        {"line without colon", "BEGIN:VCARD\r\nVERSION:4.0\r\nthis is no content line\r\nEND:VCARD\r\n"},
        {"folded inside a character", "BEGIN:VCARD\r\nVERSION:4.0\r\nN:;Jos\xc3\r\n \xa9;;;\r\nEND:VCARD\r\n"},
    };
    for (Case const& c : cases) {
        // The bad card stands once before and once after the good one. In front, the truncated
        // card has to end at the next BEGIN and not swallow the good card; behind, it ends with
        // the text.
        for (QByteArray const& text : {c.card + good, good + c.card}) {
            QStringList errors;
            std::vector<PersonPtr> const read = vcard::read(text, &errors);
            ASSERT_EQ(read.size(), 1u) << c.what;
            EXPECT_EQ(read.front()->uniqueId(), QStringLiteral("good")) << c.what;
            // One bad card gives exactly one message, however many of its lines are wrong.
            ASSERT_EQ(errors.size(), 1) << c.what;
            // Messages must not quote the card, since it holds personal data. The names Cut and
            // Old stand in two of the bad cards and would show up if they did.
            EXPECT_FALSE(errors.front().contains(QStringLiteral("Cut")) || errors.front().contains(QStringLiteral("Old")));
        }
    }
}

// Texts as large as a card file is read, in the shapes that cost the reader most: one card of an
// entry on every line, each of which joins all those before it.
TEST(VCard, ACardOfAnEntryOnEveryLineIsReadWhole)
{
    struct Case {
        char const* what;
        char const* line;  // the line, with %1 for the entry's number
        // A reference to one of the library's property names, which outlive the table.
        QString const& property;
        QString value;     // the value of entry 1
    } const cases[] = {
        {"EMAIL", "EMAIL;TYPE=work:u%1@h", property::email, QStringLiteral("u1@h")},
        {"TEL", "TEL:+%1", property::phone, QStringLiteral("+1")},
        {"IMPP", "IMPP:xmpp:u%1@h", property::jabberInstant, QStringLiteral("u1@h")},
        {"one identifier asked for, each preferred", "EMAIL;X-ID=same;PREF=1:u%1@h", property::email, QStringLiteral("u1@h")},
    };
    for (Case const& c : cases) {
        QByteArray text = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:many\r\n";
        QByteArray const end = "END:VCARD\r\n";
        int count = 0;
        for (QByteArray line; text.size() + line.size() + end.size() <= vcard::largestCard; ++count) {
            text += line;
            line = QString::fromLatin1(c.line).arg(count).toLatin1() + "\r\n";
        }
        --count;  // the first line was empty
        text += end;
        std::vector<PersonPtr> const read = vcard::read(text);
        ASSERT_EQ(read.size(), 1u) << c.what;
        MultiValue const& entries = read.front()->multiValue(c.property);
        ASSERT_EQ(entries.count(), count) << c.what;
        // Entry 1 is looked at and not entry 0, so the value also shows that the entries kept
        // their order.
        EXPECT_EQ(entries.valueAt(1).toString(), c.value) << c.what;
        // Distinct identifiers are required in every row, including the one where each line asks
        // for the same identifier.
        QSet<QString> identifiers;
        for (MultiValue::Entry const& entry : entries.entries())
            identifiers.insert(entry.identifier);
        EXPECT_EQ(identifiers.size(), count) << c.what;
        if (QByteArray(c.line).contains("X-ID")) {
            // The first entry that asks for the identifier gets it and the later ones receive
            // others. All of them are marked as preferred, and the first stays the primary.
            EXPECT_EQ(entries.identifierAt(0), QStringLiteral("same"));
            EXPECT_EQ(entries.primaryIndex(), 0);
        }
    }
}

// A text of card beginnings without an end: each is a truncated card, up to the next.
TEST(VCard, BeginningsWithoutAnEndAreEachTruncated)
{
    QByteArray const begin = "BEGIN:VCARD\r\n";
    // Fills the text with whole BEGIN lines only; the integer division leaves out a partial one at
    // the end.
    QByteArray const text = begin.repeated(vcard::largestCard / begin.size());
    QStringList errors;
    // Unlike read, cards also gives an element for a card it cannot read, with a null person and
    // the size of its bytes. That is what allows a caller to find and keep such a card in a file.
    std::vector<vcard::Card> const cards = vcard::cards(text, &errors);
    ASSERT_EQ(qsizetype(cards.size()), vcard::largestCard / begin.size());
    // Each card covers only its own 13 octets. A size reaching to the end of the text would mean
    // that every beginning searched through all that follows.
    EXPECT_TRUE(std::all_of(cards.begin(), cards.end(), [&](vcard::Card const& c) { return !c.person && c.size == begin.size(); }));
    EXPECT_EQ(errors.size(), qsizetype(cards.size()));
    EXPECT_EQ(errors.back(), QStringLiteral("card %1: truncated").arg(cards.size()));  // counted from 1
    // An end after them all closes the last one alone.
    QByteArray const card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:last\r\nEND:VCARD\r\n";
    std::vector<PersonPtr> const read = vcard::read(text + card);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front()->uniqueId(), QStringLiteral("last"));
}

TEST(SearchElement, ComparisonsAndConjunctions)
{
    PersonPtr person = Person::initSolitary();
    person->setValue(property::firstName, QStringLiteral("Ann"));
    person->setValue(property::orvaneInstant, multi({{QStringLiteral("AnnLee"), label::other}}));
    person->setValue(property::address, multi({{QVariantMap{{addressKey::city, QStringLiteral("Oslo")}}, label::work}}));
    // Label and key can be left out, and the comparison is then not narrowed to a label or to one
    // key of a dictionary.
    auto const eq = [](QString const& p, QString const& v, QString const& l = {}, QString const& k = {}) {
        return SearchElement::compare(p, v, Comparison::Equal, l, k);
    };
    auto const ieq = [](QString const& p, QString const& v) { return SearchElement::compare(p, v, Comparison::EqualCaseInsensitive); };
    // One record serves all rows. In the "and" row only the first part matches, so the whole must
    // not; in the "or" row only the second does, which is enough.
    struct Case {
        char const* what;
        std::shared_ptr<SearchElement> element;
        bool matches;
    } const cases[] = {
        {"equal single", eq(property::firstName, QStringLiteral("Ann")), true},
        {"equal is case-sensitive", eq(property::firstName, QStringLiteral("ann")), false},
        {"case-insensitive single", ieq(property::firstName, QStringLiteral("ANN")), true},
        {"case-insensitive multi", ieq(property::orvaneInstant, QStringLiteral("annlee")), true},
        {"multi with the label", eq(property::orvaneInstant, QStringLiteral("AnnLee"), label::other), true},
        {"multi with another label", eq(property::orvaneInstant, QStringLiteral("AnnLee"), label::home), false},
        {"dictionary key", eq(property::address, QStringLiteral("Oslo"), {}, addressKey::city), true},
        {"absent property", eq(property::lastName, QStringLiteral("Lee")), false},
        {"and", SearchElement::combine(Conjunction::And, {eq(property::firstName, QStringLiteral("Ann")), ieq(property::orvaneInstant, QStringLiteral("x"))}), false},
        {"or", SearchElement::combine(Conjunction::Or, {eq(property::firstName, QStringLiteral("Bob")), ieq(property::orvaneInstant, QStringLiteral("ANNLEE"))}), true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.element->matchesRecord(*person), c.matches) << c.what;
}

// Gives each test an empty scratch folder and a record of what stores in that folder posted. A
// test that makes further folders of its own sees no notifications from them in posted.
class PersonStoreTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::vector<appframe::Notification> posted;
    appframe::NotificationCenter::ObserverId observer = 0;

    void SetUp() override
    {
        // No notification name is given, so changes saved by a store and changes found on disk
        // both arrive. The path ends in a slash as the store's folder() does; without it the two
        // would not be spelled alike.
        observer = appframe::NotificationCenter::defaultCenter().addObserver(this, {}, scratch.path() + QLatin1Char('/'),
                                                                            [this](auto const& n) { posted.push_back(n); });
    }
    // The callback writes to a member of this object, and the notification center outlives it, so
    // the observer has to go before the object does.
    void TearDown() override { appframe::NotificationCenter::defaultCenter().removeObserver(observer); }
};

TEST_F(PersonStoreTest, SavesReadsBackAndNamesTheChangedRecords)
{
    // Declared outside the block because the ID is still needed once the first store is gone.
    QString uid;
    {
        PersonStore store(scratch.path());
        PersonPtr ann = Person::initSolitary();
        ann->setValue(property::firstName, QStringLiteral("Ann"));
        ASSERT_TRUE(store.addRecord(ann));
        // The record now belongs to the store. Adding it again is refused and must not lead to a
        // second insertion in the save below.
        EXPECT_FALSE(store.addRecord(ann)) << "already in a store";
        uid = ann->uniqueId();
        ASSERT_TRUE(store.save());
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].name, databaseChanged);
        EXPECT_EQ(posted[0].userInfo.value(insertedRecordsKey).toStringList(), QStringList{uid});

        ann->setValue(property::lastName, QStringLiteral("Lee"));
        ASSERT_TRUE(store.save());
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[1].userInfo.value(updatedRecordsKey).toStringList(), QStringList{uid});
        // Saving without changes counts as success but posts nothing, so listeners are not woken
        // for no reason.
        EXPECT_TRUE(store.save());
        EXPECT_EQ(posted.size(), 2u) << "nothing changed, nothing posted";
        // In Qt's permission flags 0x0070 stands for the group and 0x0007 for others, so no bit of
        // either may be set on the file.
        EXPECT_EQ(QFile::permissions(store.folder() + uid + QStringLiteral(".vcf")) & 0x0077, 0) << "private to the user";
    }
    PersonStore again(scratch.path());
    PersonPtr const back = again.recordForUniqueId(uid);
    ASSERT_TRUE(back);
    // A record read from disk belongs to the store that read it, which is what lets removeRecord
    // accept it below.
    EXPECT_EQ(back->store(), &again);
    EXPECT_EQ(back->text(property::lastName), QStringLiteral("Lee"));
    ASSERT_TRUE(again.removeRecord(back));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(posted.back().userInfo.value(deletedRecordsKey).toStringList(), QStringList{uid});
    // A temporary store reads the folder afresh, so the record has to be gone from the disk and
    // not only from the memory of the store that removed it.
    EXPECT_FALSE(PersonStore(scratch.path()).recordForUniqueId(uid));
}

TEST_F(PersonStoreTest, ImportsAndExportsVCardFiles)
{
    PersonStore store(scratch.path());
    // The two cards differ in version but share a unique ID, so the second collides with a card of
    // the same import and not with one stored earlier.
    QByteArray const text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nN:;One;;;\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:same\r\nN:;Two;;;\r\nEND:VCARD\r\n";
    std::vector<PersonPtr> const added = store.importVCards(text);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_NE(added[0]->uniqueId(), added[1]->uniqueId()) << "a held unique ID gets a new one";
    // The lower-case text finds the card named Two, so the record with the new ID has kept its
    // values.
    auto const search = SearchElement::compare(property::firstName, QStringLiteral("two"), Comparison::EqualCaseInsensitive);
    ASSERT_EQ(store.recordsMatching(*search).size(), 1u);
    std::vector<PersonPtr> const exported = vcard::read(PersonStore::exportVCards(store.people()));
    EXPECT_EQ(exported.size(), 2u);
}

TEST_F(PersonStoreTest, AnOutsideEditIsNoticedWithItsUniqueId)
{
    PersonStore store(scratch.path());
    PersonPtr ann = Person::initSolitary(QStringLiteral("ann-1"));
    ann->setValue(property::firstName, QStringLiteral("Ann"));
    store.addRecord(ann);
    PersonPtr bob = Person::initSolitary(QStringLiteral("bob-1"));
    store.addRecord(bob);
    ASSERT_TRUE(store.save());
    // Watching begins only after the save, and the notification of that save is cleared, so the
    // first one collected below comes from the outside edit.
    store.setWatchingFiles(true);
    posted.clear();

    QString const path = store.folder() + QStringLiteral("ann-1.vcf");
    QByteArray text;
    {
        // The block closes the file before it is opened again for writing. The block that writes
        // does the same, so the whole text is on disk before events are handled.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        text = file.readAll();
    }
    // The card was written without a last name, so the N line begins with an empty part. Filling
    // that part is the whole edit.
    text.replace("N:;Ann;", "N:Lee;Ann;");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // File changes are noticed through the event loop, so events have to be handled until the
    // notification arrives.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted[0].name, databaseChangedExternally);
    EXPECT_EQ(posted[0].userInfo.value(updatedRecordsKey).toStringList(), QStringList{QStringLiteral("ann-1")});
    // The pointer was taken before the edit. The store has to update that same object, or holders
    // of records would go on showing old values.
    EXPECT_EQ(ann->text(property::lastName), QStringLiteral("Lee")) << "the held record follows the file";

    posted.clear();
    QFile::remove(store.folder() + QStringLiteral("bob-1.vcf"));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted[0].userInfo.value(deletedRecordsKey).toStringList(), QStringList{QStringLiteral("bob-1")});
    EXPECT_FALSE(store.recordForUniqueId(QStringLiteral("bob-1")));
}

TEST_F(PersonStoreTest, MalformedFilesAreSkippedWithAReason)
{
    // The files must be in place before the store is constructed, because that is when the folder
    // is read.
    QDir().mkpath(scratch.path());
    // The assertion inside leaves only this function, not the test; a file that could not be
    // written then shows in the counts below.
    auto const put = [&](QString const& name, QByteArray const& bytes) {
        QFile file(scratch.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(QStringLiteral("good.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:good\r\nN:;Good;;;\r\nEND:VCARD\r\n");
    put(QStringLiteral("cut.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:cut\r\nN:;Secret;");
    put(QStringLiteral("binary.vcf"), QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nN:\x80\x81\r\nEND:VCARD\r\n"));
    // One byte over the bound, the smallest file that has to be refused for its size.
    put(QStringLiteral("huge.vcf"), QByteArray(vcard::largestCard + 1, 'x'));
    PersonStore store(scratch.path());
    EXPECT_EQ(store.people().size(), 1u);
    EXPECT_TRUE(store.recordForUniqueId(QStringLiteral("good")));
    // One message each for the truncated, the binary and the oversized file. The messages must not
    // contain the name from the truncated card.
    EXPECT_EQ(store.readErrors().size(), 3);
    EXPECT_FALSE(store.readErrors().join(' ').contains(QStringLiteral("Secret")));
}

namespace {

QByteArray card(QString const& uid, QString const& firstName)
{
    // Puts the ID and the name in unescaped, so callers pass text without vCard separators. The
    // last name is left empty, so a test can set it and recognise its own edit.
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:%1\r\nN:;%2;;;\r\nEND:VCARD\r\n").arg(uid, firstName).toUtf8();
}

QString sha1Hex(QString const& text)
{
    // Works out the hash on its own and not through the store, so the test knows which file name
    // the earlier naming used.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

// A unique ID that is not plain names its file by its hash, which is itself a plain unique ID: a
// card under that ID is kept beside the other, whichever naming stored the first.
TEST_F(PersonStoreTest, ACardWhoseIdIsAnothersHashIsKeptBesideIt)
{
    // The address is not a plain unique ID, so its file is named by way of the hash. The second
    // card below uses that very hash as its ID.
    QString const mail = QStringLiteral("ann@example.org");
    QString const hash = sha1Hex(mail);
    struct Case {
        char const* what;
        bool storedByOldName;  // the first card's file as an earlier naming wrote it: the hash alone
    } const cases[] = {{"saved by this store", false}, {"stored by the earlier naming", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        QDir().mkpath(folder.path());
        if (c.storedByOldName) {
            QFile old(folder.path(hash + ".vcf"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(card(mail, "Ann"));
        } else {
            // The store goes out of scope at the end of this branch, so the next one has only the
            // files to go by.
            PersonStore store(folder.path());
            store.importVCards(card(mail, "Ann"));
            ASSERT_TRUE(store.save());
        }
        {
            PersonStore store(folder.path());
            ASSERT_TRUE(store.recordForUniqueId(mail));
            std::vector<PersonPtr> const added = store.importVCards(card(hash, "Mallory"));
            ASSERT_EQ(added.size(), 1u);
            // With the earlier naming the first card already sits in the file that the hash as an
            // ID would use, so the new card gets another ID. With the present naming the two file
            // names differ and the card keeps its own.
            EXPECT_EQ(added[0]->uniqueId() != hash, c.storedByOldName) << "a new unique ID only where the file is taken";
            EXPECT_TRUE(store.save());
            // The edited card has to go back to the file it came from. Written under a new name,
            // it would leave the old file behind and make three files, where two are expected at
            // the end.
            store.recordForUniqueId(mail)->setValue(property::lastName, QStringLiteral("Lee"));
            EXPECT_TRUE(store.save()) << "the first card is written where it was read";
        }
        PersonStore again(folder.path());
        EXPECT_EQ(again.people().size(), 2u);
        ASSERT_TRUE(again.recordForUniqueId(mail));
        EXPECT_EQ(again.recordForUniqueId(mail)->text(property::lastName), QStringLiteral("Lee"));
        EXPECT_EQ(QDir(folder.path()).entryList({"*.vcf"}, QDir::Files).size(), 2);
    }
}

// A record whose file cannot be written or deleted stays to be saved and is not announced.
TEST_F(PersonStoreTest, SaveAnnouncesOnlyTheWritesThatSucceeded)
{
    // Two records are saved first, so that there is a file whose deletion can be made to fail.
    PersonStore store(scratch.path());
    store.importVCards(card("kept", "Kept") + card("gone", "Gone"));
    ASSERT_TRUE(store.save());
    posted.clear();

    // A folder where a file is to be written or removed: the write and the removal fail.
    ASSERT_TRUE(QDir().mkpath(scratch.path("blocked.vcf/inside")));
    // Its file name is already taken by a folder, so this insertion fails, while the record added
    // next has a free name and shows that one failure does not stop the rest of the save.
    PersonPtr const blocked = Person::initSolitary(QStringLiteral("blocked"));
    ASSERT_TRUE(store.addRecord(blocked));
    PersonPtr const fresh = Person::initSolitary(QStringLiteral("fresh"));
    ASSERT_TRUE(store.addRecord(fresh));
    ASSERT_TRUE(QFile::remove(scratch.path("gone.vcf")));
    // The folder is not empty, so it cannot be removed as if it were a file, nor as an empty
    // folder.
    ASSERT_TRUE(QDir().mkpath(scratch.path("gone.vcf/inside")));
    ASSERT_TRUE(store.removeRecord(store.recordForUniqueId("gone")));
    EXPECT_FALSE(store.save());
    ASSERT_EQ(posted.size(), 1u);
    // Only the insertion that succeeded is named. For the failed deletion the key is missing
    // altogether, not present with an empty list.
    EXPECT_EQ(posted[0].userInfo.value(insertedRecordsKey).toStringList(), QStringList{"fresh"});
    EXPECT_FALSE(posted[0].userInfo.contains(deletedRecordsKey));
    EXPECT_TRUE(store.hasUnsavedChanges());

    ASSERT_TRUE(QDir(scratch.path("blocked.vcf")).removeRecursively());
    ASSERT_TRUE(QDir(scratch.path("gone.vcf")).removeRecursively());
    posted.clear();
    // Nothing is added or removed again in between: the store remembered both failed changes
    // itself, and now reports each of them once. The record already announced does not appear a
    // second time.
    EXPECT_TRUE(store.save()) << "saved once the way is free";
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo.value(insertedRecordsKey).toStringList(), QStringList{"blocked"});
    EXPECT_EQ(posted[0].userInfo.value(deletedRecordsKey).toStringList(), QStringList{"gone"});
    EXPECT_FALSE(store.hasUnsavedChanges());
}

// A file of several cards is the user's or another program's: a card removed or changed is taken
// out or rewritten there, the other cards (an unreadable one among them) kept byte for byte.
TEST_F(PersonStoreTest, ACardOfAFileOfSeveralIsRemovedOrChangedInThatFile)
{
    // A version the reader does not know, which makes this a card without a record that still has
    // to stay in its file.
    QByteArray const unreadable = "BEGIN:VCARD\r\nVERSION:9.9\r\nUID:odd\r\nEND:VCARD\r\n";
    struct Case {
        char const* what;
        QByteArray file;
        QStringList removed, changed;
        // Also left empty in the row with a changed card, because the rewritten card's exact text
        // is not fixed here. That row is judged by the records read again.
        QByteArray left;  // the file afterwards; empty: deleted
        // Compared without sorting, so people() has to give the records in this order too.
        QStringList read;  // the records read again
    } const cases[] = {
        {"the middle card removed", card("ann", "Ann") + card("bob", "Bob") + "\r\n" + card("cay", "Cay"), {"bob"}, {},
         card("ann", "Ann") + "\r\n" + card("cay", "Cay"), {"ann", "cay"}},
        {"the last card removed, no line break after it", card("ann", "Ann") + card("bob", "Bob") + card("cay", "Cay").chopped(2),
         {"cay"}, {}, card("ann", "Ann") + card("bob", "Bob"), {"ann", "bob"}},
        {"one card changed", card("ann", "Ann") + card("bob", "Bob") + card("cay", "Cay"), {}, {"bob"}, {}, {"ann", "bob", "cay"}},
        {"the readable card beside an unreadable one removed", card("ann", "Ann") + unreadable, {"ann"}, {}, unreadable, {}},
        {"every card removed", card("ann", "Ann") + card("bob", "Bob") + card("cay", "Cay"), {"ann", "bob", "cay"}, {}, {}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        QDir().mkpath(folder.path());
        QString const path = folder.path("contacts.vcf");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        {
            // The first row has a lone line break between two cards. It belongs to neither, so it
            // stays when the card before it is removed.
            PersonStore store(folder.path());
            for (QString const& id : c.removed)
                ASSERT_TRUE(store.removeRecord(store.recordForUniqueId(id)));
            for (QString const& id : c.changed)
                store.recordForUniqueId(id)->setValue(property::lastName, QStringLiteral("Lee"));
            EXPECT_TRUE(store.save());
            EXPECT_FALSE(store.hasUnsavedChanges());
        }
        QStringList const files = QDir(folder.path()).entryList({"*.vcf"}, QDir::Files);
        // The file may be gone only if no bytes are expected to remain and no card was changed. In
        // the other rows contacts.vcf has to be the only file, so a changed card was not moved to
        // one of its own.
        EXPECT_EQ(files, c.left.isEmpty() && c.changed.isEmpty() ? QStringList() : QStringList{"contacts.vcf"}) << "no file of its own";
        if (!c.left.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.left);
        }
        PersonStore again(folder.path());
        QStringList read;
        for (PersonPtr const& person : again.people())
            read << person->uniqueId();
        EXPECT_EQ(read, c.read);
        for (QString const& id : c.changed)
            EXPECT_EQ(again.recordForUniqueId(id)->text(property::lastName), QStringLiteral("Lee"));
    }

    // A shared file that cannot be rewritten: the removal is not reported and stays to be saved.
    ScratchFolder folder;
    QDir().mkpath(folder.path());
    {
        QFile file(folder.path("contacts.vcf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(card("ann", "Ann") + card("bob", "Bob"));
    }
    PersonStore store(folder.path());
    // The store has already read the file. Putting a folder that is not empty in its place makes
    // the rewriting fail at save time.
    ASSERT_TRUE(QFile::remove(folder.path("contacts.vcf")));
    ASSERT_TRUE(QDir().mkpath(folder.path("contacts.vcf/inside")));
    ASSERT_TRUE(store.removeRecord(store.recordForUniqueId("bob")));
    posted.clear();
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.hasUnsavedChanges());
}

namespace {

// Sets up a folder before a store reads it. Each file is closed at the end of its round, so its
// text is complete when this returns. A failed assertion leaves only this helper, not the test
// that called it.
void writeFiles(ScratchFolder const& folder, std::vector<std::pair<QString, QByteArray>> const& files)
{
    QDir().mkpath(folder.path());
    for (auto const& [name, text] : files) {
        QFile file(folder.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
}

// Texts of short cards as large as a card file is read, their unique IDs starting with the prefix.
QByteArray shortCards(char const* prefix, int& count)
{
    QByteArray text;
    // Stops 64 octets short of the bound, which leaves room for the last card: with a prefix of
    // four letters and a number of five digits a card is 52 octets. On return count is the number
    // of cards, numbered from 0.
    for (count = 0; text.size() < vcard::largestCard - 64; ++count)
        text += "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + QByteArray(prefix) + QByteArray::number(count) + "\r\nEND:VCARD\r\n";
    return text;
}

// The unique IDs of the cards in the folder's files, as often as they stand there.
QStringList cardsInFolder(QString const& folder)
{
    // Reads the files without a store, because a store would merge equal cards and give copies
    // other IDs. Cards that cannot be read appear as a question mark, so they are noticed too.
    QStringList ids;
    QDir const dir(folder);
    for (QString const& name : dir.entryList({"*.vcf"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            for (vcard::Card const& card : vcard::cards(file.readAll()))
                ids << (card.person ? card.person->uniqueId() : QStringLiteral("?"));
    }
    // Sorted, so callers compare which cards exist and not which file they are in. Expected lists
    // have to be in sorted order as well.
    ids.sort();
    return ids;
}

// Picture data that is the same at every run. The product alone would repeat every 256 bytes; the
// added at / 251 shifts it, so byte 0 is 0 but byte 256 is 1, and a displaced piece is noticed.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype at = 0; at < size; ++at)
        bytes[at] = char((at * 7919 + at / 251) & 0xff);
    return bytes;
}

} // namespace

// Cards that grow in a file of several never take it past what the reader takes: each save
// keeps the file readable, a card too large for a file of its own is not written, and the next
// load holds every card.
TEST_F(PersonStoreTest, CardsThatGrowInAFileOfSeveralAreAllReadAgain)
{
    writeFiles(scratch, {{"contacts.vcf", card("ann", "Ann") + card("bob", "Bob") + card("cay", "Cay")}});
    // The picture is 614400 bytes and becomes 819200 characters as base64, before folding.
    QByteArray const picture = noise(600 * 1024);  // under the bound as a card, not two in one file
    {
        PersonStore store(scratch.path());
        // Saved after each picture, so the second save meets a file that already holds a large
        // card and cannot simply put the other one beside it.
        for (char const* id : {"bob", "cay"}) {
            store.recordForUniqueId(id)->setImageData(picture);
            EXPECT_TRUE(store.save()) << id;
            for (QFileInfo const& file : QDir(scratch.path()).entryInfoList({"*.vcf"}, QDir::Files))
                EXPECT_LE(file.size(), vcard::largestCard) << qPrintable(file.fileName());
        }
        PersonPtr const ann = store.recordForUniqueId("ann");
        // The picture alone has as many bytes as a whole card may have, so its encoded form is
        // certainly too large.
        ann->setImageData(noise(vcard::largestCard));
        EXPECT_FALSE(store.save()) << "a card the reader would refuse";
        EXPECT_TRUE(store.hasUnsavedChanges());
        // Taking the picture away makes the card small enough again. The same record can then be
        // saved, so a refused write leaves nothing behind that blocks later ones.
        ann->setImageData({});
        ann->setValue(property::lastName, QStringLiteral("Lee"));
        EXPECT_TRUE(store.save());
    }
    PersonStore again(scratch.path());
    EXPECT_TRUE(again.readErrors().isEmpty()) << qPrintable(again.readErrors().join(' '));
    ASSERT_EQ(again.people().size(), 3u);
    for (char const* id : {"bob", "cay"})
        EXPECT_EQ(again.recordForUniqueId(id)->imageData(), picture) << id;
    EXPECT_EQ(again.recordForUniqueId("ann")->text(property::lastName), QStringLiteral("Lee"));
    // A card moved out of the shared file must also be taken out of it, or its ID would be listed
    // twice.
    EXPECT_EQ(cardsInFolder(scratch.path()), (QStringList{"ann", "bob", "cay"})) << "each card in one place";
}

// A unique ID found in several places: the same card read twice is one record (a removal takes
// it out of every place, an edit keeps it in the first by file name and takes it out of the
// others); a card of that ID with other values is another person's, kept under an ID of its own
// through every removal and edit of the first. The other cards stay.
TEST_F(PersonStoreTest, ACardFoundTwiceIsRemovedOrEditedEverywhereButAnotherPersonsCopyStays)
{
    struct Layout {
        char const* what;
        std::vector<std::pair<QString, QByteArray>> files;
    };
    // The second card has the same ID in every layout. The caller decides whether it equals the
    // first card or holds another first name.
    auto const layouts = [](QByteArray const& second) {
        return std::vector<Layout>{
            {"twice in one file", {{"contacts.vcf", card("ann", "Ann") + card("bob", "Bob") + second}}},
            {"a file of several, then one of its own", {{"a.vcf", card("ann", "Ann") + card("bob", "Bob")}, {"b.vcf", second}}},
            {"a file of its own, then one of several", {{"a.vcf", card("ann", "Ann")}, {"b.vcf", second + card("bob", "Bob")}}},
            {"two files of their own", {{"a.vcf", card("ann", "Ann")}, {"b.vcf", second}, {"c.vcf", card("bob", "Bob")}}},
        };
    };
    // Two kinds of second card, four layouts and two actions make 16 runs, each with a folder of
    // its own.
    for (bool const copied : {false, true})
        for (Layout const& layout : layouts(copied ? card("ann", "Annie") : card("ann", "Ann")))
            for (bool const remove : {true, false}) {
                SCOPED_TRACE(std::string(layout.what) + (copied ? ", another person's copy" : ", the same card") +
                             (remove ? ", removed" : ", edited"));
                ScratchFolder folder;
                writeFiles(folder, layout.files);
                QString copyId;
                {
                    PersonStore store(folder.path());
                    PersonPtr const ann = store.recordForUniqueId("ann");
                    ASSERT_TRUE(ann);
                    EXPECT_EQ(ann->text(property::firstName), QStringLiteral("Ann")) << "the first place read";
                    // An equal second card is merged, leaving Ann and Bob. One with other values
                    // is a record of its own, which makes three.
                    EXPECT_EQ(store.people().size(), copied ? 3u : 2u);
                    // The store chooses the copy's ID, so the copy has to be found by its first
                    // name.
                    for (PersonPtr const& person : store.people())
                        if (person->text(property::firstName) == QStringLiteral("Annie"))
                            copyId = person->uniqueId();
                    EXPECT_EQ(copyId.isEmpty(), !copied);
                    // Another store reads the same folder while the first is still open. The
                    // copy's ID has to come out the same although nothing was saved, or an ID
                    // handed to a caller would be worthless after the next start.
                    EXPECT_EQ(PersonStore(folder.path()).recordForUniqueId(copyId) != nullptr, copied) << "the same ID at every read";
                    if (remove)
                        ASSERT_TRUE(store.removeRecord(ann));
                    else
                        ann->setValue(property::lastName, QStringLiteral("Lee"));
                    EXPECT_TRUE(store.save());
                }
                PersonStore again(folder.path());
                EXPECT_TRUE(again.recordForUniqueId("bob"));
                // On disk the untouched copy still carries the ID ann. With a copy, an edit
                // therefore leaves ann, ann and bob, and a removal leaves ann and bob; without
                // one, a removal leaves bob alone.
                QStringList expected = remove ? QStringList{"bob"} : QStringList{"ann", "bob"};
                if (copied)
                    expected << "ann";
                expected.sort();
                EXPECT_EQ(cardsInFolder(folder.path()), expected);
                PersonPtr const ann = again.recordForUniqueId("ann");
                ASSERT_TRUE(ann || remove);
                if (ann && !remove) {
                    EXPECT_EQ(ann->text(property::firstName) + ann->text(property::lastName), QStringLiteral("AnnLee"));
                }
                if (ann && remove) {
                    EXPECT_EQ(ann->text(property::firstName), QStringLiteral("Annie")) << "the copy, under the removed card's ID again";
                }
                if (copied) {
                    // Once the first card is removed, the copy is the only card with the ID ann
                    // and is read under it. After an edit the first card is still there, so the
                    // copy keeps the ID given to it.
                    PersonPtr const copy = again.recordForUniqueId(remove ? QStringLiteral("ann") : copyId);
                    ASSERT_TRUE(copy);
                    EXPECT_EQ(copy->text(property::firstName), QStringLiteral("Annie"));
                }
            }
}

// Editing the copy gives its card the ID it was given: the first person's card stays as it was.
TEST_F(PersonStoreTest, AnEditedCopyKeepsItsOwnIdAndLeavesTheFirstCard)
{
    // The copy shares its file with another card, so saving it also has to leave Bob's card in
    // place.
    writeFiles(scratch, {{"a.vcf", card("ann", "Ann")}, {"b.vcf", card("ann", "Annie") + card("bob", "Bob")}});
    QString copyId;
    {
        PersonStore store(scratch.path());
        for (PersonPtr const& person : store.people())
            if (person->text(property::firstName) == QStringLiteral("Annie"))
                copyId = person->uniqueId();
        ASSERT_FALSE(copyId.isEmpty());
        store.recordForUniqueId(copyId)->setValue(property::lastName, QStringLiteral("Copy"));
        EXPECT_TRUE(store.save());
    }
    PersonStore again(scratch.path());
    EXPECT_EQ(again.recordForUniqueId("ann")->text(property::firstName), QStringLiteral("Ann"));
    ASSERT_TRUE(again.recordForUniqueId(copyId));
    EXPECT_EQ(again.recordForUniqueId(copyId)->text(property::lastName), QStringLiteral("Copy"));
    // The list it is compared with is sorted, so this also relies on the copy's ID sorting between
    // ann and bob.
    EXPECT_EQ(cardsInFolder(scratch.path()), (QStringList{"ann", copyId, "bob"}));
}

// A text of many cards imported into a store that read a file of many: whether each new card's
// file is another's is one look-up among the files the store knows, not a look through all their
// cards.
TEST_F(PersonStoreTest, ManyCardsImportIntoAStoreOfManyCards)
{
    int held = 0;
    writeFiles(scratch, {{"many.vcf", shortCards("held", held)}});
    PersonStore store(scratch.path());
    // Each card in the file has an ID of its own, so none is merged and the number of records
    // equals the number of cards.
    ASSERT_EQ(int(store.people().size()), held);
    int imported = 0;
    QByteArray const text = shortCards("new", imported);
    // The prefixes differ, so no imported card collides with a held one and all of them are added.
    // Both numbers are large, so a search through every held card for each new one would multiply
    // them and show in the running time.
    EXPECT_EQ(int(store.importVCards(text).size()), imported);
    EXPECT_EQ(int(store.people().size()), held + imported);
    ASSERT_TRUE(store.recordForUniqueId(QStringLiteral("new0")));
}
