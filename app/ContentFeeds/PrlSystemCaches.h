#pragma once
// The small feeds: the service's feature switches ("system"), the bulletin window's settings
// ("ads"), the spam filters ("filters", handed on to the protocol session) and the emoticons
// (kept on disk only).

#include <QHash>

#include "app/ContentFeeds/PrlContentCache.h"

class PrlSystemCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    bool featureEnabledForKey(QString const& name) const { return m_features.value(name, false); }
    QHash<QString, bool> const& features() const { return m_features; }

private:
    QHash<QString, bool> m_features;
};

class PrlAdsCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    int bulletinIntervalMinutes() const { return m_bulletinIntervalMinutes; }
    int bulletinDisableCode() const { return m_bulletinDisableCode; }

private:
    int m_bulletinIntervalMinutes = 1440;
    int m_bulletinDisableCode = 0;
};

class PrlSPIMFilterCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;
    // Any element: it goes to the session's filters.
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;
};

class PrlEmoticonsCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;
};
