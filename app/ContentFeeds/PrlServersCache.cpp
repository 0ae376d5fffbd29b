/*
 * Parses the server feed into two VIP lists and two single connection servers, then chooses
 * between those and the preferences. loadFromXML() resets its values and refills them in one walk
 * over the tree. PrlServerAnswers decides value by value, so one answer may come from the feed and
 * the next from the preferences. useCache() tests the cache pointer, so each answer must ask it
 * before reading the cache.
 */
#include "app/ContentFeeds/PrlServersCache.h"

#include "app/Preferences/PrlPreferences.h"

namespace {

// A port outside 1–65535 is none.
std::uint16_t portOf(QString const& text)
{
    // The range is tested before the narrowing, since a cast alone would turn 65616 into 80.
    int const value = PrlContent::leadingInteger(text);
    return value >= 1 && value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

QList<QPair<QString, int>> atPort80(QStringList const& servers)
{
    QList<QPair<QString, int>> list;
    for (QString const& server : servers)
        list.append({server, 80});
    return list;
}

// Entries of another type are dropped, not converted, so a number in the preference list does not
// become a server name.
QStringList strings(QVariantList const& values)
{
    QStringList list;
    for (QVariant const& value : values)
        if (value.typeId() == QMetaType::QString)
            list << value.toString();
    return list;
}

} // namespace

QString PrlServersCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("servers.xml");
}

bool PrlServersCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    using namespace PrlContent;
    if (!isNamed(element, "servers"))
        return false;
    // Reset once the element is known to be the right one, so a refused element leaves the earlier
    // values alone. The strings go back to null because the walk below reads null as "not found
    // yet".
    m_vipServers.clear();
    m_httpVipServers.clear();
    m_connectionServer = QString();
    m_httpConnectionServer = QString();
    m_connectionServerPort = 0;
    // A feed lists thousands of servers: they are read in place, without a reference to each, and
    // each server's attributes in one pass.
    element->forEachChildElement([&](NyxXMLNode const& list) {
        bool const vip = list.nameView() == "vipServers";
        if (!vip && list.nameView() != "connectionServers")
            return;
        list.forEachChildElement([&](NyxXMLNode const& server) {
            if (server.nameView() != "server")
                return;
            // Declared anew for each server, so a missing attribute is empty and not left over
            // from the server before. Strings are made later, just for the servers that are kept.
            std::string_view address, type, port;
            server.forEachAttribute([&](std::string_view name, std::string_view value) {
                if (name == "address")
                    address = value;
                else if (name == "type")
                    type = value;
                else if (name == "port")
                    port = value;
            });
            bool const socket = type == "socket";
            // A server needs an address and exactly one of the two types; one without a type is
            // skipped.
            if (address.empty() || !(socket || type == "http"))
                return;
            if (vip) {
                (socket ? m_vipServers : m_httpVipServers) << qText(address);
            } else if (socket && m_connectionServer.isNull()) {
                // The first socket server wins, as later ones fail the null test. Its port comes
                // from the same element; one out of range, such as 70000, is stored as 0, and
                // connectionServerPort() then falls back to the preference.
                m_connectionServer = qText(address);
                m_connectionServerPort = portOf(qText(port));
            } else if (!socket && m_httpConnectionServer.isNull()) {
                m_httpConnectionServer = qText(address);
            }
        });
    });
    return true;
}

bool PrlServerAnswers::useCache() const
{
    return cache && !preferences.boolForKey(QStringLiteral("DisableServersContentFeed"));
}

QString PrlServerAnswers::connectionServer() const
{
    return useCache() && !cache->connectionServer().isEmpty() ? cache->connectionServer()
                                                                : preferences.defaultConnectionServer();
}

std::int16_t PrlServerAnswers::connectionServerPort() const
{
    return static_cast<std::int16_t>(useCache() && cache->connectionServerPort() ? cache->connectionServerPort()
                                                                                 : preferences.defaultCSPort());
}

QString PrlServerAnswers::httpConnectionServer() const
{
    return useCache() && !cache->httpConnectionServer().isEmpty() ? cache->httpConnectionServer()
                                                                    : preferences.defaultHTTPConnectionServer();
}

QList<QPair<QString, int>> PrlServerAnswers::coloList() const
{
    // An empty list counts as none, and the preference list then takes its place; the two are not
    // merged.
    return atPort80(useCache() && !cache->vipServers().isEmpty() ? cache->vipServers()
                                                                 : strings(preferences.colocationServers()));
}

QList<QPair<QString, int>> PrlServerAnswers::httpColoList() const
{
    return atPort80(useCache() && !cache->httpVipServers().isEmpty() ? cache->httpVipServers()
                                                                     : strings(preferences.httpColocationServers()));
}
