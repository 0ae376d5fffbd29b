// The importer: what it finds in archive files of every kind, its plug-in interface, and its
// command-line front end.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include "platform/appframe/KeyedArchive.h"
#include "plugins/ParlaneImporter/ImporterAttributes.h"
#include "testing/DeepPlists.h"
#include "testing/ExpandingArchives.h"

using namespace ParlaneImporterKeys;

namespace {

// An archived object as the application writes it: a class name and its keys.
struct Archived : appframe::Codable {
    QString name;
    QVariantMap fields;
    Archived(QString n, QVariantMap f) : name(std::move(n)), fields(std::move(f)) {}
    QString archiveClassName() const override { return name; }
    void encode(appframe::KeyedArchiver& archiver) const override
    {
        // The map is sorted by key, so the fields are written in key order, whatever order an
        // initializer lists them in.
        for (auto field = fields.cbegin(); field != fields.cend(); ++field)
            archiver.encode(field.key(), field.value());
    }
};

// Wraps the object in a shared pointer held by a QVariant, so it can be a field of another object,
// an element of a list or the root of an archive.
QVariant object(QString const& name, QVariantMap const& fields)
{
    return QVariant::fromValue(appframe::CodablePtr(std::make_shared<Archived>(name, fields)));
}

// The ID sits one level down, in a PrlIdentity. Without a pretty name the key is left out
// altogether, not written as an empty string; a conversation with such a user is expected to be
// titled "Conversation with (null)".
QVariant user(QString const& id, QVariant const& prettyName = {})
{
    QVariantMap fields{{"identity", object("PrlIdentity", {{"userID", id}, {"cloudType", 0}})}};
    if (prettyName.isValid())
        fields.insert("prettyName", prettyName);
    return object("PrlUser", fields);
}

// The 700 milliseconds are there to show whether a date loses its fraction on import. UTC keeps
// the expected values the same in every time zone the tests run in.
QDateTime const sent(QDate(2007, 8, 15), QTime(14, 32, 5, 700), QTimeZone::utc());

// The sender is always anna, and an invalid text leaves the key out, which is what the row
// "message without text" needs. An empty string would still be written as a text.
QVariant message(QString const& kind, QVariant const& text, int type = 0)
{
    QVariantMap fields{{"sender", user("anna")}, {"type", type}, {"source", 2}, {"date", sent}, {"hasFormatting", false}};
    if (text.isValid())
        fields.insert("text", text);
    return object(kind, fields);
}

// Created a minute before the messages, at 14:31:05.700, so that an imported date tells which kind
// of entry it came from. A notifier has no sender.
QVariant notifier(QString const& text)
{
    return object("PrlNotifier", {{"family", "Alert"}, {"title", "Title"}, {"message", text}, {"created", sent.addSecs(-60)}});
}

// Returns the bare fields and not an object, so a case can add or replace a key before wrapping
// them. The identity is the archive's own user, which is why the expected author lists start with
// "me" and "Me Myself".
QVariantMap discussion(QVariantList const& participants, QVariantList const& history)
{
    return {{"version", 0}, {"identity", user("me", "Me Myself")}, {"participants", participants}, {"history", history}};
}

// GoogleTest builds a new fixture for each test, so each has an empty folder of its own, deleted
// with its files when the test ends.
class ImporterTest : public ::testing::Test {
protected:
    // Opening for writing truncates, so a name can be used again within a test. The file is
    // closed, and so flushed, when the function returns, before a caller hands the path to the
    // importer.
    QString write(QString const& name, QByteArray const& data)
    {
        QString const path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    QString archive(QString const& name, QVariant const& root) { return write(name, appframe::KeyedArchiver::archivedData(root)); }

    // The attributes set, and whether the import succeeded.
    std::pair<bool, QVariantMap> import(QString const& path)
    {
        // New attributes for each import, so nothing found in one file can show up in the result
        // of the next. They are returned after a failure too, because an import may set some
        // before it gives up.
        ParlaneImporterAttributes attributes;
        bool const ok = GetMetadataForFile(nullptr, &attributes, "net.parlane.orvchat", path.toUtf8().constData());
        return {ok, attributes.values};
    }

    QTemporaryDir folder;
};

// Each row is archived, imported and compared attribute by attribute. The refused rows also fix
// how far the importer gets: an empty history leaves just the title, while a message without text
// leaves the title and the authors.
TEST_F(ImporterTest, ArchivesOfEveryKind)
{
    // Only two of the three have a pretty name, so the conference row expects five author entries
    // for them after the user's own two, while its title counts participants and says 3.
    QVariantList const three{user("anna", "Anna A"), user("bert"), user("carl", "Carl C")};
    QVariantMap chatWithName = discussion({user("anna")}, {message("PrlChatMessage", "hi all")});
    chatWithName.insert("displayName", "Lobby 1");
    struct Case {
        char const* name;
        QVariant root;
        bool imported;
        // A QVariant and not a string, so that {} stands for a title that was never set, which
        // differs from an empty one.
        QVariant title;
        QStringList authors;
        QString text;
    } const cases[] = {
        {"conversation", object("PrlConversation", discussion({user("anna", "Anna A")}, {message("PrlConversationMessage", "hello ")})),
         true, "Conversation with Anna A", {"me", "Me Myself", "anna", "Anna A"}, "hello "},
        {"no pretty name", object("PrlConversation", discussion({user("anna")}, {message("PrlConversationMessage", "x")})), true,
         "Conversation with (null)", {"me", "Me Myself", "anna"}, "x"},
        {"conference", object("PrlConference", discussion(three, {message("PrlConferenceMessage", "a"), notifier("b")})), true,
         "Conference with 3 Friends", {"me", "Me Myself", "anna", "Anna A", "bert", "carl", "Carl C"}, "ab"},
        {"chat", object("PrlChat", chatWithName), true, "Chat Archive for \"Lobby 1\"", {"me", "Me Myself", "anna"}, "hi all"},
        {"chat without name", object("PrlChat", discussion({}, {message("PrlChatMessage", "hi")})), true, "Chat Archive for \"\"",
         {"me", "Me Myself"}, "hi"},
        {"plain discussion", object("PrlDiscussion", discussion({user("anna")}, {notifier("news")})), true, {},
         {"me", "Me Myself", "anna"}, "news"},
        {"buzz", object("PrlConversation", discussion({user("anna")}, {message("PrlConversationMessage", "BUZZ!", 2)})), true,
         "Conversation with (null)", {"me", "Me Myself", "anna"}, "BUZZ!"},
        {"empty history", object("PrlConversation", discussion({user("anna", "A")}, {})), false, "Conversation with A", {}, {}},
        {"no participants", object("PrlConversation", discussion({}, {message("PrlConversationMessage", "x")})), false, {}, {}, {}},
        {"message without text", object("PrlConference", discussion({}, {message("PrlConferenceMessage", {})})), false,
         "Conference with 0 Friends", {"me", "Me Myself"}, {}},
        {"participant without ID", object("PrlConference", discussion({object("PrlUser", {})}, {notifier("x")})), false,
         "Conference with 1 Friends", {}, {}},
        {"version 1", object("PrlConversation", [] {
             QVariantMap fields = discussion({user("anna")}, {notifier("x")});
             // Replaces the 0 that discussion() put there, since a map holds one value for each
             // key. The row expects a refusal with no attribute set, so the version has to be
             // checked before the title is made.
             fields.insert("version", 1);
             return fields;
         }()),
         false, {}, {}, {}},
        {"root of another class", object("PrlUser", {}), false, {}, {}, {}},
        {"class outside the readers", object("NSWindow", discussion({}, {})), false, {}, {}, {}},
        {"history of other objects", object("PrlConference", discussion({}, {user("anna")})), false, {}, {}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const [ok, attributes] = import(archive(c.name, c.root));
        EXPECT_EQ(ok, c.imported);
        EXPECT_EQ(attributes.value(kMDItemTitle), c.title);
        EXPECT_EQ(attributes.value(kMDItemDisplayName), c.title);
        // A missing attribute converts to an empty list here, and to an empty string on the next
        // line, so {} in a row does not tell a missing value from an empty one.
        EXPECT_EQ(attributes.value(kMDItemAuthors).toStringList(), c.authors);
        EXPECT_EQ(attributes.value(kMDItemTextContent).toString(), c.text);
        if (c.imported) {
            // The row with the text "news" has a notifier alone, and its date keeps the fraction:
            // 14:31:05.700. The others expect the message's 14:32:05 without the 700 milliseconds.
            // That holds for the conference as well, though its notifier, second in the history,
            // is a minute older.
            EXPECT_EQ(attributes.value(kMDItemContentCreationDate).toDateTime(),
                      c.text == "news" ? sent.addSecs(-60) : QDateTime(sent.date(), QTime(14, 32, 5), QTimeZone::utc()))
                << "whole seconds";
        }
    }
}

// Covers an empty file, a bare signature, an archive cut in half, a long run of 0xff, a path where
// no file exists, and null for every argument.
TEST_F(ImporterTest, BytesThatAreNoArchiveAreRefused)
{
    QByteArray const whole = appframe::KeyedArchiver::archivedData(
        object("PrlConversation", discussion({user("anna")}, {message("PrlConversationMessage", "hello")})));
    for (QByteArray const& bytes : {QByteArray(), QByteArray("bplist00"), whole.left(whole.size() / 2), QByteArray(100000, '\xff')})
        EXPECT_FALSE(import(write("bytes", bytes)).first);
    EXPECT_FALSE(import(folder.filePath("missing")).first);
    EXPECT_FALSE(GetMetadataForFile(nullptr, nullptr, nullptr, nullptr));
}

// Follows one instance from the factory to its last release. The count starts at 1, the two
// interface queries that succeed bring it to 3, AddRef makes it 4, and four releases take it down
// to 0.
TEST_F(ImporterTest, ThePlugInInterface)
{
    ParlaneUUID* const type = ParlaneUUIDCreateFromString(kParlaneImporterTypeID);
    ParlaneUUID* const other = ParlaneUUIDCreateFromString(kParlaneImporterInterfaceID);
    ParlaneUUID* const factory = ParlaneUUIDCreateFromString(kParlaneImporterFactoryID);
    ASSERT_TRUE(type && other && factory);
    EXPECT_FALSE(ParlaneUUIDCreateFromString("no uuid"));
    // The interface ID is a well-formed UUID but not the importer type, so this checks that the
    // factory compares the type it is asked for.
    EXPECT_EQ(MetadataImporterPluginFactory(nullptr, other), nullptr) << "another type";

    auto* const plugin = static_cast<MetadataImporterPluginType*>(MetadataImporterPluginFactory(nullptr, type));
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->refCount, 1u);
    EXPECT_EQ(ParlanePlugInInstanceCountForFactory(factory), 1);
    MDImporterInterfaceStruct const& table = *plugin->conduitInterface;
    EXPECT_EQ(table.reserved, nullptr);
    EXPECT_EQ(table.ImporterImportData, &GetMetadataForFile);

    struct Case {
        char const* interface;
        int32_t result;
    } const cases[] = {
        {kParlaneImporterInterfaceID, 0},
        {kParlaneIUnknownInterfaceID, 0},
        {kParlaneImporterTypeID, E_NOINTERFACE},
        {kParlaneImporterFactoryID, E_NOINTERFACE},
    };
    for (Case const& c : cases) {
        ParlaneUUID* const interface = ParlaneUUIDCreateFromString(c.interface);
        // Starts as a pointer that is not null, so the null expected after a refused query proves
        // that QueryInterface wrote it and did not just leave the variable alone.
        void* found = reinterpret_cast<void*>(1);
        uint32_t const before = plugin->refCount;
        EXPECT_EQ(table.QueryInterface(plugin, ParlaneUUIDGetBytes(interface), &found), c.result) << c.interface;
        EXPECT_EQ(found, c.result == 0 ? plugin : nullptr);
        // A successful query takes a reference that the caller must release; a refused one must
        // leave the count as it was. The releases after the loop give back the two taken here.
        EXPECT_EQ(plugin->refCount, before + (c.result == 0 ? 1 : 0));
        ParlaneUUIDRelease(interface);
    }
    EXPECT_EQ(table.AddRef(plugin), 4u);
    EXPECT_EQ(table.Release(plugin), 3u);
    EXPECT_EQ(table.Release(plugin), 2u);
    EXPECT_EQ(table.Release(plugin), 1u);
    EXPECT_EQ(table.Release(plugin), 0u);
    // The instance is gone by now, so neither plugin nor its table may be used. The count is asked
    // for by the factory's ID instead.
    EXPECT_EQ(ParlanePlugInInstanceCountForFactory(factory), 0) << "the last release frees the instance";
    for (ParlaneUUID* uuid : {type, other, factory})
        ParlaneUUIDRelease(uuid);
}

// A bad file must not keep a good one from being printed: the good one goes to standard output,
// the bad one is named on standard error, and the exit code is 1 for the run as a whole.
TEST_F(ImporterTest, TheFrontEndPrintsWhatItFinds)
{
    QString const good = archive("good.orvchat", object("PrlConversation", discussion({user("anna", "Anna A")}, {message("PrlConversationMessage", "hello")})));
    QString const bad = write("bad.orvchat", "nonsense");
    QProcess front;
    front.start(PARLANE_IMPORT, {good, bad});
    ASSERT_TRUE(front.waitForFinished(30000));
    EXPECT_EQ(front.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(front.readAllStandardOutput()),
              good + "\ntitle: Conversation with Anna A\ndate: 2007-08-15T14:32:05Z\nauthors: me, Me Myself, anna, Anna A\ntext: hello\n");
    EXPECT_EQ(QString::fromUtf8(front.readAllStandardError()), bad + ": not a readable archive of a discussion\n");
}

// What a peer's text may hold for a terminal: a window title, the clipboard, a cursor move (as
// markup codes would be read), and C1 and DEL.
TEST_F(ImporterTest, TheFrontEndPrintsNoControlCharacters)
{
    // Sequences of ESC and "[" up to their final letter are expected to vanish whole, so the
    // clear-screen code leaves nothing and the bold code leaves just the word. Of the others only
    // the ESC and BEL characters go, and their visible rest, such as "]0;owned", stays.
    QString const peer = QStringLiteral("\x1b]0;owned\x07\x1b]52;c;cm0gLXJm\x1b\\\x1b[2J\x1b[1mbold\x1b[x1m\u009b31m\x7f\tend");
    QString const path = archive("peer.orvchat", object("PrlConversation", discussion({user("anna", "Anna\x1b[8m")}, {
        message("PrlConversationMessage", peer), notifier("alert\x1b]0;x\x07")})));
    auto const [ok, attributes] = import(path);
    ASSERT_TRUE(ok);
    // The importer still hands on U+009B, DEL and the tab, and the notifier's text and the pretty
    // name are not stripped at all. Making them printable is left to the front end, checked below.
    EXPECT_EQ(attributes.value(kMDItemTextContent).toString(),
              QStringLiteral("]0;owned]52;c;cm0gLXJm\\bold\u009b31m\x7f\tendalert\x1b]0;x\x07"))
        << "a message is the program's plain text: its codes, and the controls but tab and line feed, removed";
    QProcess front;
    front.start(PARLANE_IMPORT, {path});
    ASSERT_TRUE(front.waitForFinished(30000));
    QString const printed = QString::fromUtf8(front.readAllStandardOutput());
    // What is left of the controls is printed as a backslash, an x and two hex digits: the tab
    // becomes \x09 and U+009B becomes \x9b. The line feeds are the front end's own.
    EXPECT_EQ(printed, path + "\ntitle: Conversation with Anna\\x1b[8m\ndate: 2007-08-15T14:32:05Z\n"
                              "authors: me, Me Myself, anna, Anna\\x1b[8m\n"
                              "text: ]0;owned]52;c;cm0gLXJm\\bold\\x9b31m\\x7f\\x09endalert\\x1b]0;x\\x07\n");
    // States the rule apart from the exact text above: besides line feeds, nothing below the
    // space, no DEL and nothing from U+0080 to U+009F may reach the terminal.
    for (QChar const c : printed)
        EXPECT_TRUE(c == u'\n' || (c >= u' ' && c != u'\x7f' && (c < u'\x80' || c >= u'\xa0'))) << int(c.unicode());
}

// A file of a few megabytes whose references stand for millions of values, or whose XML nests deeper
// than the stack holds behind quotes or comments, is refused, within a memory cap, and a transcript whose
// messages share one long text is cut.
TEST_F(ImporterTest, ArchivesThatStandForTooMuchAreRefusedOrCut)
{
    struct Case {
        char const* what;
        QByteArray bytes;
        bool imported;
    } const cases[] = {
        {"one message 200,000 times: 1,200,000 values", expanding_archives::conversation(200'000, true), false},
        {"one message 100,000 times", expanding_archives::conversation(100'000, true), false},
        {"20,000 messages sharing a text of 1,000 characters", expanding_archives::conversation(20'000, false, QString(1000, u'w')), true},
        {"2,000 messages sharing a text of 1.2 million characters", expanding_archives::conversation(2000, false, QString(1'200'000, u'w')), true},
        {"200,000 levels after a quoted \"[\" in the document type", QByteArray::fromStdString(deep_plists::quotedDocumentTypeArrays(200'000)), false},
        {"200,000 levels of start tags with a quoted \"/>\"", QByteArray::fromStdString(deep_plists::quotedAttributeArrays(200'000)), false},
        {"200,000 levels of \"<!-->\" comments holding \"</>\"", QByteArray::fromStdString(deep_plists::commentListArrays(200'000)), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each file is within the reader's default size limit, so a refusal has to come from what
        // the bytes expand or nest to, not from their number.
        ASSERT_LT(c.bytes.size(), appframe::PlistLimits{}.maximumBytes);
        QString const path = write("crafted.orvchat", c.bytes);
        // This import runs inside the test process, so a stack overflow in the reader would end
        // the whole test run; the front end below gets a process of its own.
        auto const [ok, attributes] = import(path);

        EXPECT_EQ(ok, c.imported);
        if (ok) {
            // The size must equal the limit exactly. In the last imported row the joined texts
            // would be 2,000 times 1.2 million, or 2.4 billion characters, so the cut has to
            // happen while they are being joined to stay under the memory cap.
            EXPECT_EQ(attributes.value(kMDItemTextContent).toString().size(), maximumTextContent);
        }
        // The front end under a cap of 1 GB of address space (none where a sanitizer reserves its shadow).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QString const cap;
#else
        QString const cap = QStringLiteral("ulimit -v 1000000; ");
#endif
        QProcess front;
        // The two arguments after the command string become $0 and $1, so the paths need no
        // quoting. With exec the front end replaces the shell, so a crash is seen as a crash and
        // not as an exit code of the shell. The long text it prints is thrown away.
        front.start("/bin/sh", {"-c", cap + "exec \"$0\" \"$1\" >/dev/null", PARLANE_IMPORT, path});
        ASSERT_TRUE(front.waitForFinished(60000));
        EXPECT_EQ(front.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(front.exitCode(), c.imported ? 0 : 1) << front.readAllStandardError().toStdString();
    }
}

// The module as a host would load it: found by its file, its factory by name, an instance by the
// importer type, and an archive read through the instance's table.
TEST_F(ImporterTest, TheModuleLoadsAndImportsThroughItsFactory)
{
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // module's symbols out of the global scope, so the test gets at them through dlsym.
    void* const module = dlopen(PARLANE_IMPORTER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto const symbol = [&](char const* name) {
        void* const found = dlsym(module, name);
        EXPECT_TRUE(found) << name;
        return found;
    };
    auto* const factoryOf = reinterpret_cast<void* (*)(void*, ParlaneUUID const*)>(symbol("MetadataImporterPluginFactory"));
    auto* const uuidOf = reinterpret_cast<ParlaneUUID* (*)(char const*)>(symbol("ParlaneUUIDCreateFromString"));
    auto* const releaseUUID = reinterpret_cast<void (*)(ParlaneUUID*)>(symbol("ParlaneUUIDRelease"));
    auto* const newAttributes = reinterpret_cast<ParlaneImporterAttributes* (*)()>(symbol("ParlaneImporterAttributesCreate"));
    auto* const freeAttributes = reinterpret_cast<void (*)(ParlaneImporterAttributes*)>(symbol("ParlaneImporterAttributesFree"));
    // The lookups above only record a failure and go on, so this must stop the test before a null
    // function is called.
    ASSERT_TRUE(factoryOf && uuidOf && releaseUUID && newAttributes && freeAttributes);

    ParlaneUUID* const type = uuidOf(kParlaneImporterTypeID);
    auto* const plugin = static_cast<MetadataImporterPluginType*>(factoryOf(nullptr, type));
    ASSERT_TRUE(plugin);
    QString const good = archive("good.orvchat", object("PrlConversation", discussion({user("anna", "Anna A")}, {message("PrlConversationMessage", "hello")})));
    ParlaneImporterAttributes* const attributes = newAttributes();
    EXPECT_TRUE(plugin->conduitInterface->ImporterImportData(plugin, attributes, "net.parlane.orvchat", good.toUtf8().constData()));
    // The test reads the values straight from the module's object, so both must be built with the
    // same ParlaneImporterAttributes and the same Qt.
    EXPECT_EQ(attributes->values.value(ParlaneImporterKeys::kMDItemTextContent).toString(), "hello");
    EXPECT_FALSE(plugin->conduitInterface->ImporterImportData(plugin, attributes, "net.parlane.orvchat",
                                                               write("bad.orvchat", "nonsense").toUtf8().constData()));
    // Everything the module handed out goes back through its own functions, and before dlclose,
    // because their code is unmapped with it.
    freeAttributes(attributes);
    EXPECT_EQ(plugin->conduitInterface->Release(plugin), 0u);
    releaseUUID(type);
    EXPECT_EQ(dlclose(module), 0);
}

} // namespace
