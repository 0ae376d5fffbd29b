/*
 * Archives graphs of Node and Status objects and plain values, reads them back, and checks either
 * the result or the text of the refusal. Tests of unusual or malformed input take the property
 * list of an archive apart, change entries of its "$objects" list, or build that list by hand, and
 * write it out again as binary. Entries refer to one another by their index in that list and
 * "$top" names the root the same way, so the edits replace entries in place or append behind them.
 * The archiver puts the root's entry last, which is how several tests find it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <stdexcept>

#include "ArchiveClasses.h"
#include "platform/appframe/PropertyList.h"
#include "testing/DeepPlists.h"

using namespace appframe;
using namespace archive_test;

namespace {

// Gives the archive's outer dictionary as an editable copy. A property list whose top is no
// dictionary comes out as an empty map, because that is what QVariant::toMap() returns for other
// types.
QVariantMap archiveOf(QByteArray const& bytes)
{
    return parsePlist(bytes).toMap();
}

// The archive is taken by value, so a caller can derive many variants from one map. "$top" stays
// as it was: the root's index has to mean the same entry in the new list, so callers may overwrite
// or append entries but not remove or reorder them.
QByteArray withObjects(QVariantMap archive, QVariantList const& objects)
{
    archive.insert("$objects", objects);
    return plistBytes(archive, PlistFormat::Binary);
}

// A reference to entry i of "$objects". Without the PlistUid type the same number would be a
// literal integer, which the tests below tell apart from a reference.
PlistUid uid(quint64 i)
{
    return PlistUid{i};
}

} // namespace

TEST(KeyedArchive, ObjectsAndValuesComeBackEqualAndSharedObjectsStayShared)
{
    // One Status is reached by three ways: the status of both nodes and a list inside the second
    // node's extras. The identity checks at the end depend on all three using this same pointer.
    auto const away = std::make_shared<Status>(2, QStringLiteral("Away from desk"));
    auto const first = std::make_shared<Node>();
    auto const second = std::make_shared<Node>();
    first->name = "first";
    first->next = second;
    first->status = away;
    second->name = QString::fromUtf8("zweite \xe2\x80\x93 \xc3\xbc \xf0\x9f\x98\x80");  // kept as UTF-16
    second->status = away;
    // The values press on type limits: 1 << 40 does not fit in 32 bits, and the single byte 0xff
    // is not valid UTF-8, so it survives only if data is kept apart from text.
    QVariantList const list{1, -5, qint64(1) << 40, 2.5, true, "x", QByteArray("\xff", 1)};
    second->extras = QVariantMap{{"list", list},
                                 {QString::fromUtf8("cl\xc3\xa9"), "non-ASCII key"},
                                 {"when", QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc())},
                                 {"statuses", QVariantList{QVariant::fromValue(CodablePtr(away))}},
                                 {"none", QVariant()}};

    QString error;
    QByteArray const bytes = KeyedArchiver::archivedData(CodablePtr(first), &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    auto const back = KeyedUnarchiver::unarchiveObject<Node>(bytes, allowed(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->name, "first");
    ASSERT_TRUE(back->next && back->status);
    EXPECT_EQ(back->next->name, second->name);
    // Comparing shared_ptrs compares addresses, so two equal copies of the status would fail here.
    EXPECT_EQ(back->status, back->next->status);  // one object, as archived
    EXPECT_EQ(back->status->text, "Away from desk");
    QVariantMap const extras = back->next->extras.toMap();
    EXPECT_EQ(extras.value("list"), list);
    EXPECT_EQ(extras.value(QString::fromUtf8("cl\xc3\xa9")), "non-ASCII key");
    EXPECT_EQ(extras.value("when").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()));
    // The same identity must hold for an object reached through a plain list rather than through a
    // field. value(0) gives an invalid QVariant on an empty list, so a lost element fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(extras.value("statuses").toList().value(0).value<CodablePtr>(), back->status);
    EXPECT_FALSE(extras.value("none").isValid());
}

// Objects of one class hold their fields in one order as a rule; an archive from elsewhere may
// hold them anywhere, or not at all.
TEST(KeyedArchive, FieldsAreFoundWhereverEachEntryHoldsThem)
{
    auto const third = std::make_shared<Node>();
    auto const second = std::make_shared<Node>();
    auto const first = std::make_shared<Node>();
    third->name = "third";
    third->status = std::make_shared<Status>(3, "s");
    second->name = "second";
    second->next = third;
    first->name = "first";
    first->next = second;
    QVariantMap const archive = archiveOf(KeyedArchiver::archivedData(CodablePtr(first)));
    QVariantList objects = archive.value("$objects").toList();
    // Finds a node's entry by following its "name" reference to the text it points at, since the
    // entry itself holds just an index. It returns a reference into `objects` so that the caller
    // can assign through it. If nothing matches it throws, which GoogleTest reports as a failure
    // of this test.
    auto const entryNamed = [&](QString const& name) -> QVariant& {
        for (QVariant& entry : objects)
            if (entry.toMap().contains("name") && objects[entry.toMap().value("name").value<PlistUid>().index] == name)
                return entry;
        throw std::logic_error("no such entry");
    };
    // The second's fields move behind keys that come first; the third loses its name and status.
    QVariantMap moved = entryNamed("second").toMap();
    // QMap keeps its keys sorted, and "aa" and "ab" fall after "$class" but before the field
    // names. Each field of the second node therefore sits two places further back than the same
    // field of an entry without them, and a position remembered from another Node would point at
    // the wrong key.
    moved.insert("aa", 1);
    moved.insert("ab", 2);
    entryNamed("second") = moved;
    // The edits are made on a copy because entryNamed() looks an entry up by its name: it has to
    // find the third once more for the assignment below, when the stored entry still has one.
    QVariantMap bare = entryNamed("third").toMap();
    bare.remove("name");
    bare.remove("status");
    entryNamed("third") = bare;

    QString error;
    auto const back = KeyedUnarchiver::unarchiveObject<Node>(withObjects(archive, objects), allowed(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    ASSERT_TRUE(back->next && back->next->next);
    EXPECT_EQ(back->name, "first");
    EXPECT_EQ(back->next->name, "second");
    // Missing fields are no error: the text reads as empty and the pointer as null, while the rest
    // of the chain is intact.
    EXPECT_EQ(back->next->next->name, "");
    EXPECT_FALSE(back->next->next->status);
}

// Numbers and flags are read from the field itself; anything else goes through the values.
TEST(KeyedArchive, ANumberFieldReadsWhatItHolds)
{
    QVariantMap const archive = archiveOf(KeyedArchiver::archivedData(CodablePtr(std::make_shared<Status>(1, "s"))));
    QVariantList objects = archive.value("$objects").toList();
    QVariantMap entry = objects.last().toMap();
    objects.append(qint64(9));  // a number as an object of its own
    // `code` is what the entry holds in place of the archived number. Flags read as 1 and 0, and
    // 2.0 as 2. The two references are followed: the one to the appended object gives 9, and the
    // one to index 0, the null object, gives 0.
    struct Case {
        QVariant code;
        int expected;
    } const cases[] = {
        {-7, -7}, {qint64(1) << 20, 1 << 20}, {true, 1}, {false, 0}, {2.0, 2}, {QVariant::fromValue(uid(objects.size() - 1)), 9},
        {QVariant::fromValue(uid(0)), 0},
    };
    for (Case const& c : cases) {
        entry.insert("code", c.code);
        QVariantList changed = objects;
        // The status entry was last until the 9 was appended behind it, so it is now at size() -
        // 2. `entry` is reused from case to case, which works because insert() overwrites the
        // previous code.
        changed[objects.size() - 2] = entry;
        QString error;
        auto const back = KeyedUnarchiver::unarchiveObject<Status>(withObjects(archive, changed), allowed(), &error);
        ASSERT_TRUE(back) << c.code.toString().toStdString() << ": " << error.toStdString();
        EXPECT_EQ(back->code, c.expected) << c.code.toString().toStdString();
        EXPECT_EQ(back->text, "s");
    }
}

// A date reads back to the millisecond on both sides of 2001, and so does a date rewritten; a
// time that is no date reads as none.
TEST(KeyedArchive, DatesReadBackToTheMillisecond)
{
    auto const node = std::make_shared<Node>();
    // A date is stored as seconds from the start of 2001 in a double. The value 978307199500 lies
    // half a second before that point and becomes -0.5, and 194796420.123 has no exact binary
    // form, so a decoder that cut off the fraction instead of rounding could come out one
    // millisecond short.
    for (qint64 const msecs : {978307200000LL, 978307199500LL, 978307200001LL, 194796420123LL + 978307200000LL,
                               -62135596800000LL + 999, 4102444800123LL, 1700000000007LL}) {
        node->when = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
        std::shared_ptr<Node> back = node;
        // The second round archives the date decoded in the first, so an error too small to notice
        // in one pass has a chance to show.
        for (int round = 0; round < 2; ++round) {
            QString error;
            back = KeyedUnarchiver::unarchiveObject<Node>(KeyedArchiver::archivedData(CodablePtr(back)), allowed(), &error);
            ASSERT_TRUE(back) << error.toStdString();
        }
        EXPECT_EQ(back->when.toMSecsSinceEpoch(), msecs);
    }
    QVariantMap const archive = archiveOf(KeyedArchiver::archivedData(CodablePtr(node)));
    QVariantList objects = archive.value("$objects").toList();
    for (QVariant& object : objects)
        if (QVariantMap date = object.toMap(); date.contains("time")) {
            // 1e300 seconds exceeds what a 64-bit count of milliseconds can hold, so the range
            // must be checked before the conversion to an integer. The node itself still decodes,
            // with an invalid date.
            date.insert("time", 1e300);
            object = date;
        }
    auto const far = KeyedUnarchiver::unarchiveObject<Node>(withObjects(archive, objects), allowed());
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->when.isValid());
}

// A text or date field is read straight from the object it refers to, behind the checks of every
// reference; a field that refers to anything else reads as empty.
TEST(KeyedArchive, TextAndDateFieldsReadWhatTheyReferTo)
{
    QDateTime const when(QDate(2024, 5, 1), QTime(12, 0, 30), QTimeZone::utc());
    auto const node = std::make_shared<Node>();
    node->name = "s";
    node->when = when;
    QVariantMap const archive = archiveOf(KeyedArchiver::archivedData(CodablePtr(node)));
    QVariantList objects = archive.value("$objects").toList();
    // Taken before the number is appended, so it remains the index of the node's own entry, which
    // "$top" refers to.
    qsizetype const self = objects.size() - 1;
    QVariantMap entry = objects[self].toMap();
    QVariant const text = entry.value("name"), date = entry.value("when");
    objects.append(qint64(9));
    QVariant const number = QVariant::fromValue(uid(objects.size() - 1)), null = QVariant::fromValue(uid(0));
    // A null `refusal` means that the node must decode with `readText` and `readWhen`; otherwise
    // the whole archive must be refused with that text in the error, and the two expected values
    // are not looked at. A reference to the wrong kind of object is tolerated, but a reference to
    // the node still being decoded, or past the end of the list, is not.
    struct Case {
        char const* what;
        QVariant text, when;
        QString readText;
        QDateTime readWhen;
        char const* refusal;
    } const cases[] = {
        {"as archived", text, date, "s", when, nullptr},
        {"each the other's", date, text, "", {}, nullptr},
        {"null and a number", null, number, "", {}, nullptr},
        {"a literal", 5, 5, "", {}, nullptr},
        {"the text its own object", QVariant::fromValue(uid(self)), date, "", {}, "refers to itself"},
        {"the date its own object", text, QVariant::fromValue(uid(self)), "", {}, "refers to itself"},
        {"a date beyond the objects", text, QVariant::fromValue(uid(objects.size() + 5)), "", {}, "beyond the archive"},
    };
    for (Case const& c : cases) {
        entry.insert("name", c.text);
        entry.insert("when", c.when);
        QVariantList changed = objects;
        changed[self] = entry;
        QString error;
        auto const back = KeyedUnarchiver::unarchiveObject<Node>(withObjects(archive, changed), allowed(), &error);
        if (c.refusal) {
            EXPECT_FALSE(back) << c.what;
            EXPECT_TRUE(error.contains(c.refusal)) << c.what << ": " << error.toStdString();
            continue;
        }
        ASSERT_TRUE(back) << c.what << ": " << error.toStdString();
        EXPECT_EQ(back->name, c.readText) << c.what;
        EXPECT_EQ(back->when, c.readWhen) << c.what;
    }
}

TEST(KeyedArchive, PlainValuesArchiveWithoutAnyClass)
{
    QVariantMap const value{{"Face", "Helvetica"}, {"Size", 12.0}};
    // The empty allow list is the point here: a dictionary of plain values must read back without
    // naming a class. The bare 7 below shows that the root need not be a container either.
    QVariant const back = KeyedUnarchiver::unarchive(KeyedArchiver::archivedData(value), {});
    EXPECT_EQ(back, value);
    EXPECT_EQ(KeyedUnarchiver::unarchive(KeyedArchiver::archivedData(QVariant(7)), {}), 7);
}

TEST(KeyedArchive, RefusesWhatCannotBeArchived)
{
    auto const loop = std::make_shared<Node>();
    loop->next = loop;
    QString error;
    EXPECT_TRUE(KeyedArchiver::archivedData(CodablePtr(loop), &error).isEmpty());
    EXPECT_TRUE(error.contains("contains itself"));
    // Breaks the cycle of shared_ptrs. While the node owns itself its count cannot reach zero, and
    // it would outlive the test.
    loop->next.reset();
    // A shared_ptr<int> is a valid QVariant but not one of the value types the archiver knows, so
    // it must give empty bytes rather than an archive with a gap.
    EXPECT_TRUE(KeyedArchiver::archivedData(QVariant::fromValue(std::make_shared<int>(1)), &error).isEmpty());
}

TEST(KeyedArchive, RefusesMalformedArchivesWithAReason)
{
    auto const node = std::make_shared<Node>();
    node->name = "n";
    node->status = std::make_shared<Status>(1, "s");
    QByteArray const good = KeyedArchiver::archivedData(CodablePtr(node));
    QVariantMap const archive = archiveOf(good);
    QVariantList const objects = archive.value("$objects").toList();
    // The node's entry is the last; find the entries by their content to craft variants.
    qsizetype const nodeIndex = objects.size() - 1;
    QVariantMap nodeEntry = objects[nodeIndex].toMap();

    // Swaps one entry and leaves the others alone, so each variant built with it differs from the
    // good archive in a single place and a refusal can be traced to that change.
    auto const replaced = [&](qsizetype index, QVariant const& entry) {
        QVariantList changed = objects;
        changed[index] = entry;
        return withObjects(archive, changed);
    };
    QVariantMap selfLoop = nodeEntry;
    selfLoop.insert("next", QVariant::fromValue(uid(nodeIndex)));
    QVariantMap outOfRange = nodeEntry;
    outOfRange.insert("next", QVariant::fromValue(uid(9999)));
    QVariantMap wrongClass = nodeEntry;
    wrongClass.insert("next", nodeEntry.value("status"));  // a status where a node belongs
    QVariantMap noClass = nodeEntry;
    noClass.remove("$class");
    // The class is renamed in its description, the entry that the node's "$class" refers to. The
    // node's own entry and all indexes stay as they were.
    QVariantList unknownClass = objects;
    for (QVariant& entry : unknownClass)
        if (entry.toMap().value("$classname") == "Node")
            entry = QVariantMap{{"$classname", "Shell"}, {"$classes", QStringList{"Shell"}}};
    // libplist would abort the process on a dictionary key that is not a text, or holds a NUL.
    QByteArray const oneKey = plistBytes(QVariantMap{{"a", 1}}, PlistFormat::Binary);
    // In a binary property list 0x51 0x61 is a text of one character, "a". Changing the first byte
    // to 0x10 makes the same two bytes an integer, and zeroing the second makes the text a NUL.
    // Neither edit changes the length, so the offset table still fits and the key is the one thing
    // wrong.
    QByteArray numberKey = oneKey, nulKey = oneKey;
    numberKey[numberKey.indexOf("\x51\x61")] = '\x10';
    nulKey[nulKey.indexOf("\x51\x61") + 1] = '\0';
    // A text or data whose length runs past the objects (their count taken from the contents).
    QByteArray const fourteen(14, 'z');
    QByteArray longText = KeyedArchiver::archivedData(QString::fromLatin1(fourteen));
    QByteArray longData = KeyedArchiver::archivedData(fourteen);
    longText.replace("\x5e" + fourteen, "\x5f\x10\xff" + fourteen.left(12));
    longData.replace("\x4e" + fourteen, "\x4f\x10\xff" + fourteen.left(12));
    QVariantMap badTop = archive;
    badTop.insert("$top", QVariantMap{});

    // `reason` is a fragment of the expected error, so wording around it may change. It also pins
    // which check refuses the input: the truncated file and the plain dictionary fail at different
    // stages.
    struct Case {
        char const* what;
        QByteArray bytes;
        char const* reason;
    } const cases[] = {
        {"empty", {}, "empty"},
        {"not a property list", "hello", "not a property list"},
        {"truncated", good.left(good.size() - 9), "property list"},
        {"not an archive", plistBytes(QVariantMap{{"a", 1}}, PlistFormat::Binary), "not a keyed archive"},
        {"no root", plistBytes(badTop, PlistFormat::Binary), "no root"},
        {"cyclic", replaced(nodeIndex, selfLoop), "refers to itself"},
        {"reference out of range", replaced(nodeIndex, outOfRange), "beyond"},
        {"object of the wrong class", replaced(nodeIndex, wrongClass), "another class"},
        {"entry without class", replaced(nodeIndex, noClass), "no class"},
        {"class not allowed", withObjects(archive, unknownClass), "not allowed"},
        {"huge", QByteArray(17 * 1024 * 1024, 'x'), "larger than"},
        {"dictionary key not a text", numberKey, "malformed binary"},
        {"dictionary key with a NUL", nulKey, "malformed binary"},
        {"binary trailer missing", QByteArray("bplist00\xd0", 9), "malformed binary"},
        {"text past the objects", longText, "malformed binary"},
        {"data past the objects", longData, "malformed binary"},
        // Refused in linear time: libplist's binary writer hashes keys into buckets that these share.
        {"XML of 300,000 keys of one hash up to 16 MiB", QByteArray::fromStdString(deep_plists::keysSharingAHash(16 << 20)),
         "not a keyed archive"},
    };
    for (auto const& c : cases) {
        // Declared inside the loop so that a message left by one case cannot satisfy the next.
        QString error;
        EXPECT_FALSE(KeyedUnarchiver::unarchive(c.bytes, allowed(), &error).isValid()) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.what << ": " << error.toStdString();
    }
}

TEST(KeyedArchive, OnlyClassesOfTheAllowListAreCreated)
{
    QByteArray const bytes = KeyedArchiver::archivedData(CodablePtr(std::make_shared<Status>(0, "Available")));
    QString error;
    // The list names Node alone, so the Status must be refused by its archived class name.
    EXPECT_FALSE(KeyedUnarchiver::unarchive(bytes, KeyedUnarchiver::AllowedClasses().add<Node>(), &error).isValid());
    EXPECT_TRUE(error.contains("PrlStatus is not allowed"));
    // Here the class is allowed, yet the root is a Status where the caller asked for a Node. That
    // too is an error with a reason, not just a null pointer.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject<Node>(bytes, allowed(), &error));
    EXPECT_TRUE(error.contains("another class"));
}

// An object its decoder declines is lost alone: the rest of the graph reads back, and every
// reference to the lost object reads as none. Only a lost root loses the archive.
TEST(KeyedArchive, AnObjectItsDecoderDeclinesIsLostAlone)
{
    // `nobody` is the node the decoder turns down. It is referred to twice, from a list in the
    // first node's extras and from the second node's `next`, so that the loss is seen both as a
    // plain value and as a field.
    auto const nobody = std::make_shared<Node>(), first = std::make_shared<Node>(), second = std::make_shared<Node>();
    nobody->name = "nobody";
    nobody->status = std::make_shared<Status>(1, "inside the lost one");
    first->name = "first";
    first->next = second;
    first->extras = QVariantList{QVariant::fromValue(CodablePtr(nobody)), "kept"};
    second->name = "second";
    second->next = nobody;
    second->status = std::make_shared<Status>(2, "Away");

    QString error;
    auto const back = KeyedUnarchiver::unarchiveObject<Node>(KeyedArchiver::archivedData(CodablePtr(first)), allowed(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->name, "first");
    QVariantList const extras = back->extras.toList();
    // The lost element leaves an invalid QVariant in its place, so the list keeps its length and
    // "kept" its index.
    ASSERT_EQ(extras.size(), 2);
    EXPECT_FALSE(extras[0].isValid());
    EXPECT_EQ(extras[1], "kept");
    ASSERT_TRUE(back->next);
    EXPECT_EQ(back->next->name, "second");
    EXPECT_FALSE(back->next->next) << "the second reference to the lost node";
    ASSERT_TRUE(back->next->status);
    EXPECT_EQ(back->next->status->text, "Away");

    // As the root, the same node leaves nothing to return, so the call fails and the error names
    // the class.
    EXPECT_FALSE(KeyedUnarchiver::unarchive(KeyedArchiver::archivedData(CodablePtr(nobody)), allowed(), &error).isValid());
    EXPECT_TRUE(error.contains("an object of class Node could not be decoded")) << error.toStdString();
}

TEST(KeyedArchive, AnArchivedClassNameCanStandForAnotherAllowedClass)
{
    // Overrides just the name written to the archive. The fields are those of Status, so the bytes
    // stand for an archive written under an earlier class name.
    class Legacy : public Status {
    public:
        using Status::Status;
        QString archiveClassName() const override { return "OldStatus"; }
    };
    QByteArray const bytes = KeyedArchiver::archivedData(CodablePtr(std::make_shared<Legacy>(3, "Busy")));
    QString error;
    EXPECT_FALSE(KeyedUnarchiver::unarchive(bytes, allowed(), &error).isValid());
    EXPECT_TRUE(error.contains("OldStatus is not allowed"));

    // Built on a copy of the common list, so the rename applies to this test alone. It maps the
    // archived name to a class already allowed, and the object comes back as an ordinary Status.
    auto const renamed = KeyedUnarchiver::AllowedClasses(allowed()).rename("OldStatus", Status::archiveName);
    auto const status = KeyedUnarchiver::unarchiveObject<Status>(bytes, renamed, &error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_EQ(status->code, 3);
}

// An archive refers to each object by index, so a few bytes can refer to one object many times:
// every reference counts against the node limit with all the values the object stands for.
TEST(KeyedArchive, EveryReferenceCountsWithTheValuesItStandsFor)
{
    // Arrays of `width` references to the object before, `levels` of them over one text.
    auto const shared = [](int levels, int width) {
        QVariantList objects{"$null", QVariantMap{{"$classname", "Array"}, {"$classes", QStringList{"Array"}}}, "x"};
        // The index is computed before the new array is appended, so each array refers to the
        // object just before it: the first to "x" at index 2, the next to the array at index 3. An
        // array stands for 1 + width times the values of that object. At width 31 this gives 1 +
        // 31 = 32, then 1 + 31 * 32 = 993; at width 32 it gives 33, then 1057.
        for (int level = 0; level < levels; ++level)
            objects << QVariantMap{{"$class", QVariant::fromValue(uid(1))},
                                   {"items", QVariantList(width, QVariant::fromValue(uid(objects.size() - 1)))}};
        QVariantMap const archive{{"$archiver", "KeyedArchiver"},
                                  {"$version", 100000},
                                  {"$top", QVariantMap{{"root", QVariant::fromValue(uid(objects.size() - 1))}}}};
        return withObjects(archive, objects);
    };
    // A low limit lets small archives fall on either side of it. Ten levels of ten would come to
    // 11,111,111,111 values, so the count has to stop the work before the arrays are expanded.
    PlistLimits limits;
    limits.maximumNodes = 1000;
    struct Case {
        char const* what;
        QByteArray bytes;
        bool read;
    } const cases[] = {
        {"31 arrays of 31 references: 993 values of 4 objects", shared(2, 31), true},
        {"32 arrays of 32 references: 1057 values", shared(2, 32), false},
        {"ten levels of ten", shared(10, 10), false},
    };
    for (Case const& c : cases) {
        QString error;
        QVariant const root = KeyedUnarchiver::unarchive(c.bytes, allowed(), &error, limits);
        EXPECT_EQ(root.isValid(), c.read) << c.what << ": " << error.toStdString();
        if (!c.read) {
            EXPECT_TRUE(error.contains("stands for more than 1000 values")) << c.what << ": " << error.toStdString();
        }
    }
    // A node of three values (itself, its name, its date) at every one of `count` references.
    auto const nodes = [](int count) {
        auto const described = [](char const* name) {
            return QVariantMap{{"$classname", name}, {"$classes", QStringList{name}}};
        };
        // References are written as positions in this list: 1 to 3 are the class descriptions, 4
        // the text, 5 the date, 6 the node and 7 the root array. Inserting an entry shifts those
        // behind it, and the uid() calls must follow.
        QVariantList const objects{"$null",
                                   described("Array"),
                                   described("Node"),
                                   described("Date"),
                                   "shared",
                                   QVariantMap{{"$class", QVariant::fromValue(uid(3))}, {"time", 0.0}},
                                   QVariantMap{{"$class", QVariant::fromValue(uid(2))},
                                               {"name", QVariant::fromValue(uid(4))},
                                               {"when", QVariant::fromValue(uid(5))}},
                                   QVariantMap{{"$class", QVariant::fromValue(uid(1))},
                                               {"items", QVariantList(count, QVariant::fromValue(uid(6)))}}};
        return withObjects({{"$archiver", "KeyedArchiver"}, {"$version", 100000}, {"$top", QVariantMap{{"root", QVariant::fromValue(uid(7))}}}},
                           objects);
    };
    // The array counts 1 and each reference 3, so 333 references make 1 + 999 = 1000. That is
    // accepted, so the limit is inclusive, and references to class descriptions do not count.
    EXPECT_EQ(KeyedUnarchiver::unarchive(nodes(333), allowed(), nullptr, limits).toList().size(), 333) << "1000 values";
    QString error;
    EXPECT_FALSE(KeyedUnarchiver::unarchive(nodes(334), allowed(), &error, limits).isValid()) << "1003 values";
    EXPECT_TRUE(error.contains("stands for more than 1000 values")) << error.toStdString();

    // Staying within the limit must not cost any content: the innermost text is still there at the
    // last index of the last array.
    QVariantList const two = KeyedUnarchiver::unarchive(shared(2, 31), allowed(), nullptr, limits).toList();
    ASSERT_EQ(two.size(), 31);
    EXPECT_EQ(two.last().toList().value(30), "x") << "shared values come back at every reference";
}

// Many objects naming one text, data or date object share the one value decoded: a file of a few
// hundred kilobytes must not stand for hundreds of megabytes of copies.
TEST(KeyedArchive, ObjectsThatNameOneValueShareItsOneCopy)
{
    constexpr int nodeCount = 200;
    // With a copy per node, 200 nodes of 500,000 UTF-16 characters would take 200 MB for the names
    // alone, while the archive holds the text once.
    QString const text(500'000, u't');
    QByteArray const data(500'000, 'd');
    QDateTime const when(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    auto const described = [](char const* name) { return QVariantMap{{"$classname", name}, {"$classes", QStringList{name}}}; };
    // These indexes depend on the order in which the objects are listed in the loop below: three
    // class descriptions after "$null", then text, data and date at 4, 5 and 6.
    QVariant const null = QVariant::fromValue(uid(0)), textObject = QVariant::fromValue(uid(4)),
                   dataObject = QVariant::fromValue(uid(5)), dateObject = QVariant::fromValue(uid(6));
    struct Case {
        char const* what;
        QVariant name, extras, when;
    } const cases[] = {
        {"a text as every node's name", textObject, null, null},
        {"a data object as every node's extras", null, dataObject, null},
        {"a date as every node's date", null, null, dateObject},
        {"a text as every node's name and extras", textObject, textObject, null},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The date's "time" is the number of seconds from the start of 2001 to `when`: 8521 and a
        // half days, or 736,257,600.
        QVariantList objects{"$null", described("Array"), described("Node"), described("Date"), text, data,
                             QVariantMap{{"$class", QVariant::fromValue(uid(3))}, {"time", double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(when))}}};
        QVariantList items;
        for (int i = 0; i < nodeCount; ++i) {
            // size() is read before the append below, so it is the index that the node is about to
            // get; the first node gets 7.
            items << QVariant::fromValue(uid(objects.size()));
            objects << QVariantMap{{"$class", QVariant::fromValue(uid(2))}, {"name", c.name}, {"extras", c.extras}, {"when", c.when}};
        }
        objects << QVariantMap{{"$class", QVariant::fromValue(uid(1))}, {"items", items}};
        QByteArray const bytes = withObjects(
            {{"$archiver", "KeyedArchiver"}, {"$version", 100000}, {"$top", QVariantMap{{"root", QVariant::fromValue(uid(objects.size() - 1))}}}},
            objects);
        QString error;
        QVariantList const nodes = KeyedUnarchiver::unarchive(bytes, allowed(), &error).toList();
        ASSERT_EQ(nodes.size(), nodeCount) << error.toStdString();
        // Every node's values lie in the first node's buffers: the archive's values once.
        auto const first = std::dynamic_pointer_cast<Node>(nodes.first().value<CodablePtr>());
        ASSERT_TRUE(first);
        // Equal text would not prove sharing, so the addresses of the buffers are compared.
        // constData() is used because it does not detach; a call that detached would make a
        // private copy and spoil the comparison.
        for (QVariant const& item : nodes) {
            auto const node = std::dynamic_pointer_cast<Node>(item.value<CodablePtr>());
            ASSERT_TRUE(node);
            EXPECT_EQ(node->name.size(), c.name == textObject ? text.size() : 0);
            EXPECT_EQ(node->name.constData(), first->name.constData());
            EXPECT_EQ(node->extras.typeId(), first->extras.typeId());
            // Reached with content in the last case, where one text object serves a text field and
            // a field of any value. Both must be handed the same decoded buffer, not one buffer
            // per way of reading.
            if (node->extras.typeId() == QMetaType::QString) {
                EXPECT_EQ(node->extras.toString().constData(), node->name.constData()) << "one text on both paths";
            }
            if (node->extras.typeId() == QMetaType::QByteArray) {
                EXPECT_EQ(node->extras.toByteArray().size(), data.size());
                EXPECT_EQ(node->extras.toByteArray().constData(), first->extras.toByteArray().constData());
            }
            EXPECT_EQ(node->when, c.when == dateObject ? when : QDateTime());
        }
    }
}
