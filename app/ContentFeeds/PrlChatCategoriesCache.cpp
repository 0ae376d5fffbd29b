/*
 * Reads the chat directory's category tree from feed XML and fetches the rooms of one category
 * over HTTP on request. A finished reply goes to updateRoomsWithData, which fills a short-lived
 * PrlChatRoomCache tied to the category, has it write its file, hands its rooms to the category
 * and then tells the delegate. At most one room download is tracked at a time, in
 * m_roomCacheConnection, and a new request ends the previous one. Both loaders read numbers
 * through directoryNumber, but a bad number costs one category with its subtree in the tree, and
 * the whole list among rooms.
 */
#include "app/ContentFeeds/PrlChatCategoriesCache.h"

#include <QDir>
#include <QStringDecoder>

#include <limits>
#include <optional>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlContentSignature.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Bundle.h"

using namespace PrlContent;
using platform::urlloading::UrlLoadCallbacks;
using platform::urlloading::UrlRequest;
using platform::urlloading::UrlResponse;

namespace {

// A number of the directory: a decimal read from the start of the text as C's atoi reads it, taken
// as unsigned 32-bit ("-1" is 2^32 - 1); none when it lies beyond what 32 bits hold.
std::optional<quint32> directoryNumber(std::string_view text)
{
    // Skips the blanks that C's isspace knows: the space and the characters from tab to carriage
    // return.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Text without digits leaves 0, and reading stops at the first other character, so "12abc"
    // gives 12.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // The test runs after every digit, so a long row of digits returns here well before the
        // 64-bit value could overflow.
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    // A negative number may go down to -2^31: "-2147483648" gives 2147483648, while "-2147483649"
    // gives none.
    if (negative && value > -static_cast<long long>(std::numeric_limits<qint32>::min()))
        return std::nullopt;
    return static_cast<quint32>(negative ? -value : value);
}

// Sets the node's counter from the attribute's number when there is one; false when it does not
// fit.
template <class Node>
bool readNumber(NyxSharedPtr<NyxXMLNode> const& element, std::string_view name, Node& node, void (Node::*set)(quint32))
{
    // A missing attribute is no error: the node keeps the value it had. One that is present but
    // empty sets 0.
    if (!hasAttribute(element, name))
        return true;
    std::optional<quint32> const number = directoryNumber(attributeView(element, name));
    if (number)
        (node.*set)(*number);
    return number.has_value();
}

} // namespace

// ---- the categories

PrlChatCategoriesCache::~PrlChatCategoriesCache()
{
    // The callbacks of a running download hold a bare pointer to this cache, so the load is
    // cancelled before the cache goes.
    stopDownloading();
}

void PrlChatCategoriesCache::setRoomDownloads(platform::urlloading::UrlLoader* loader, PrlPreferences* preferences,
                                              PrlAppUser const* user)
{
    m_loader = loader;
    m_preferences = preferences;
    m_user = user;
}

QList<PrlChatBrowserNodePtr> PrlChatCategoriesCache::childNodes() const
{
    return QList<PrlChatBrowserNodePtr>(m_categories.begin(), m_categories.end());
}

QString PrlChatCategoriesCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("chatcat.xml");
}

bool PrlChatCategoriesCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    // A null element leaves the held categories as they are, whereas an element of another name
    // empties the list before it fails.
    if (!element.get())
        return false;
    m_categories.clear();
    if (!isNamed(element, "chatCategories"))
        return false;
    // Children that yield no category are skipped without failing the load, so the feed's other
    // categories still appear.
    for (NyxSharedPtr<NyxXMLNode> const& child : element->childElements())
        if (PrlChatCategoryPtr const category = categoryForNode(child)) {
            // Top-level categories have the cache itself as parent, by plain pointer, while
            // subcategories get a shared pointer to their category.
            category->setParentNode(static_cast<PrlNode const*>(this));
            m_categories.append(category);
        }
    return true;
}

PrlChatCategoryPtr PrlChatCategoriesCache::categoryForNode(NyxSharedPtr<NyxXMLNode> const& element) const
{
    if (!isNamed(element, "category") || !hasAttribute(element, "id") || !hasAttribute(element, "name"))
        return nullptr;
    std::optional<quint32> const categoryID = directoryNumber(attributeView(element, "id"));
    // Zero is refused along with numbers that do not fit, which also drops ids without digits such
    // as "abc".
    if (!categoryID || *categoryID == 0)
        return nullptr;
    auto category = std::make_shared<PrlChatCategory>();
    category->setDisplayName(attribute(element, "name"));
    category->setCategoryID(*categoryID);
    // Recurses to any depth. A refused subcategory takes its own subtree with it, but its parent
    // and siblings stay.
    for (NyxSharedPtr<NyxXMLNode> const& child : element->childElements())
        if (PrlChatCategoryPtr const sub = categoryForNode(child)) {
            sub->setParentNode(PrlChatBrowserNodePtr(category));
            category->addSubCategory(sub);
        }
    return category;
}

void PrlChatCategoriesCache::downloadRoomCacheForCategory(PrlChatCategoryPtr const& category)
{
    // Comes before the checks, so even a call that cannot start a download ends the running one.
    stopDownloading();
    if (!category || !m_loader || !m_preferences || !m_user)
        return;
    QString const format = QStringLiteral("http://%@/orvcontent/?chatroom_%u");
    QString const address = appframe::Bundle::main()
                                .localizedString(format, format, QStringLiteral("URLs"))
                                .replace(QLatin1String("%@"), m_preferences->contentFeedServer())
                                .replace(QLatin1String("%u"), QString::number(category->categoryID()));
    UrlRequest request;
    request.url = QUrl(address, QUrl::StrictMode);
    // The server name comes from the preferences; when it gives a malformed address or one without
    // a host, nothing is requested.
    if (!request.url.isValid() || request.url.host().isEmpty())
        return;
    request.bodyLimit = OrvContentController::largestReply;
    PrlRequest::configureOrvaneCookies(request, *m_user);
    PrlRequest::followRedirectsWithinService(request);
    // The body is shared by the data and finished callbacks and so lives as long as they do. The
    // finished callback also holds the category, which therefore outlasts the wait for the reply.
    auto body = std::make_shared<QByteArray>();
    UrlLoadCallbacks callbacks;
    callbacks.response = [this](UrlResponse const& response) {
        if (response.status != 200)
            stopDownloading();
    };
    callbacks.data = [body](QByteArray const& piece) { body->append(piece); };
    callbacks.finished = [this, body, category] {
        // The reply's handling may start the next download: this one ends first.
        m_roomCacheConnection = nullptr;
        if (!body->isEmpty())
            updateRoomsWithData(*body, category);
    };
    callbacks.failed = [this](platform::urlloading::UrlLoadError const&) { stopDownloading(); };
    m_roomCacheConnection = m_loader->load(request, std::move(callbacks));
}

void PrlChatCategoriesCache::updateRoomsWithData(QByteArray const& data, PrlChatCategoryPtr const& category)
{
    // Stateless decoding counts a character cut off at the end of the data as an error, so a reply
    // truncated there is refused too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString const text = decoder.decode(data);
    if (!category || decoder.hasError())
        return;
    NyxSharedPtr<NyxXMLNode> const root = parseUtf8(data);
    if (!root.get() || root->childElements().empty() || !isNamed(root, "content"))
        return;
    NyxSharedPtr<NyxXMLNode> const rooms = root->findFirstChildWithName(name("chatRooms"));
    if (!rooms.get())
        return;
    // The timestamp stands on the outer "content" element, but only "chatRooms" is passed on to be
    // loaded and stored, so it is copied there first.
    if (hasAttribute(root, PrlAO::TIMESTAMP_ATTRIBUTE_NAME)) {
        std::string_view const time = attributeView(root, PrlAO::TIMESTAMP_ATTRIBUTE_NAME);
        rooms->setAttribute(name(PrlAO::TIMESTAMP_ATTRIBUTE_NAME),
                            NyxSharedPtr<NyxString const>(NyxString::make(time.data(), unsigned(time.size()))));
    }
    PrlChatRoomCache roomCache;
    // Must precede loading and storing: the rooms take their parent from the category, and the
    // file name takes its id.
    roomCache.setCategory(category);
    // Returning here leaves both the category's earlier rooms and its file untouched.
    if (!roomCache.loadFromXML(rooms, text))
        return;
    roomCache.store(rooms, text);  // a room file that cannot be written is no reason to drop the rooms
    category->setRooms(roomCache.rooms());
    if (m_delegate)
        m_delegate->chatRoomsCacheDownloaded(roomCache);
}

void PrlChatCategoriesCache::stopDownloading()
{
    // The member is cleared before the cancel, so a call that comes back here during it finds
    // nothing left to stop.
    if (platform::urlloading::UrlLoad* const connection = m_roomCacheConnection) {
        m_roomCacheConnection = nullptr;
        connection->cancel();
    }
}

// ---- the rooms of one category

PrlChatRoomCache::PrlChatRoomCache()
{
    QString const folder = pathForCacheFiles();
    // With an empty folder path, the relative name "chatroom" would be created in the working
    // directory.
    if (!folder.isEmpty())
        QDir().mkpath(folder + QStringLiteral("chatroom"));
}

QList<PrlChatBrowserNodePtr> PrlChatRoomCache::childNodes() const
{
    return QList<PrlChatBrowserNodePtr>(m_rooms.begin(), m_rooms.end());
}

QString PrlChatRoomCache::cacheFilePath() const
{
    PrlChatCategoryPtr const owner = category();
    // Category 7 gives "chatroom/7.xml". Without a living category the name is "chatroom/0.xml",
    // which no category read from the feed can claim, as id 0 is refused there.
    return pathForCacheFiles() + QStringLiteral("chatroom/%1.xml").arg(owner ? owner->categoryID() : 0);
}

bool PrlChatRoomCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!element.get())
        return false;
    m_rooms.clear();
    if (!isNamed(element, "chatRooms"))
        return false;
    PrlChatCategoryPtr const owner = category();
    // Gathered with &=, which still evaluates its right side, so reading goes on after a bad
    // number and the verdict falls at the end.
    bool numbersFit = true;
    for (NyxSharedPtr<NyxXMLNode> const& entry : element->childElements()) {
        if (!isNamed(entry, "room"))
            continue;
        auto room = std::make_shared<PrlChatRoom>();
        if (owner)
            room->setParentNode(PrlChatBrowserNodePtr(owner));
        if (hasAttribute(entry, "type"))
            room->setType(attribute(entry, "type"));
        numbersFit &= readNumber(entry, "id", *room, &PrlChatRoom::setRoomID);
        if (hasAttribute(entry, "name"))
            room->setDisplayName(attribute(entry, "name"));
        if (hasAttribute(entry, "topic"))
            room->setTopic(attribute(entry, "topic"));
        // Each child element of a room counts as a lobby, whatever its name.
        for (NyxSharedPtr<NyxXMLNode> const& lobbyElement : entry->childElements()) {
            auto lobby = std::make_shared<PrlChatRoomLobby>();
            lobby->setParentNode(PrlChatBrowserNodePtr(room));
            numbersFit &= readNumber(lobbyElement, "count", *lobby, &PrlChatRoomLobby::setCount);
            numbersFit &= readNumber(lobbyElement, "users", *lobby, &PrlChatRoomLobby::setUsers);
            numbersFit &= readNumber(lobbyElement, "voices", *lobby, &PrlChatRoomLobby::setVoice);
            numbersFit &= readNumber(lobbyElement, "webcams", *lobby, &PrlChatRoomLobby::setWebcams);
            // A lobby takes its room's name, so the room's "name" attribute has to be read before
            // this loop.
            lobby->setName(room->displayName());
            room->addLobby(lobby);
        }
        m_rooms.append(room);
    }
    // One number out of range, such as a count of "4294967296", discards every room, so no partly
    // read list is shown or stored.
    if (!numbersFit)
        m_rooms.clear();
    return numbersFit;
}
