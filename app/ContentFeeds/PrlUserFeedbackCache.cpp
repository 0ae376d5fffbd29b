/*
 * Fills the list of problem categories, first with a built-in one from the constructor, then from
 * the feed, which replaces it. Entries of both feed levels pass through categoryFor(), which drops
 * incomplete and filtered ones. The filter list is set along with the defaults, so these must be
 * in place before a feed is loaded.
 */
#include "app/ContentFeeds/PrlUserFeedbackCache.h"

#include "platform/appframe/Bundle.h"

using namespace PrlContent;

namespace {

PrlUserFeedbackCategory localized(char const* identifier, char const* english)
{
    return {QString::fromLatin1(identifier), appframe::Bundle::main().localizedString(QString::fromUtf8(english)), {}};
}

} // namespace

QString PrlUserFeedbackCategory::description() const
{
    QStringList subs;
    for (PrlUserFeedbackCategory const& sub : subCategories)
        subs << sub.description();
    // The arg() call with several strings fills its places in one pass, so a "%1" inside a feed's
    // text is not taken for a placeholder.
    return QStringLiteral("<PrlUserFeedbackCategory: %1> {identifier: %2, text: %3, subCategories: (%4)}")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), identifier, text, subs.join(QStringLiteral(", ")));
}

PrlUserFeedbackCache::PrlUserFeedbackCache()
{
    loadDefaultCategories();
}

void PrlUserFeedbackCache::loadDefaultCategories()
{
    PrlUserFeedbackCategory signIn = localized("1", "Sign in to Parlane");
    signIn.subCategories = {localized("0101", "Cannot sign in into Parlane"),
                            localized("0102", "I am using a VPN/Firewall, but cannot sign in into Parlane"),
                            localized("0103", "Parlane gets disconnected on its own"),
                            localized("0100", "Another problem not listed above")};
    // The list takes a copy, so the sub-categories have to be filled in before this.
    m_categories.append(signIn);
    m_filteredCategories = {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("0904")};
}

QString PrlUserFeedbackCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("userfeedback.xml");
}

std::optional<PrlUserFeedbackCategory> PrlUserFeedbackCache::categoryFor(NyxSharedPtr<NyxXMLNode> const& entry) const
{
    QString const identifier = attribute(entry, "id");
    QString const text = attribute(entry, "text");
    // Whole strings are compared: "0904" is filtered but "904" is not, and the filter "5" does not
    // touch a code such as "0501".
    if (identifier.isEmpty() || text.isEmpty() || m_filteredCategories.contains(identifier))
        return std::nullopt;
    return PrlUserFeedbackCategory{identifier, text, {}};
}

bool PrlUserFeedbackCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!isNamed(element, "userfeedback"))
        return false;
    // Cleared after the name check, so a refused element keeps the current list. An accepted one
    // without usable entries leaves it empty; the defaults do not return.
    m_categories.clear();
    for (NyxSharedPtr<NyxXMLNode> const& entry : element->childElements()) {
        if (!isNamed(entry, "category"))
            continue;
        std::optional<PrlUserFeedbackCategory> category = categoryFor(entry);
        // A dropped category takes its sub-categories with it, as they are read after this point.
        if (!category)
            continue;
        for (NyxSharedPtr<NyxXMLNode> const& sub : entry->childElements())
            if (isNamed(sub, "sub"))
                if (std::optional<PrlUserFeedbackCategory> subCategory = categoryFor(sub))
                    category->subCategories.append(*subCategory);
        m_categories.append(*category);
    }
    return true;
}
