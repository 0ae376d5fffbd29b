/*
 * Builds trees of search conditions and tests one record against them. Leaves compare a single
 * property with a value, inner nodes join their children with And or Or, and matchesRecord walks
 * down the tree until a leaf hands its candidate to matchesValue. The two factories fill in the
 * nodes.
 */
#include "platform/addressbook/SearchElement.h"

#include <algorithm>

namespace platform::addressbook {

std::shared_ptr<SearchElement> SearchElement::compare(QString const& property, QVariant const& value,
                                                      Comparison comparison, QString const& label, QString const& key)
{
    auto element = std::make_shared<SearchElement>();
    element->m_property = property;
    element->m_value = value;
    element->m_comparison = comparison;
    element->m_label = label;
    element->m_key = key;
    return element;
}

std::shared_ptr<SearchElement> SearchElement::combine(Conjunction conjunction,
                                                      std::vector<std::shared_ptr<SearchElement>> elements)
{
    auto element = std::make_shared<SearchElement>();
    element->m_conjunction = conjunction;
    // Null elements are dropped here because matchesRecord calls through each child without a
    // test.
    std::erase(elements, nullptr);
    element->m_children = std::move(elements);
    return element;
}

bool SearchElement::matchesValue(QVariant const& candidate) const
{
    // With a key, the candidate is read as a dictionary; a missing key gives an invalid value,
    // which the last line turns into no match.
    QVariant const value = m_key.isEmpty() ? candidate : candidate.toMap().value(m_key);
    if (value.typeId() == QMetaType::QString && m_value.typeId() == QMetaType::QString) {
        Qt::CaseSensitivity const sensitivity =
            m_comparison == Comparison::EqualCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return value.toString().compare(m_value.toString(), sensitivity) == 0;
    }
    return value.isValid() && value == m_value;
}

bool SearchElement::matchesRecord(Person const& person) const
{
    // An element with no property counts as a conjunction even when it has no children: And then
    // matches every record, Or none.
    if (!m_children.empty() || m_property.isEmpty()) {
        auto const matches = [&](auto const& child) { return child->matchesRecord(person); };
        return m_conjunction == Conjunction::And ? std::all_of(m_children.begin(), m_children.end(), matches)
                                                 : std::any_of(m_children.begin(), m_children.end(), matches);
    }
    if (!isMultiType(propertyType(m_property)))
        return matchesValue(person.value(m_property));
    MultiValue const multi = person.multiValue(m_property);
    for (auto const& entry : multi.entries())
        if ((m_label.isEmpty() || entry.label == m_label) && matchesValue(entry.value))
            return true;
    return false;
}

} // namespace platform::addressbook
