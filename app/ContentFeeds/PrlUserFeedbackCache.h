#pragma once
// The problem categories that the problem report offers: the "userfeedback" feed's categories with
// their sub-categories, or built-in ones until a feed has loaded. A few codes are never listed,
// whatever the feed says.

#include <QList>
#include <QStringList>

#include <optional>

#include "app/ContentFeeds/PrlContentCache.h"

struct PrlUserFeedbackCategory {
    QString identifier;  // compared as text: leading zeros matter
    QString text;
    QList<PrlUserFeedbackCategory> subCategories;  // sub-categories have none

    // "<PrlUserFeedbackCategory: address> {identifier: ..., text: ..., subCategories: (...)}".
    QString description() const;
};

class PrlUserFeedbackCache : public PrlContentCache {
public:
    PrlUserFeedbackCache();

    QList<PrlUserFeedbackCategory> const& categories() const { return m_categories; }
    // The codes never listed: "5", "6", "8" and "0904".
    QStringList const& filteredCategories() const { return m_filteredCategories; }

    QString cacheFilePath() const override;
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

private:
    void loadDefaultCategories();
    // The entry's category when both its code and text are given and the code is not filtered.
    std::optional<PrlUserFeedbackCategory> categoryFor(NyxSharedPtr<NyxXMLNode> const& entry) const;

    QList<PrlUserFeedbackCategory> m_categories;
    QStringList m_filteredCategories;
};
