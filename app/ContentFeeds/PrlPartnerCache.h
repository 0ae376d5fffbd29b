#pragma once
// The "partner" feed: the partner networks besides the service's own, by cloud type, with their
// names, entry labels, message length, logos and the domains that tell a user ID's network. The
// domain patterns are compiled once per load. Logos are fetched in the background into the
// cache folder's "Logos" folder; a fetched logo posts the feed's notification again.

#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

#include "app/ContentFeeds/PrlContentCache.h"

class PatmatchRegex;

namespace platform::urlloading {
class UrlLoader;
}

struct PrlPartner {
    int cloudType = 0;
    QString displayName;  // null: the feed gave none
    QString inputLabel;
    QString passwordLabel;
    int maxInputLength = 120;
    QStringList domains;
    QString logoPath;  // the downloaded logo's file; empty for none
    int logoVersion = -1;

    // Whether a domain occurs in the user ID (its dots as literal dots).
    bool matchesUserID(QString const& userID) const;
    // Compiles the domains' patterns (again).
    void compileDomains();

private:
    std::vector<NyxSharedPtr<PatmatchRegex>> m_patterns;
};

class PrlPartnerCache : public PrlContentCache {
public:
    PrlPartnerCache();
    ~PrlPartnerCache() override;

    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    // Logos are fetched through this loader; without one none is fetched.
    void setLoader(platform::urlloading::UrlLoader* loader) { m_loader = loader; }

    // The network whose domains match the user ID; 0 when none does.
    int cloudTypeForID(QString const& userID) const;
    // The feed's name of the network, else the built-in one; null for none.
    QString displayNameForCloudType(int cloudType) const;
    // The picture of the network: the bundle's "network_dropdown<type>" image, else the partner's
    // downloaded logo; empty for none.
    QString logoForCloudType(int cloudType) const;
    // The small icon of the built-in networks (0, 1, 2, 9); empty for the others.
    QString iconForCloudType(int cloudType) const;

    QList<int> const& federatedPartnerOrder() const { return m_federatedPartnerOrder; }
    std::map<int, PrlPartner> const& federatedPartners() const { return m_federatedPartners; }
    QStringList const& partners() const { return m_partners; }

private:
    void loadFederatedPartners(NyxSharedPtr<NyxXMLNode> const& element);
    void loadListingOrder(NyxSharedPtr<NyxXMLNode> const& element);
    void fetchLogo(PrlPartner& partner, NyxSharedPtr<NyxXMLNode> const& logo);
    QString logoFolder() const;

    QStringList m_partners;
    std::map<int, PrlPartner> m_federatedPartners;
    QList<int> m_federatedPartnerOrder;
    platform::urlloading::UrlLoader* m_loader = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // for fetches that end after the cache
};
