/*
 * Reads the partner feed into a map keyed by cloud type and answers questions about a network from
 * it, with a built-in table behind it for names and icons. loadFromXML() hands the sections to
 * their own loaders, and a partner's domains are compiled before it is stored, so cloudTypeForID()
 * just runs ready patterns. Logos may come later: fetchLogo() starts a load whose callback finds
 * the partner again by cloud type, fills in its path and posts the feed's notification. The
 * destructor clears the shared m_alive flag, which that callback tests before it touches the
 * cache.
 */
#include "app/ContentFeeds/PrlPartnerCache.h"

#include <QDir>
#include <QFileInfo>

#include "app/ContentFeeds/OrvContentController.h"
#include "nyx/Errors/NyxError.h"
#include "platform/Patmatch/PatmatchRegex.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/urlloading/UrlLoader.h"

using namespace PrlContent;

namespace {

// The networks known without a feed: name and icon resource.
struct BuiltIn {
    int cloudType;
    char const* name;
    char const* icon;
};
BuiltIn const builtIns[] = {{0, "Orvane!", "notification_bubble"},
                            {1, "Microsoft LCS", "network_lcs"},
                            {2, "Windows Live (MSN)", "network_msn"},
                            {9, "Lotus Sametime", "network_lotus"}};

BuiltIn const* builtIn(int cloudType)
{
    for (BuiltIn const& b : builtIns)
        if (b.cloudType == cloudType)
            return &b;
    return nullptr;
}

// An element without a value gives an empty string, not a null one. displayNameForCloudType()
// takes null as "no name given", so an empty text_Name still overrides the built-in name.
QString textOf(NyxSharedPtr<NyxXMLNode> const& element)
{
    NyxSharedPtr<NyxString const> const value(element->getValue());
    if (!value.get())
        return QStringLiteral("");
    std::string_view const text = value->utf8View();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString imageResource(QString const& name)
{
    return appframe::Bundle::main().pathForResource(name, QStringLiteral("png"));
}

// Bounds on the work of one search, since the patterns come from the feed.
unsigned const matchLimit = 100000;
unsigned const depthLimit = 1000;
qint64 const largestLogo = 512 * 1024;

} // namespace

// Must run again whenever domains changes, as matching looks at the compiled patterns alone. A
// domain that does not compile is left out and the others still count.
void PrlPartner::compileDomains()
{
    m_patterns.clear();
    for (QString const& domain : domains) {
        NyxSharedPtr<PatmatchRegex> pattern(new PatmatchRegex());
        NyxError error;
        // The copy is needed because replace() edits in place. Dots alone are escaped, so other
        // pattern syntax keeps its meaning: "example.com" becomes "example\.com", but "a.*"
        // becomes "a\.*", an "a" followed by zero or more dots.
        QByteArray const text = QString(domain).replace(QLatin1String("."), QLatin1String("\\.")).toUtf8();
        if (!pattern->compile(text.constData(), 0, error, nullptr))
            continue;
        pattern->setLimits(matchLimit, depthLimit);
        m_patterns.push_back(pattern);
    }
}

bool PrlPartner::matchesUserID(QString const& userID) const
{
    QByteArray const id = userID.toUtf8();
    NyxSharedPtr<NyxString const> const subject(NyxString::make(id.constData(), unsigned(id.size())));
    for (NyxSharedPtr<PatmatchRegex> const& pattern : m_patterns) {
        NyxError error;
        // A returned match object is what counts; a search that yields none, for whatever reason,
        // moves on to the next domain.
        if (pattern->match(subject, 0, error).get())
            return true;
    }
    return false;
}

PrlPartnerCache::PrlPartnerCache() = default;

// Pending callbacks hold their own share of the flag, so it outlives the cache and can still be
// read as false.
PrlPartnerCache::~PrlPartnerCache()
{
    *m_alive = false;
}

QString PrlPartnerCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("partner.xml");
}

QString PrlPartnerCache::logoFolder() const
{
    return pathForCacheFiles() + QStringLiteral("Logos");
}

bool PrlPartnerCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!element.get())
        return false;
    // Cleared before the name check, so an element of another name empties this list and still
    // returns false. The federated partners are not cleared: one from an earlier load stays until
    // an entry with the same id replaces it.
    m_partners.clear();
    if (!isNamed(element, "partner"))
        return false;
    // The logo requests started in the loop download into this folder, so it has to exist first.
    QDir().mkpath(logoFolder());
    for (NyxSharedPtr<NyxXMLNode> const& child : element->childElements()) {
        if (isNamed(child, "partner") && hasAttribute(child, "domain"))
            m_partners << attribute(child, "domain");
        else if (isNamed(child, "FederatedPartners"))
            loadFederatedPartners(child);
        else if (isNamed(child, "PartnersListingOrder"))
            loadListingOrder(child);
    }
    m_partners << QStringLiteral("orvane\\..*");
    return true;
}

void PrlPartnerCache::loadFederatedPartners(NyxSharedPtr<NyxXMLNode> const& element)
{
    for (NyxSharedPtr<NyxXMLNode> const& entry : element->childElements()) {
        if (!isNamed(entry, "Partner"))
            continue;
        bool const stored = hasAttribute(entry, "id");
        PrlPartner partner;
        partner.cloudType = stored ? leadingInteger(attribute(entry, "id")) : -1;
        if (hasAttribute(entry, "MaxIMLength"))
            partner.maxInputLength = leadingInteger(attribute(entry, "MaxIMLength"));
        // Just remembered here, since the fetch needs the partner's place in the map. With several
        // logo elements the last one counts, whereas domains add up.
        NyxSharedPtr<NyxXMLNode> logo;
        for (NyxSharedPtr<NyxXMLNode> const& field : entry->childElements()) {
            if (isNamed(field, "text_Name"))
                partner.displayName = textOf(field);
            else if (isNamed(field, "text_id"))
                partner.inputLabel = textOf(field);
            else if (isNamed(field, "text_password"))
                partner.passwordLabel = textOf(field);
            else if (isNamed(field, "logosmall"))
                logo = field;
            else if (isNamed(field, "domain"))
                partner.domains << textOf(field);
        }
        // Without an id there is no key to store the partner under, so it is dropped before
        // patterns are compiled or a logo is fetched.
        if (!stored)
            continue;
        partner.compileDomains();
        // A std::map keeps its elements in place when others are added, so the reference stays
        // good for fetchLogo(). A second entry with the same id replaces the first as a whole,
        // logo path included.
        PrlPartner& kept = m_federatedPartners[partner.cloudType] = std::move(partner);
        if (logo.get())
            fetchLogo(kept, logo);
    }
}

// The list starts afresh here, so the last of several order elements counts. The ids are not
// checked against the stored partners and may name one that the map lacks.
void PrlPartnerCache::loadListingOrder(NyxSharedPtr<NyxXMLNode> const& element)
{
    m_federatedPartnerOrder.clear();
    for (NyxSharedPtr<NyxXMLNode> const& entry : element->childElements())
        if (isNamed(entry, "Partner") && hasAttribute(entry, "id"))
            m_federatedPartnerOrder << leadingInteger(attribute(entry, "id"));
}

void PrlPartnerCache::fetchLogo(PrlPartner& partner, NyxSharedPtr<NyxXMLNode> const& logo)
{
    QUrl const url(attribute(logo, "url"), QUrl::StrictMode);
    int const version = hasAttribute(logo, "ver") ? leadingInteger(attribute(logo, "ver")) : -1;
    if (!hasAttribute(logo, "url") || version <= 0 || !url.isValid() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return;
    // The version is part of the name, so a new version is fetched and a known one is taken from
    // disk: type 2 with version 5 is logo_2_5.gif.
    QString const file = logoFolder() + QStringLiteral("/logo_%1_%2.gif").arg(partner.cloudType).arg(version);
    // Set before the request goes out, because the callback compares it to tell whether its logo
    // is still the current one.
    partner.logoVersion = version;
    if (QFileInfo(file).isFile()) {
        partner.logoPath = file;
        return;
    }
    if (!m_loader)
        return;
    platform::urlloading::UrlRequest request;
    request.url = url;
    request.downloadPath = file;
    request.bodyLimit = largestLogo;
    request.timeLimit = std::chrono::seconds(30);
    request.handlesCookies = false;
    platform::urlloading::UrlLoadCallbacks callbacks;
    // The callback keeps the number, not the partner reference, since a later load may replace the
    // partner while the request runs.
    int const cloudType = partner.cloudType;
    std::shared_ptr<bool> const alive = m_alive;
    callbacks.finished = [this, alive, cloudType, version, file] {
        if (!*alive)
            return;
        auto const found = m_federatedPartners.find(cloudType);
        // If the feed has moved on to version 6 while this request brought 5, the late file stays
        // on disk but is not used.
        if (found == m_federatedPartners.end() || found->second.logoVersion != version || !QFileInfo(file).isFile())
            return;
        found->second.logoPath = file;
        appframe::NotificationCenter::defaultCenter().post(kOrvContentFeedLoadCompleted,
                                                           QVariant::fromValue(static_cast<PrlContentCache*>(this)));
    };
    m_loader->load(request, std::move(callbacks));
}

// The map is walked by ascending cloud type, so when domains of several networks match, the lowest
// type wins.
int PrlPartnerCache::cloudTypeForID(QString const& userID) const
{
    for (auto const& [cloudType, partner] : m_federatedPartners)
        if (partner.matchesUserID(userID))
            return cloudType;
    return 0;
}

QString PrlPartnerCache::displayNameForCloudType(int cloudType) const
{
    auto const found = m_federatedPartners.find(cloudType);
    if (found != m_federatedPartners.end() && !found->second.displayName.isNull())
        return found->second.displayName;
    BuiltIn const* b = builtIn(cloudType);
    return b ? appframe::Bundle::main().localizedString(QString::fromUtf8(b->name)) : QString();
}

QString PrlPartnerCache::logoForCloudType(int cloudType) const
{
    QString const resource = imageResource(QStringLiteral("network_dropdown%1").arg(cloudType));
    if (!resource.isEmpty())
        return resource;
    // While a download is running the path is still empty; the notification posted at its end is
    // the cue to ask again.
    auto const found = m_federatedPartners.find(cloudType);
    return found != m_federatedPartners.end() ? found->second.logoPath : QString();
}

QString PrlPartnerCache::iconForCloudType(int cloudType) const
{
    BuiltIn const* b = builtIn(cloudType);
    return b ? imageResource(QString::fromUtf8(b->icon)) : QString();
}
