#pragma once
// The "countries" feed: the countries by short name, with telephone and dialling codes, and the
// user's home country.

#include <QHash>
#include <QStringList>

#include <cstdint>

#include "app/ContentFeeds/PrlContentCache.h"

struct PrlCountry {
    QString displayName;
    QString shortName;
    std::uint32_t countryCode = 0;
    QStringList internationalDialingCodes;
    QStringList nationalDialingCodes;
    QString server;
    QString language;

    // Countries are the same by their country code.
    bool operator==(PrlCountry const& other) const { return countryCode == other.countryCode; }
    // By display name, ignoring case.
    int caseInsensitiveCompare(PrlCountry const& other) const
    {
        return displayName.compare(other.displayName, Qt::CaseInsensitive);
    }
};

inline std::size_t qHash(PrlCountry const& country, std::size_t = 0)
{
    return country.countryCode;
}

class PrlCountriesCache : public PrlContentCache {
public:
    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    QHash<QString, PrlCountry> const& countries() const { return m_countries; }
    // The country of that short name (the "HomeCountry" preference), exactly; else the United States.
    PrlCountry homeCountry(QString const& preference) const;

private:
    QHash<QString, PrlCountry> m_countries;
};
