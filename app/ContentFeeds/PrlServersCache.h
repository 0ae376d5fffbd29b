#pragma once
// The "servers" feed: the VIP server lists for socket and HTTP connections, and the first
// connection server of each kind (the socket one with its port). The protocol configuration asks
// serverAnswers() before sign-in, which falls back to the preferences.

#include <QStringList>

#include <cstdint>

#include "app/ContentFeeds/PrlContentCache.h"

class PrlPreferences;

class PrlServersCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    QStringList const& vipServers() const { return m_vipServers; }
    QStringList const& httpVipServers() const { return m_httpVipServers; }
    QString connectionServer() const { return m_connectionServer; }  // null for none
    QString httpConnectionServer() const { return m_httpConnectionServer; }
    std::uint16_t connectionServerPort() const { return m_connectionServerPort; }  // 0 for none

private:
    QStringList m_vipServers;
    QStringList m_httpVipServers;
    QString m_connectionServer;
    QString m_httpConnectionServer;
    std::uint16_t m_connectionServerPort = 0;
};

// What sign-in takes: the cache's values unless "DisableServersContentFeed" is set or the cache
// has none, else the preferences. Every server-cluster entry goes with port 80.
struct PrlServerAnswers {
    PrlServersCache const* cache;  // may be null
    PrlPreferences& preferences;

    QString connectionServer() const;
    std::int16_t connectionServerPort() const;
    QString httpConnectionServer() const;
    QList<QPair<QString, int>> coloList() const;
    QList<QPair<QString, int>> httpColoList() const;

private:
    bool useCache() const;
};
