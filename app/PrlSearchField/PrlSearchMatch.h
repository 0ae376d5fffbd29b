#pragma once
// What a search field searches in its objects (the template: key paths in ranking order, the
// icon column, per-field menus) and one result of a search (the match: the object, the fields
// in which words were found and the positions found in each), with the ranking of matches.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/appframe/Menu.h"

// Reads one key of an object; an invalid value when the object has no such key.
using PrlKeyReader = std::function<QVariant(QVariant const& object, QString const& key)>;
// Registers the reader for objects of the type (by QVariant's meta type).
void registerKeyReader(QMetaType type, PrlKeyReader reader);
// The value at the dotted key path: QVariantMap keys, QObject properties and registered
// readers, step by step; an invalid value when any step names nothing.
QVariant valueForKeyPath(QVariant const& object, QString const& keyPath);
// The order of two values of a field (below zero: a first): texts case-sensitively, other values
// as QVariant orders them; values without an order compare alike.
int compareFieldValues(QVariant const& a, QVariant const& b);

using PrlMenuItemPtr = std::shared_ptr<appframe::MenuItem>;
using PrlMenuItems = std::vector<PrlMenuItemPtr>;

// Two items are equal when their action, titles, key equivalent, represented object, tool tip,
// target, image, submenu, enabled, separator, state and tag are.
bool isEqualToMenuItem(appframe::MenuItem const& item, QVariant const& other);
bool isEqualToMenuItem(appframe::MenuItem const& item, appframe::MenuItem const& other);
PrlMenuItemPtr copyMenuItem(appframe::MenuItem const& item);

class PrlSearchTemplate {
public:
    QStringList const& fields() const { return m_fields; }
    void setFields(QStringList fields) { m_fields = std::move(fields); }
    bool showsIcon() const { return m_showsIcon; }
    void setShowsIcon(bool shows) { m_showsIcon = shows; }
    QString const& iconField() const { return m_iconField; }
    void setIconField(QString field) { m_iconField = std::move(field); }

    // Menus are kept as copies of the given items.
    PrlMenuItems const& defaultMenu() const { return m_defaultMenu; }
    void setDefaultMenu(PrlMenuItems const& items);
    PrlMenuItems defaultMenuForField(QString const& field) const;
    void setDefaultMenu(PrlMenuItems const& items, QString const& field);
    void setShowsEntireMenu(bool shows, QString const& field);
    bool showsEntireMenuForField(QString const& field) const { return m_verboseFields.contains(field); }
    QSet<QString> fieldsThatShowEntireMenu() const { return m_verboseFields; }
    // New copies: the field's own items, then the default items that represent the field, or
    // all remaining default items for a verbose field or one with neither.
    PrlMenuItems menuForField(QString const& field) const;

    bool operator==(PrlSearchTemplate const& other) const;

private:
    QStringList m_fields;
    PrlMenuItems m_defaultMenu;
    std::map<QString, PrlMenuItems> m_menuMap;
    QSet<QString> m_verboseFields;
    QString m_iconField;
    bool m_showsIcon = false;
};

using PrlSearchTemplatePtr = std::shared_ptr<PrlSearchTemplate const>;

class PrlSearchMatch {
public:
    // Character positions, ascending, each once.
    using Positions = std::vector<int>;

    PrlSearchMatch() = default;
    PrlSearchMatch(QVariant object, PrlSearchTemplatePtr searchTemplate)
        : m_object(std::move(object)), m_template(std::move(searchTemplate))
    {
    }

    QVariant const& object() const { return m_object; }
    void setObject(QVariant object) { m_object = std::move(object); }
    PrlSearchTemplatePtr const& searchTemplate() const { return m_template; }
    void setTemplate(PrlSearchTemplatePtr searchTemplate);

    QStringList const& matchedFields() const { return m_fields; }
    std::vector<Positions> const& matchedPositions() const { return m_positions; }
    // The two lists must be as long as each other; otherwise nothing changes (false).
    bool setMatchedFields(QStringList const& fields, std::vector<Positions> const& positions);
    // Removes the first occurrence of the field and its positions.
    void removeMatchedField(QString const& field);
    int matchedFieldCount() const { return static_cast<int>(m_fields.size()); }
    // The object's values of all the template's fields, in the template's order, as the search
    // read them, so that ranking need not read them again; without them ranking reads the object.
    void setFieldValues(std::shared_ptr<QVariantList const> values) { m_fieldValues = std::move(values); }

    // Below zero when the receiver is listed first, zero for matches that rank alike: earlier
    // template fields first; within a field, the earlier found positions, then the values'
    // order; then the next matched field; more matched fields first. Throws
    // std::invalid_argument for matches of different templates.
    int compare(PrlSearchMatch const& other) const;

private:
    // The value of the index-th matched field: the one kept, else read into `read`.
    QVariant const& value(qsizetype index, QVariant& read) const;
    void rankFields();

    QVariant m_object;
    PrlSearchTemplatePtr m_template;
    QStringList m_fields;
    std::vector<Positions> m_positions;
    std::vector<qsizetype> m_ranks;  // each matched field's place in the template (past its end: none)
    std::shared_ptr<QVariantList const> m_fieldValues;
};

// Sorts in ranking order, keeping the order of matches that rank alike.
void sortMatches(std::vector<PrlSearchMatch>& matches);
