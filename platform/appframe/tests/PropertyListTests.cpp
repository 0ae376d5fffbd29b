#include <gtest/gtest.h>

#include <QMimeData>
#include <QTemporaryFile>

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
             return Read{defaults.object("Deep").typeId() == QMetaType::QVariantList, {}};
         }},
    };
    return all;
}

} // namespace

// libplist builds and frees its trees recursively, and builds a binary list's shared object at
// every reference: the depth, the values and their bytes are measured before the bytes reach it,
// and XML whose quotes would hide its nesting from the scan is refused.
TEST(PropertyList, NestingBeyondTheLimitsIsRefusedByEveryReaderBeforeLibplistBuildsIt)
{
    QString const tooDeep = QStringLiteral("property list nested deeper than 64 levels");
    QString const tooMany = QStringLiteral("property list holds more than 1000000 values");
    QString const tooLarge = QStringLiteral("property list holds more than 33554432 bytes of texts and data");
    QString const quoted = QStringLiteral("property list with the end of its markup in quotes");
    struct Case {
        char const* name;
        std::string bytes;
        QString refusal;  // empty when the list is read
    };
    Case const cases[] = {
        {"XML, 200,000 levels", deep_plists::nestedXmlArrays(200'000), tooDeep},
        {"XML, 100,000 levels", deep_plists::nestedXmlArrays(100'000), tooDeep},
        {"XML, at the limit", deep_plists::nestedXmlArrays(65), {}},
        {"XML, one past the limit", deep_plists::nestedXmlArrays(66), tooDeep},
        {"binary, 100,000 levels", deep_plists::chainedBinaryArrays(100'000), tooDeep},
        {"binary, 50,000 levels", deep_plists::chainedBinaryArrays(50'000), tooDeep},
        {"binary, at the limit", deep_plists::chainedBinaryArrays(65), {}},
        {"binary, one past the limit", deep_plists::chainedBinaryArrays(66), tooDeep},
        {"binary, 2^40 values in 40 shared arrays", deep_plists::chainedBinaryArrays(40, 2), tooMany},
        {"binary, 2^19 values in 19 shared arrays", deep_plists::chainedBinaryArrays(19, 2), {}},
        {"XML, 200,000 levels after a quoted \"[\" in the document type", deep_plists::quotedDocumentTypeArrays(200'000), quoted},
        {"XML, 2 levels after a quoted \"[\" in the document type", deep_plists::quotedDocumentTypeArrays(2), quoted},
        {"XML, 200,000 levels of start tags with a quoted \"/>\"", deep_plists::quotedAttributeArrays(200'000), quoted},
        {"XML, 100 levels of start tags with a quoted \"/>\"", deep_plists::quotedAttributeArrays(100), quoted},
        {"XML, at the limit, quoted text in the document type and the tags",
         deep_plists::nestedXmlArrays(65, "<array a=\"[x]\">", "<!DOCTYPE plist PUBLIC \"-//Parlane//Lists\" \"lists.dtd\">"), {}},
        {"XML, one past the limit, quoted text in the tags", deep_plists::nestedXmlArrays(66, "<array a=\"1\">"), tooDeep},
        {"binary, 2^18 references to one text of 1,000 characters", deep_plists::sharedBinaryText(18, 1000), tooLarge},
        {"binary, 2^18 references to one text of 10 characters", deep_plists::sharedBinaryText(18, 10), {}},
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
