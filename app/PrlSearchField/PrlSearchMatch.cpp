/*
 * Reads values out of loosely typed objects by key path, builds a field's menu from the template's
 * items, and ranks search matches. Key lookups share one process-wide table of readers that
 * registerKeyReader fills. A match keeps its fields, positions and ranks as parallel lists:
 * setMatchedFields and setTemplate both refresh the ranks, and compare then relies on them. Values
 * are needed just to break ties, taken from the list kept by the search or else read through the
 * key path.
 */
#include "app/PrlSearchField/PrlSearchMatch.h"

#include <QHash>
#include <QMetaProperty>

#include <algorithm>
#include <stdexcept>

namespace {

// A function-local static is built on first use, so a reader can be registered even from another
// file's static initialiser.
QHash<int, PrlKeyReader>& keyReaders()
{
    static QHash<int, PrlKeyReader> readers;
    return readers;
}

// The order of the checks matters: a map is read by its keys first, then a registered reader is
// tried, and QObject properties come last. A reader registered for a QObject pointer type
// therefore replaces the property lookup for that type.
QVariant valueForKey(QVariant const& object, QString const& key)
{
    if (!object.isValid())
        return {};
    if (object.metaType() == QMetaType::fromType<QVariantMap>())
        return object.toMap().value(key);
    auto const reader = keyReaders().constFind(object.metaType().id());
    if (reader != keyReaders().constEnd())
        return (*reader)(object, key);
    if (object.metaType().flags() & QMetaType::PointerToQObject) {
        QObject const* const target = object.value<QObject*>();
        if (!target)
            return {};
        // This finds declared properties; dynamic ones set on a single object are not found and
        // give an invalid value.
        int const index = target->metaObject()->indexOfProperty(key.toUtf8().constData());
        return index < 0 ? QVariant() : target->metaObject()->property(index).read(target);
    }
    return {};
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

// The order of two values of a field: texts case-sensitively, other values as QVariant orders
// them; values without an order compare alike.
int compareFieldValues(QVariant const& a, QVariant const& b)
{
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)  // read in place: ranking compares often
        return static_cast<QString const*>(a.constData())->compare(*static_cast<QString const*>(b.constData()), Qt::CaseSensitive);
    QPartialOrdering const order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    return order == QPartialOrdering::Greater ? 1 : 0;
}

// Registering a second reader for the same type replaces the first.
void registerKeyReader(QMetaType type, PrlKeyReader reader)
{
    keyReaders().insert(type.id(), std::move(reader));
}

// For "owner.name" the value of "owner" becomes the object in which "name" is looked up. Empty
// parts are kept by the split, so an empty path looks up the empty key instead of returning the
// object itself.
QVariant valueForKeyPath(QVariant const& object, QString const& keyPath)
{
    QVariant value = object;
    for (QStringView const key : QStringView(keyPath).split(QLatin1Char('.'))) {
        value = valueForKey(value, key.toString());
        if (!value.isValid())
            return {};
    }
    return value;
}

bool isEqualToMenuItem(appframe::MenuItem const& item, QVariant const& other)
{
    auto* const otherItem = qobject_cast<appframe::MenuItem*>(other.value<QObject*>());
    return otherItem && isEqualToMenuItem(item, *otherItem);
}

bool isEqualToMenuItem(appframe::MenuItem const& a, appframe::MenuItem const& b)
{
    if (&a == &b)
        return true;
    // Icons are compared by cache key, not by pixels: two icons loaded separately from the same
    // picture count as different.
    return a.action() == b.action() && a.title() == b.title() && a.keyEquivalent() == b.keyEquivalent() &&
           a.representedObject() == b.representedObject() && a.toolTip() == b.toolTip() && a.target() == b.target() &&
           a.icon().cacheKey() == b.icon().cacheKey() && a.submenu() == b.submenu() && a.isEnabled() == b.isEnabled() &&
           a.isSeparator() == b.isSeparator() && a.state() == b.state() && a.tag() == b.tag();
}

// The properties copied here match those compared in isEqualToMenuItem. Keep the two in step,
// because menuForField recognises default items already in use by comparing them with copies.
PrlMenuItemPtr copyMenuItem(appframe::MenuItem const& item)
{
    auto copy = std::make_shared<appframe::MenuItem>(item.title(), item.action(), item.keyEquivalent());
    copy->setRepresentedObject(item.representedObject());
    copy->setToolTip(item.toolTip());
    copy->setTarget(item.target());
    copy->setIcon(item.icon());
    copy->setSubmenu(item.submenu());
    copy->setEnabled(item.isEnabled());
    copy->setSeparator(item.isSeparator());
    copy->setState(item.state());
    copy->setTag(item.tag());
    return copy;
}

namespace {

PrlMenuItems copies(PrlMenuItems const& items)
{
    PrlMenuItems result;
    for (PrlMenuItemPtr const& item : items)
        result.push_back(copyMenuItem(*item));
    return result;
}

} // namespace

void PrlSearchTemplate::setDefaultMenu(PrlMenuItems const& items)
{
    m_defaultMenu = copies(items);
}

// The returned list holds the template's own items, so changing one changes the template;
// menuForField hands out fresh copies instead.
PrlMenuItems PrlSearchTemplate::defaultMenuForField(QString const& field) const
{
    auto const found = m_menuMap.find(field);
    return found == m_menuMap.end() ? PrlMenuItems() : found->second;
}

// An empty list still counts as the field's own menu, so menuForField then adds no default items
// unless the field is verbose.
void PrlSearchTemplate::setDefaultMenu(PrlMenuItems const& items, QString const& field)
{
    m_menuMap[field] = copies(items);
}

void PrlSearchTemplate::setShowsEntireMenu(bool shows, QString const& field)
{
    if (shows)
        m_verboseFields.insert(field);
    else
        m_verboseFields.remove(field);
}

// Say the default menu is A, representing "name", and B, representing nothing. Without own items,
// "name" gets A, or A then B when verbose; "size" gets A and B because nothing represents it.
PrlMenuItems PrlSearchTemplate::menuForField(QString const& field) const
{
    auto const own = m_menuMap.find(field);
    bool const hasOwn = own != m_menuMap.end();
    bool const verbose = showsEntireMenuForField(field);
    PrlMenuItems menu = hasOwn ? copies(own->second) : PrlMenuItems();
    PrlMenuItems candidates;
    for (PrlMenuItemPtr const& item : m_defaultMenu) {
        bool const used = std::ranges::any_of(menu, [&](PrlMenuItemPtr const& each) { return isEqualToMenuItem(*each, *item); });
        if (!used)
            candidates.push_back(item);
    }
    bool representedAny = false;
    if (!hasOwn || verbose) {
        // The predicate also fills the menu: an item copied there leaves the candidates, so the
        // step below can't add it twice.
        std::erase_if(candidates, [&](PrlMenuItemPtr const& item) {
            if (item->representedObject() != QVariant(field))
                return false;
            menu.push_back(copyMenuItem(*item));
            representedAny = true;
            return true;
        });
    }
    if (verbose || (!hasOwn && !representedAny))
        std::ranges::move(copies(candidates), std::back_inserter(menu));
    return menu;
}

// Menus take no part, so matches whose templates differ just in menus can still be ranked
// together.
bool PrlSearchTemplate::operator==(PrlSearchTemplate const& other) const
{
    return m_fields == other.m_fields && m_showsIcon == other.m_showsIcon && m_iconField == other.m_iconField &&
           m_verboseFields == other.m_verboseFields;
}

bool PrlSearchMatch::setMatchedFields(QStringList const& fields, std::vector<Positions> const& positions)
{
    Q_ASSERT_X(fields.size() == static_cast<qsizetype>(positions.size()), "setMatchedFields",
               "fields count doesn't match positions count");
    // Reached with unequal lengths when Qt's assertions are compiled out; the match then keeps its
    // former fields.
    if (fields.size() != static_cast<qsizetype>(positions.size()))
        return false;
    m_fields = fields;
    m_positions = positions;
    rankFields();
    return true;
}

void PrlSearchMatch::removeMatchedField(QString const& field)
{
    qsizetype const index = m_fields.indexOf(field);
    if (index < 0)
        return;
    // The three lists are indexed together, so the same place must go from each.
    m_fields.removeAt(index);
    m_positions.erase(m_positions.begin() + index);
    m_ranks.erase(m_ranks.begin() + index);
}

int PrlSearchMatch::compare(PrlSearchMatch const& other) const
{
    bool const sameTemplate = m_template == other.m_template || (m_template && other.m_template && *m_template == *other.m_template);
    if (!sameTemplate)
        throw std::invalid_argument("PrlSearchMatch objects can only be compared if they share the same PrlSearchTemplate");
    for (qsizetype i = 0;; ++i) {
        bool const hasMine = i < m_fields.size(), hasTheirs = i < other.m_fields.size();
        if (!hasMine || !hasTheirs)
            return hasMine == hasTheirs ? 0 : (hasMine ? -1 : 1);  // more matched fields first
        qsizetype const a = m_ranks[static_cast<size_t>(i)], b = other.m_ranks[static_cast<size_t>(i)];
        if (a != b)
            return a < b ? -1 : 1;  // the earlier field in the template first
        if (m_fields[i] != other.m_fields[i])
            continue;  // two fields missing from the template
        Positions const& p = m_positions[static_cast<size_t>(i)];
        Positions const& q = other.m_positions[static_cast<size_t>(i)];
        // Positions {0, 4} come before {2}, since 0 < 2. With {0} and {0, 4} one list ends before
        // a difference, so length decides nothing and the values are compared.
        auto const [at, otherAt] = std::ranges::mismatch(p, q);
        if (at != p.end() && otherAt != q.end())
            return *at < *otherAt ? -1 : 1;
        // These hold values read on demand and must outlive the comparison, as value() may return
        // a reference to them.
        QVariant mine, theirs;
        if (int const byValue = compareFieldValues(value(i, mine), other.value(i, theirs)))
            return sign(byValue);
    }
}

void PrlSearchMatch::setTemplate(PrlSearchTemplatePtr searchTemplate)
{
    m_template = std::move(searchTemplate);
    rankFields();
}

// With template fields "name" and "path", matched fields "path" and "other" get ranks 1 and 2.
void PrlSearchMatch::rankFields()
{
    QStringList const fields = m_template ? m_template->fields() : QStringList();
    m_ranks.clear();
    for (QString const& field : m_fields) {
        qsizetype const rank = fields.indexOf(field);
        m_ranks.push_back(rank < 0 ? fields.size() : rank);  // a field missing from the list comes last
    }
}

// The rank doubles as the index into the kept values. A field missing from the template has a rank
// past their end and is read from the object.
QVariant const& PrlSearchMatch::value(qsizetype index, QVariant& read) const
{
    size_t const rank = static_cast<size_t>(m_ranks[static_cast<size_t>(index)]);
    if (m_fieldValues && rank < static_cast<size_t>(m_fieldValues->size()))
        return (*m_fieldValues)[static_cast<qsizetype>(rank)];
    read = valueForKeyPath(m_object, m_fields[index]);
    return read;
}

// The exception compare throws for differing templates passes through to the caller.
void sortMatches(std::vector<PrlSearchMatch>& matches)
{
    std::ranges::stable_sort(matches, [](PrlSearchMatch const& a, PrlSearchMatch const& b) { return a.compare(b) < 0; });
}
