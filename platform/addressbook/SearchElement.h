#pragma once
// Search elements: a comparison of one property (and, for multi values, optionally one label and
// one dictionary key) with a value, and conjunctions of elements; matched against one record.

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "platform/addressbook/PersonRecord.h"

namespace platform::addressbook {

enum class Comparison { Equal, EqualCaseInsensitive };
enum class Conjunction { And, Or };

class SearchElement {
public:
    // A multi value matches when any of its entries (with the label, when one is given) does.
    static std::shared_ptr<SearchElement> compare(QString const& property, QVariant const& value,
                                                  Comparison comparison, QString const& label = {},
                                                  QString const& key = {});
    static std::shared_ptr<SearchElement> combine(Conjunction conjunction,
                                                  std::vector<std::shared_ptr<SearchElement>> elements);

    bool matchesRecord(Person const& person) const;

private:
    bool matchesValue(QVariant const& candidate) const;

    QString m_property, m_label, m_key;
    QVariant m_value;
    Comparison m_comparison = Comparison::Equal;
    Conjunction m_conjunction = Conjunction::And;
    std::vector<std::shared_ptr<SearchElement>> m_children;  // a conjunction when not empty
};

} // namespace platform::addressbook
