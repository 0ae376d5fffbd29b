#include <gtest/gtest.h>

#include <QMimeData>
#include <QTemporaryFile>
#include <QTimeZone>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/appframe/KeyedArchive.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/UserDefaults.h"
#include "testing/DeepPlists.h"

using namespace appframe;

TEST(ReadAtMost, TakesTheFilesBytesInABufferOfTheirSizeUpToTheLimit)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("hello world");
    file.seek(0);
    qint64 const limit = PlistLimits().maximumBytes;
    QByteArray const all = readAtMost(file, limit);
    EXPECT_EQ(all, "hello world");
    EXPECT_LT(all.capacity(), 4096) << "not a buffer of the limit's size";
    file.seek(0);
    EXPECT_EQ(readAtMost(file, 5), "hello");
    EXPECT_EQ(readAtMost(file, limit), " world") << "from the file's position";
    EXPECT_EQ(readAtMost(file, limit), "");
}

namespace {

struct Read {
    bool valid;
    QString error;
};

// Every reader of outside property lists in the library, each fed the same bytes.
std::vector<std::pair<char const*, std::function<Read(QByteArray const&)>>> const& readers()
{
    static std::vector<std::pair<char const*, std::function<Read(QByteArray const&)>>> const all{
        {"parsePlist",
         [](QByteArray const& bytes) {
             QString error;
             bool const valid = parsePlist(bytes, &error).isValid();
             return Read{valid, error};
         }},
        {"keyed archive",
         [](QByteArray const& bytes) {
             QString error;
             bool const valid = KeyedUnarchiver::unarchive(bytes, KeyedUnarchiver::AllowedClasses(), &error).isValid();
             return Read{valid, error};
         }},
        {"readPlistFile",
         [](QByteArray const& bytes) {
             QTemporaryFile file;
             if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
                 return Read{false, "cannot write the file"};
             QString error;
             bool const valid = readPlistFile(file.fileName(), &error).isValid();
             return Read{valid, error};
         }},
        {"pasteboard",
         [](QByteArray const& bytes) {
             QMimeData data;
             data.setData(Pasteboard::mimeType("PrlUserPboardType"), bytes);
             return Read{Pasteboard(&data).propertyList("PrlUserPboardType").isValid(), {}};
         }},
        {"arguments",
         [](QByteArray const& bytes) {
             // A value that is no property list stays the argument's text.
             UserDefaults defaults(QStringLiteral("net.parlane.Test"), platform::preferences::PreferenceStore("/nonexistent"));
             defaults.setArguments({"-Deep", QString::fromUtf8(bytes)});
             return Read{defaults.object("Deep").typeId() != QMetaType::QString, {}};
         }},
    };
    return all;
}

} // namespace

// libplist builds and frees its trees recursively, and builds a binary list's shared object at
// every reference: a binary list's depth, values and their bytes are measured before the bytes
// reach it, and an XML list is built by a reader that stops at the limits, whatever markup hides
// its nesting.
TEST(PropertyList, NestingBeyondTheLimitsIsRefusedByEveryReaderBeforeLibplistBuildsIt)
{
    QString const tooDeep = QStringLiteral("property list nested deeper than 64 levels");
    QString const tooMany = QStringLiteral("property list holds more than 1000000 values");
    QString const tooLarge = QStringLiteral("property list holds more than 33554432 bytes of texts and data");
    QString const malformed = QStringLiteral("not a property list, or a truncated one");
    struct Case {
        char const* name;
        std::string bytes;
        QString refusal;  // empty when the list is read
    };
    using deep_plists::nestedXml;
    using deep_plists::nestedXmlArrays;
    // Markup of every kind that holds an end tag, after each start tag or in the document type.
    std::string_view const comment = "<array><!--></array>-->", instruction = "<array><?end </array>?>",
                           cdata = "<array><string><![CDATA[</string></array>]]></string>",
                           quotes = "<array a=\"'\" b=\"'/>\">", subset = "<!DOCTYPE plist [<!ENTITY e \"]>\">]>";
    std::string wide = "<plist><array>";
    for (int i = 0; i < 2'000'000; ++i)
        wide += "<true/>";
    wide += "</array></plist>";
    Case const cases[] = {
        {"XML, 200,000 levels", nestedXmlArrays(200'000), tooDeep},
        {"XML, 100,000 levels", nestedXmlArrays(100'000), tooDeep},
        {"XML, at the limit", nestedXmlArrays(65), {}},
        {"XML, one past the limit", nestedXmlArrays(66), tooDeep},
        {"XML, dictionaries at the limit", nestedXml(65, "<dict><key>k</key>", "</dict>"), {}},
        {"XML, dictionaries one past the limit", nestedXml(66, "<dict><key>k</key>", "</dict>"), tooDeep},
        {"XML, 200,000 levels of \"<!-->\" comments holding \"</>\"", deep_plists::commentListArrays(200'000), tooDeep},
        {"XML, unclosed comment lists up to the readers' 16 MiB", nestedXml(930'000, "<array><!--></>-->", ""), tooDeep},
        {"XML, comment lists at the limit", deep_plists::commentListArrays(65), {}},
        {"XML, comment lists one past the limit", deep_plists::commentListArrays(66), tooDeep},
        {"XML, comments holding end tags at the limit", nestedXmlArrays(65, comment), {}},
        {"XML, comments holding end tags one past the limit", nestedXmlArrays(66, comment), tooDeep},
        {"XML, instructions holding end tags at the limit", nestedXmlArrays(65, instruction), {}},
        {"XML, instructions holding end tags one past the limit", nestedXmlArrays(66, instruction), tooDeep},
        {"XML, CDATA holding end tags, its text at the limit", nestedXmlArrays(64, cdata), {}},
        {"XML, CDATA holding end tags, its text one past the limit", nestedXmlArrays(65, cdata), tooDeep},
        {"XML, both quotes in the tags at the limit", nestedXmlArrays(65, quotes), {}},
        {"XML, both quotes in the tags one past the limit", nestedXmlArrays(66, quotes), tooDeep},
        {"XML, an internal subset holding \"]>\" at the limit", nestedXmlArrays(65, "<array>", subset), {}},
        {"XML, an internal subset holding \"]>\" one past the limit", nestedXmlArrays(66, "<array>", subset), tooDeep},
        {"XML, 200,000 levels after an unterminated comment", nestedXmlArrays(200'000, "<array><!--"), malformed},
        {"XML, 200,000 levels in an unterminated CDATA section", nestedXmlArrays(200'000, "<string><![CDATA[<array>"), malformed},
        {"XML, 2,000,000 values up to the readers' 16 MiB", wide, tooMany},
        // Read in linear time: libplist's dictionaries hash keys into buckets that these share.
        {"XML, 300,000 keys of one hash up to the readers' 16 MiB", deep_plists::keysSharingAHash(16 << 20), {}},
        {"binary, 100,000 levels", deep_plists::chainedBinaryArrays(100'000), tooDeep},
        {"binary, 50,000 levels", deep_plists::chainedBinaryArrays(50'000), tooDeep},
        {"binary, at the limit", deep_plists::chainedBinaryArrays(65), {}},
        {"binary, one past the limit", deep_plists::chainedBinaryArrays(66), tooDeep},
        {"binary, 2^40 values in 40 shared arrays", deep_plists::chainedBinaryArrays(40, 2), tooMany},
        {"binary, 2^19 values in 19 shared arrays", deep_plists::chainedBinaryArrays(19, 2), {}},
        {"XML, 200,000 levels after a quoted \"[\" in the document type", deep_plists::quotedDocumentTypeArrays(200'000), malformed},
        {"XML, 2 levels after a quoted \"[\" in the document type", deep_plists::quotedDocumentTypeArrays(2), malformed},
        {"XML, 200,000 levels of start tags with a quoted \"/>\"", deep_plists::quotedAttributeArrays(200'000), tooDeep},
        {"XML, 100 levels of start tags with a quoted \"/>\"", deep_plists::quotedAttributeArrays(100), tooDeep},
        {"XML, at the limit, quoted text in the document type and the tags",
         nestedXmlArrays(65, "<array a=\"[x]\">", "<!DOCTYPE plist PUBLIC \"-//Parlane//Lists\" \"lists.dtd\">"), {}},
        {"XML, one past the limit, quoted text in the tags", nestedXmlArrays(66, "<array a=\"1\">"), tooDeep},
        {"binary, 2^18 references to one text of 1,000 characters", deep_plists::sharedBinaryText(18, 1000), tooLarge},
        {"binary, 2^18 references to one text of 10 characters", deep_plists::sharedBinaryText(18, 10), {}},
        // Counted as the program writes them again: each unit that is not UTF-8 as U+FFFD.
        {"binary, 2^15 references to a text of 400 units that are not UTF-8", deep_plists::sharedBinaryText(15, 400, '\xe9'), tooLarge},
        {"binary, 2^15 references to a text of 100 units that are not UTF-8", deep_plists::sharedBinaryText(15, 100, '\xe9'), {}},
    };
    for (Case const& c : cases) {
        QByteArray const bytes = QByteArray::fromStdString(c.bytes);
        bool const xml = bytes.startsWith('<');
        for (auto const& [reader, read] : readers()) {
            bool const archive = std::string_view(reader) == "keyed archive";
            // Arguments take XML only; a list that is read is not an archive, and an archive keeps
            // one copy of a shared text (its bytes are bounded by the reader's own measure).
            if ((std::string_view(reader) == "arguments" && !xml) || (archive && (c.refusal.isEmpty() || c.refusal == tooLarge)))
                continue;
            SCOPED_TRACE(std::string(c.name) + " through " + reader);
            Read const result = read(bytes);
            EXPECT_EQ(result.valid, c.refusal.isEmpty());
            bool const saysWhy = reader == std::string_view("parsePlist") || archive || reader == std::string_view("readPlistFile");
            if (saysWhy) {
                EXPECT_EQ(result.error, c.refusal);
            }
        }
    }
}

// Texts and keys are written as their UTF-8 form, whatever their length or characters; a NUL
// would cut them, so a list with one is not written at all.
TEST(PropertyList, TextsAndKeysAreWrittenWholeAndANulIsRefused)
{
    QString const lone = QString(QChar(0xD800)) + QStringLiteral("x");
    for (QString const& text : {QString(), QStringLiteral("a"), QString(63, u'x'), QString(64, u'y'),
                                QStringLiteral("caf\u00e9"), QStringLiteral("\u6771\u4eac\U0001F600"), lone}) {
        QVariantMap const list{{text + QStringLiteral("key"), text}, {QStringLiteral("n"), -1},
                               {QStringLiteral("big"), qint64(-5'000'000'000)}};
        QString const written = QString::fromUtf8(text.toUtf8());  // a lone surrogate becomes "?"
        QVariantMap const expected{{written + QStringLiteral("key"), written}, {QStringLiteral("n"), -1},
                                   {QStringLiteral("big"), qint64(-5'000'000'000)}};
        for (PlistFormat const format : {PlistFormat::Binary, PlistFormat::Xml}) {
            QByteArray const bytes = plistBytes(list, format);
            ASSERT_FALSE(bytes.isEmpty()) << text.size();
            EXPECT_EQ(parsePlist(bytes).toMap(), expected) << text.toStdString();
        }
    }
    QString const withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_TRUE(plistBytes(QVariantMap{{"k", withNul}}, PlistFormat::Binary).isEmpty());
    EXPECT_TRUE(plistBytes(QVariantMap{{withNul, 1}}, PlistFormat::Binary).isEmpty());
    EXPECT_TRUE(plistBytes(QVariantList{QString(70, u'z') + withNul}, PlistFormat::Xml).isEmpty());
}

// A date keeps its milliseconds in either form on either side of 2001 (whose dates count back from
// it), and rewriting it changes nothing more. An XML date is written with its fraction, which
// libplist's own reader (that of the program's older versions) takes to the whole second, toward
// the past; a date without one is written as before.
TEST(PropertyList, DatesReadAndWriteExactlyOnBothSidesOf2001)
{
    auto const utc = [](int year, int month, int day, int h, int m, int s, int ms) {
        return QDateTime(QDate(year, month, day), QTime(h, m, s, ms), QTimeZone::utc());
    };
    for (QDateTime const& date : {utc(2000, 12, 31, 23, 59, 59, 500), utc(2000, 12, 31, 23, 59, 58, 500), utc(2000, 12, 31, 23, 59, 59, 999),
                                  utc(2000, 12, 31, 23, 59, 59, 1), utc(2000, 12, 31, 23, 59, 59, 0), utc(2001, 1, 1, 0, 0, 0, 0),
                                  utc(2001, 1, 1, 0, 0, 0, 500), utc(2001, 1, 1, 0, 0, 1, 1), utc(1950, 6, 1, 12, 0, 0, 250),
                                  utc(1934, 1, 1, 0, 0, 0, 125), utc(2024, 2, 29, 13, 14, 15, 750), utc(2038, 1, 19, 3, 14, 8, 999)}) {
        for (PlistFormat const format : {PlistFormat::Binary, PlistFormat::Xml}) {
            SCOPED_TRACE(date.toString(Qt::ISODateWithMs).toStdString() + (format == PlistFormat::Xml ? " in XML" : " in binary"));
            QVariant const once = parsePlist(plistBytes(QVariantList{date}, format));
            QVariant const twice = parsePlist(plistBytes(once, format));
            EXPECT_EQ(once.toList().value(0).toDateTime(), date);
            EXPECT_EQ(twice.toList().value(0).toDateTime(), date);
        }
        QByteArray const xml = plistBytes(QVariantList{date}, PlistFormat::Xml);
        plist_t byLibplist = nullptr;
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &byLibplist);
        PlistNode const owned(byLibplist);
        EXPECT_EQ(plistValue(owned.get()).toList().value(0).toDateTime(), date.addMSecs(-date.time().msec())) << xml.toStdString();
    }
    auto const xmlOf = [](QDateTime const& date) {
        QByteArray const xml = plistBytes(QVariantList{date}, PlistFormat::Xml);
        qsizetype const start = xml.indexOf("<date>");
        return start < 0 ? QByteArray() : xml.mid(start, xml.indexOf("</date>") + 7 - start);
    };
    EXPECT_EQ(xmlOf(utc(2000, 12, 31, 23, 59, 59, 500)), "<date>2000-12-31T23:59:59.5Z</date>");
    EXPECT_EQ(xmlOf(utc(2001, 1, 1, 0, 0, 0, 10)), "<date>2001-01-01T00:00:00.01Z</date>");
    EXPECT_EQ(xmlOf(utc(1999, 7, 4, 10, 20, 30, 0)), "<date>1999-07-04T10:20:30Z</date>");
    // Each date where it stands, among texts that look like dates.
    QVariantMap const nested{{"a", QVariantList{utc(2000, 12, 31, 23, 59, 59, 1), QVariantMap{{"<date>", "</date>"}, {"b", utc(1970, 1, 1, 0, 0, 0, 2)}}}},
                             {"c", utc(2001, 1, 1, 0, 0, 0, 3)}, {"d", QVariantList{}}, {"e", utc(2001, 1, 1, 0, 0, 0, 4)}};
    EXPECT_EQ(parsePlist(plistBytes(nested, PlistFormat::Xml)), nested);
    // An XML date's fraction, which other writers give, is read too.
    for (auto const& [text, date] : {std::pair{"2000-12-31T23:59:59.5Z", utc(2000, 12, 31, 23, 59, 59, 500)},
                                     std::pair{"2000-12-31T23:59:58.25Z", utc(2000, 12, 31, 23, 59, 58, 250)},
                                     std::pair{"2001-01-01T00:00:00.75Z", utc(2001, 1, 1, 0, 0, 0, 750)},
                                     std::pair{"1999-07-04T10:20:30Z", utc(1999, 7, 4, 10, 20, 30, 0)}}) {
        QByteArray const xml = QByteArray("<plist><date>") + text + "</date></plist>";
        EXPECT_EQ(parsePlist(xml).toDateTime(), date) << text;
    }
}

// A value is written, in either form, into a file that reads as the same value, or not at all:
// then the file keeps what it held and the writer says why.
TEST(PropertyList, WhatTheProgramWritesItReadsAgain)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QString const path = file.fileName();
    ASSERT_TRUE(writePlistFile(path, QVariantList{"kept"}));
    struct Case {
        char const* name;
        QVariant value;
        bool writtenInXml, writtenInBinary;
    };
    auto const read = [](std::string const& list) { return parsePlist(QByteArray::fromStdString(list)); };
    Case const cases[] = {
        {"2^15 references to a text of 100 units that are not UTF-8", read(deep_plists::sharedBinaryText(15, 100, '\xe9')), true, true},
        {"2^14 references to a text of 1,200 characters (19 MB in XML)", read(deep_plists::sharedBinaryText(14, 1200)), false, true},
        {"2^16 values in 16 shared arrays", read(deep_plists::chainedBinaryArrays(16, 2)), true, true},
        {"9 million characters, 18 MB in UTF-8 and in UTF-16", QVariantList{QString(9'000'000, u'\u00e9')}, false, false},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(c.value.isValid()) << c.name;
        for (PlistFormat const format : {PlistFormat::Binary, PlistFormat::Xml}) {
            SCOPED_TRACE(std::string(c.name) + (format == PlistFormat::Xml ? ", in XML" : ", in binary"));
            QVariant const before = readPlistFile(path);
            QString error;
            bool const written = writePlistFile(path, c.value, format, &error);
            EXPECT_EQ(written, format == PlistFormat::Xml ? c.writtenInXml : c.writtenInBinary) << error.toStdString();
            if (written) {
                EXPECT_EQ(readPlistFile(path), c.value);
            } else {
                EXPECT_TRUE(error.contains("would not be read again")) << error.toStdString();
                EXPECT_EQ(readPlistFile(path), before);
            }
        }
    }
}
