/*
 * Gives each small feed its file path and its way of taking in an element: a table of switches,
 * two bulletin numbers, a hand-over to the shared PrlServiceRequests, or a mere check of the name.
 * The loaders treat a refused element differently, so a false result does not tell whether earlier
 * values survive.
 */
#include "app/ContentFeeds/PrlSystemCaches.h"

#include "app/Services/PrlServiceRequests.h"


using namespace PrlContent;

QString PrlSystemCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("system.xml");
}

bool PrlSystemCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!element.get())
        return false;
    // Emptied before the name check, so after an element of another name featureEnabledForKey()
    // answers false for every feature.
    m_features.clear();
    if (!isNamed(element, "system"))
        return false;
    for (NyxSharedPtr<NyxXMLNode> const& feature : element->childElements())
        if (isNamed(feature, "feature") && hasAttribute(feature, "name"))
            m_features.insert(attribute(feature, "name"), leadingInteger(attribute(feature, "enabled")) != 0);
    return true;
}

QString PrlAdsCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("ads.xml");
}

bool PrlAdsCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!isNamed(element, "ads"))
        return false;
    // Nothing is reset first: without a matching settings element the values of the last load, or
    // the initial 1440 and 0, remain.
    for (NyxSharedPtr<NyxXMLNode> const& settings : element->childElements()) {
        if (!isNamed(settings, "settings") || attribute(settings, "id") != u"Orvane Bulletin")
            continue;
        m_bulletinIntervalMinutes =
            hasAttribute(settings, "time-interval") ? leadingInteger(attribute(settings, "time-interval")) : 1440;
        m_bulletinDisableCode = leadingInteger(attribute(settings, "turn-on-code"));
    }
    return true;
}

QString PrlSPIMFilterCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("spimFilters.xml");
}

bool PrlSPIMFilterCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!element.get())
        return false;
    // Without a shared instance the filters are not kept for later, and the load still counts as
    // successful.
    if (PrlServiceRequests* service = PrlServiceRequests::shared())
        service->setFilters(element);
    return true;
}

QString PrlEmoticonsCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("emoticons.xml");
}

bool PrlEmoticonsCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    return isNamed(element, "emoticons");
}
