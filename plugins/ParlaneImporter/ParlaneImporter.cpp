/*
 * Implements the plug-in's C functions and the import behind them. The factory checks the
 * requested type and makes a reference-counted instance whose function table leads to
 * GetMetadataForFile. That function calls import, which reads the file, unarchives a discussion
 * and sets title, date, authors and text in that order; a failure on the way is thrown as
 * ImportFailure and comes out as false. A registry under a mutex counts live instances per factory
 * UUID, raised on allocation and lowered when the last release frees the instance.
 */
#include "plugins/ParlaneImporter/ParlaneImporter.h"

#include <QFile>
#include <QHash>
#include <QUuid>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "app/Conversations/Model/PrlLProcessor.h"
#include "plugins/ParlaneImporter/ImporterAttributes.h"
#include "plugins/ParlaneImporter/ImporterReaders.h"

using namespace ParlaneImporterReaders;
using namespace ParlaneImporterKeys;

struct ParlaneUUID {
    int references;
    ParlaneUUIDBytes value;
};

namespace {

bool sameBytes(ParlaneUUIDBytes const& a, ParlaneUUIDBytes const& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// The temporary object is released before returning, so callers get plain bytes and own nothing.
ParlaneUUIDBytes bytesOf(char const* text)
{
    ParlaneUUID* const uuid = ParlaneUUIDCreateFromString(text);
    ParlaneUUIDBytes const bytes = uuid ? uuid->value : ParlaneUUIDBytes{};
    ParlaneUUIDRelease(uuid);
    return bytes;
}

// The platform's registry of live instances per factory.
std::mutex registryLock;
// Callers hold registryLock for as long as they use the returned table.
QHash<QByteArray, int>& instancesByFactory()
{
    static QHash<QByteArray, int> instances;
    return instances;
}

// The length is passed explicitly because a UUID may contain zero bytes. The key is a copy of the
// value, so separate UUID objects with equal bytes share one count.
QByteArray keyOf(ParlaneUUID const* uuid)
{
    return QByteArray(reinterpret_cast<char const*>(uuid->value.bytes), sizeof uuid->value.bytes);
}

// The entries are matched by position and must follow the order of MDImporterInterfaceStruct; the
// leading null is its reserved field. All instances point to this one table.
MDImporterInterfaceStruct importerInterface = {
    nullptr, MetadataImporterQueryInterface, MetadataImporterPluginAddRef, MetadataImporterPluginRelease, GetMetadataForFile,
};

[[noreturn]] void fail(QString const& reason)
{
    throw ImportFailure{reason};
}

// The text a format puts for a missing object.
QString orNull(QString const& text)
{
    // Only a null text is replaced, an empty one stays empty. A first participant without a pretty
    // name gives "Conversation with (null)".
    return text.isNull() ? QStringLiteral("(null)") : text;
}

// Compares the exact archive name because PrlChat derives from PrlConference, so a cast to the
// latter would also accept chats. A plain PrlDiscussion gets a null title, and import then sets
// neither title nor display name. The conference count leaves out the discussion's identity: two
// participants give "Conference with 2 Friends".
QString titleOf(PrlDiscussion const& discussion)
{
    QString const kind = discussion.archiveClassName();
    if (kind == PrlConversation::archiveName) {
        if (discussion.participants().isEmpty())
            fail(QStringLiteral("a conversation without participants"));
        return QStringLiteral("Conversation with %1").arg(orNull(discussion.participants().first()->prettyName()));
    }
    if (kind == PrlConference::archiveName)
        return QStringLiteral("Conference with %1 Friends").arg(discussion.participants().size());
    if (kind == PrlChat::archiveName)
        return QStringLiteral("Chat Archive for \"%1\"").arg(discussion.displayName());
    return {};
}

// One user adds one or two entries, the ID first: ID "u1" with name "Ann" adds "u1" and "Ann". A
// user without an identity has a null ID and fails the import.
void addUser(QStringList& authors, std::shared_ptr<PrlUser> const& user)
{
    if (!user || user->userID().isNull())
        fail(QStringLiteral("a user without a user ID"));
    authors << user->userID();
    if (!user->prettyName().isNull())
        authors << user->prettyName();
}

// The descriptions of the transcript's entries, a message's as the program's plain text (its
// markup's codes and tags removed); cut at maximumTextContent characters.
QString textContent(PrlDiscussion const& discussion)
{
    PrlLProcessor const markup;
    QString text;
    for (std::shared_ptr<PrlDiscussionEvent> const& event : discussion.history()) {
        std::optional<QString> const description = event->description();
        if (!description)
            fail(QStringLiteral("a transcript entry without text"));
        // Only messages go through the markup processor; a notifier's text is added as it stands.
        text += dynamic_cast<PrlDiscussionMessage const*>(event.get()) ? markup.plainText(*description) : *description;
        // Tested after appending, so the text can exceed the limit by one entry before it is cut;
        // exactly 16777216 characters stay whole. Entries after the cut are not looked at, so one
        // without text no longer fails the import.
        if (text.size() > maximumTextContent) {
            text.truncate(maximumTextContent);
            break;
        }
    }
    return text;
}

// Attributes are set as they are found, so a failure leaves the earlier ones in the map: a
// conference without entries has its title set before the date check fails.
void import(QVariantMap& attributes, QString const& path)
{
    QFile file(path);
    qsizetype const limit = appframe::PlistLimits{}.maximumBytes;
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        fail(QStringLiteral("the file cannot be read"));
    QString error;
    // Reading at most the limit keeps the bound even if the file yields more bytes than size()
    // reported.
    auto const discussion = appframe::KeyedUnarchiver::unarchiveObject<PrlDiscussion>(file.read(limit), readerClasses(), &error);
    if (!discussion)
        fail(error);
    if (QString const title = titleOf(*discussion); !title.isNull()) {
        attributes.insert(kMDItemDisplayName, title);
        attributes.insert(kMDItemTitle, title);
    }
    QDateTime const date = discussion->firstMessageDate();
    if (!date.isValid())
        fail(QStringLiteral("no first message"));
    attributes.insert(kMDItemContentCreationDate, date);
    QStringList authors;
    addUser(authors, discussion->identity());
    for (std::shared_ptr<PrlUser> const& participant : discussion->participants())
        addUser(authors, participant);
    attributes.insert(kMDItemAuthors, authors);
    attributes.insert(kMDItemTextContent, textContent(*discussion));
}

} // namespace

ParlaneUUID* ParlaneUUIDCreateFromString(char const* text)
{
    QUuid const parsed = QUuid::fromString(QLatin1StringView(text ? text : ""));
    // A null QUuid results both from text that does not parse and from the all-zero UUID, so the
    // text itself is compared to let the latter through. A null pointer counts as empty text and
    // gives null.
    if (parsed.isNull() && std::strcmp(text ? text : "", "00000000-0000-0000-0000-000000000000") != 0)
        return nullptr;
    auto* const uuid = new ParlaneUUID{1, {}};
    // Gives the bytes in the order they are written, so "8B08C4BF-..." starts with 8B 08 C4 BF on
    // any machine. The comparisons and registry keys rely on this order.
    QByteArray const bytes = parsed.toRfc4122();
    std::memcpy(uuid->value.bytes, bytes.constData(), sizeof uuid->value.bytes);
    return uuid;
}

ParlaneUUID* ParlaneUUIDRetain(ParlaneUUID* uuid)
{
    if (uuid)
        ++uuid->references;
    return uuid;
}

void ParlaneUUIDRelease(ParlaneUUID* uuid)
{
    if (uuid && --uuid->references == 0)
        delete uuid;
}

ParlaneUUIDBytes ParlaneUUIDGetBytes(ParlaneUUID const* uuid)
{
    return uuid ? uuid->value : ParlaneUUIDBytes{};
}

int ParlanePlugInInstanceCountForFactory(ParlaneUUID const* factory)
{
    std::lock_guard lock(registryLock);
    // value() returns 0 for a factory without an entry and does not add one.
    return factory ? instancesByFactory().value(keyOf(factory)) : 0;
}

ParlaneImporterAttributes* ParlaneImporterAttributesCreate(void)
{
    return new ParlaneImporterAttributes;
}

void ParlaneImporterAttributesFree(ParlaneImporterAttributes* attributes)
{
    delete attributes;
}

void* MetadataImporterPluginFactory(void*, ParlaneUUID const* typeID)
{
    if (!typeID || !sameBytes(typeID->value, bytesOf(kParlaneImporterTypeID)))
        return nullptr;
    ParlaneUUID* const factory = ParlaneUUIDCreateFromString(kParlaneImporterFactoryID);
    // The instance takes its own reference to the factory UUID: the count goes from 1 to 2 here
    // and back to 1 with the release below. If the allocation fails, that release frees the UUID.
    MetadataImporterPluginType* const instance = AllocMetadataImporterPluginType(factory);
    ParlaneUUIDRelease(factory);
    return instance;
}

MetadataImporterPluginType* AllocMetadataImporterPluginType(ParlaneUUID* factoryID)
{
    // malloc runs no constructors, so every field has to be assigned before the instance is
    // returned, and the memory must go back through free.
    auto* const instance = static_cast<MetadataImporterPluginType*>(std::malloc(sizeof(MetadataImporterPluginType)));
    if (!instance)
        return nullptr;
    instance->conduitInterface = &importerInterface;
    instance->factoryID = ParlaneUUIDRetain(factoryID);
    {
        std::lock_guard lock(registryLock);
        ++instancesByFactory()[keyOf(factoryID)];
    }
    instance->refCount = 1;
    return instance;
}

void DeallocMetadataImporterPluginType(MetadataImporterPluginType* instance)
{
    // Taken out before the instance is freed. The UUID's own release comes last, because keyOf
    // still reads its bytes for the registry.
    ParlaneUUID* const factory = instance->factoryID;
    std::free(instance);
    if (!factory)
        return;
    {
        std::lock_guard lock(registryLock);
        // The entry is removed once no instance is left, so the table holds only factories with
        // live instances.
        if (--instancesByFactory()[keyOf(factory)] <= 0)
            instancesByFactory().remove(keyOf(factory));
    }
    ParlaneUUIDRelease(factory);
}

int32_t MetadataImporterQueryInterface(void* instance, ParlaneUUIDBytes interfaceID, void** result)
{
    if (sameBytes(interfaceID, bytesOf(kParlaneImporterInterfaceID)) || sameBytes(interfaceID, bytesOf(kParlaneIUnknownInterfaceID))) {
        // The reference is added for the caller, who must release it. After the factory's 1, a
        // successful query makes 2, and both need a release before the instance is freed.
        static_cast<MetadataImporterPluginType*>(instance)->conduitInterface->AddRef(instance);
        *result = instance;
        return 0;
    }
    *result = nullptr;
    return E_NOINTERFACE;
}

uint32_t MetadataImporterPluginAddRef(void* instance)
{
    return ++static_cast<MetadataImporterPluginType*>(instance)->refCount;
}

uint32_t MetadataImporterPluginRelease(void* instance)
{
    auto* const plugin = static_cast<MetadataImporterPluginType*>(instance);
    // The count is kept in a local because the instance may be gone by the time it is returned.
    uint32_t const count = --plugin->refCount;
    if (count == 0)
        DeallocMetadataImporterPluginType(plugin);
    return count;
}

bool GetMetadataForFile(void*, ParlaneImporterAttributes* attributes, char const*, char const* path)
{
    if (!attributes || !path)
        return false;
    try {
        import(attributes->values, QString::fromUtf8(path));
        return true;
    } catch (ImportFailure const&) {
        // The exception must end here, as callers come in through a C interface; the reason text
        // is dropped and only false is passed on.
        return false;
    } catch (std::bad_alloc const&) {
        // A file beyond what memory allows: the host goes on with the next one.
        return false;
    }
}
