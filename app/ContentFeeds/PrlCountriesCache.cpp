/*
 * Reads a "countries" feed element into a table keyed by short name and looks the user's country
 * up in it, with a built-in United States as the fallback.
 */
#include "app/ContentFeeds/PrlCountriesCache.h"

using namespace PrlContent;

QString PrlCountriesCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("countries.xml");
}

bool PrlCountriesCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!element.get())
        return false;
    // Cleared before the name is checked: an element of another name is refused and leaves the
    // table empty, while a null one leaves it untouched.
    m_countries.clear();
    if (!isNamed(element, "countries"))
        return false;
    for (NyxSharedPtr<NyxXMLNode> const& entry : element->childElements()) {
        if (!isNamed(entry, "country") || !hasAttribute(entry, "co"))
            continue;
        PrlCountry country;
        country.shortName = attribute(entry, "co");
        country.displayName = attribute(entry, "name");
        country.countryCode = static_cast<std::uint32_t>(leadingInteger(attribute(entry, "code")));
        // "00,011" becomes two codes; an absent attribute leaves the list at its default.
        if (hasAttribute(entry, "idd"))
            country.internationalDialingCodes = attribute(entry, "idd").split(QLatin1Char(','));
        if (hasAttribute(entry, "ndd"))
            country.nationalDialingCodes = attribute(entry, "ndd").split(QLatin1Char(','));
        country.server = attribute(entry, "srv");
        country.language = attribute(entry, "lg");
        m_countries.insert(country.shortName, country);
    }
    return true;
}

PrlCountry PrlCountriesCache::homeCountry(QString const& preference) const
{
    auto const found = m_countries.find(preference);
    // An empty "co" is stored under a null string, which a null preference would match, hence the
    // second test.
    if (found != m_countries.end() && !preference.isNull())
        return *found;
    PrlCountry unitedStates;
    unitedStates.shortName = QStringLiteral("us");
    unitedStates.displayName = QStringLiteral("United States");
    unitedStates.countryCode = 1;
    return unitedStates;
}
