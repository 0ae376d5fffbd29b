/*
 * A line edit that searches the objects of a data source as the user types and offers the results
 * in a separate drop-down window. reloadData caches every object's field values and case-folded
 * texts; each text change then runs updateSelection and filterMatches, which match, sort and
 * refill the rows. Rows are the matches, then a separator, then the delegate's temporary objects,
 * and the table model and row delegate read them back from the field by row number. Matches refer
 * to cached entries by index and to m_keys by offset, so these must be rebuilt together. Keys and
 * clicks move or commit the selection, which sendAction then reports.
 */
#include "app/PrlSearchField/PrlSearchField.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <numeric>

#include "platform/appframe/Controls.h"
#include "platform/appframe/Fonts.h"

// Holds no rows of its own: each call reads the field's current matches and temporary objects.
// Whoever changes those has to call reset afterwards, or the view keeps showing the old row count.
class PrlSearchField::Model : public QAbstractTableModel {
public:
    explicit Model(PrlSearchField& field) : QAbstractTableModel(&field), m_field(field) {}
    int rowCount(QModelIndex const& parent = {}) const override { return parent.isValid() ? 0 : m_field.rowCount(); }
    int columnCount(QModelIndex const& parent = {}) const override
    {
        return parent.isValid() ? 0 : (m_field.m_template && m_field.m_template->showsIcon() ? 2 : 1);
    }
    bool showsIcon() const { return columnCount() == 2; }
    QVariant data(QModelIndex const& index, int role) const override
    {
        if (role == Qt::DisplayRole && !(showsIcon() && index.column() == 0))
            return m_field.descriptionForRow(index.row()).string();
        return {};
    }
    // Without flags the separator can be neither clicked nor selected by the view.
    Qt::ItemFlags flags(QModelIndex const& index) const override
    {
        return m_field.isSeparatorRow(index.row()) ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    // The field's data has already changed by the time this runs, so nothing happens between begin
    // and end. The reset also drops the view's selection and row heights, which filterMatches and
    // reloadRows restore.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    PrlSearchField& m_field;
};

namespace {

// Draws a row's attributed text, its icon, or for the separator a gray hairline across the middle.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(PrlSearchField& field, QObject* parent) : QStyledItemDelegate(parent), m_field(field) {}
    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        int const row = index.row();
        if (m_field.isSeparatorRow(row)) {
            painter->save();
            // Width 0 makes a cosmetic pen, one device pixel wide at any scale.
            painter->setPen(QPen(Qt::gray, 0));
            // Puts the line on a pixel centre so that it stays sharp: a row at y 40 with height 10
            // gives 45 - 0.5 = 44.5.
            qreal const y = std::ceil(option.rect.y() + option.rect.height() * 0.5) - 0.5;
            painter->drawLine(QPointF(option.rect.left(), y), QPointF(option.rect.right() + 1, y));
            painter->restore();
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The style paints just the background and the selection; with its text left in, the plain
        // string would show beneath the attributed one drawn below.
        background.text.clear();
        QStyle* const style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);
        bool const iconColumn = index.model()->columnCount() == 2 && index.column() == 0;
        if (iconColumn) {
            QImage const icon = m_field.iconForRow(row);
            if (!icon.isNull()) {
                // Fits the icon to the cell without distorting it: a 32 by 32 image in a 16 by 20
                // cell becomes 16 by 16, then is centred.
                QRect target(QPoint(), icon.size().scaled(option.rect.size(), Qt::KeepAspectRatio));
                target.moveCenter(option.rect.center());
                painter->drawImage(target, icon);
            }
            return;
        }
        QTextDocument document;
        // With no margin the document's height is that of the text alone, which the vertical
        // centring below relies on.
        document.setDocumentMargin(0);
        document.setDefaultFont(option.font);
        m_field.descriptionForRow(row).toTextDocument(document);
        painter->save();
        painter->setClipRect(option.rect);
        qreal const top = option.rect.y() + (option.rect.height() - document.size().height()) / 2;
        painter->translate(option.rect.x() + 2, top);
        QAbstractTextDocumentLayout::PaintContext context;
        // Text without a colour of its own takes this one, so it stays readable on the selection
        // background.
        if (option.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        document.documentLayout()->draw(painter, context);
        painter->restore();
    }

private:
    PrlSearchField& m_field;
};

} // namespace

class PrlSearchFieldTable : public QTableView {
public:
    using QTableView::QTableView;
};

PrlSearchField::PrlSearchField(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    m_model = new Model(*this);
    // The window must not take the focus, since the user goes on typing in the field while the
    // list is open.
    m_listWindow = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_listWindow->setAttribute(Qt::WA_ShowWithoutActivating);
    m_listWindow->setObjectName(QStringLiteral("PrlSearchFieldList"));
    auto* const layout = new QVBoxLayout(m_listWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new PrlSearchFieldTable(m_listWindow);
    layout->addWidget(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RowDelegate(*this, m_list));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(false);
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    // The header will not shrink a row below its minimum section size, so this has to allow the
    // thin separator that reloadRows sets.
    m_list->verticalHeader()->setMinimumSectionSize(separatorHeight);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Lets the icon column be as narrow as the 16 pixels setupIconColumn gives it.
    m_list->horizontalHeader()->setMinimumSectionSize(16);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->verticalScrollBar()->setAttribute(Qt::WA_MacSmallSize);
    connect(m_list, &QAbstractItemView::clicked, this, [this] { selectItem(); });
    // This also fires when the text is set by code; clearSearch blocks the signal for that reason.
    connect(this, &QLineEdit::textChanged, this, [this] { updateSelection(); });
}

// The list window is created without a parent, so the field has to delete it itself.
PrlSearchField::~PrlSearchField()
{
    delete m_listWindow;
}

QTableView* PrlSearchField::list() const
{
    return m_list;
}

// Takes effect at once: the old entries are dropped, and a null source leaves the field with
// nothing to search.
void PrlSearchField::setDataSource(std::shared_ptr<PrlSearchFieldDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    reloadData();
}

namespace {

// The text with each character case-folded alone, as a case-insensitive search compares them,
// so that positions in it are positions in the text.
QString foldedCase(QString text)
{
    QChar* const units = text.data();
    for (qsizetype at = 0; at < text.size();) {
        bool const pair = at + 1 < text.size() && units[at].isHighSurrogate() && units[at + 1].isLowSurrogate();
        char32_t const code = pair ? QChar::surrogateToUcs4(units[at], units[at + 1]) : units[at].unicode();
        char32_t const folded = QChar::toCaseFolded(code);
        // A folded character replaces the old one only if it takes the same number of UTF-16
        // units; otherwise the character stays as it is. The length therefore never changes, and
        // an index found in the folded text also fits the original value.
        if (QChar::requiresSurrogates(folded) == pair) {
            if (pair)
                units[at] = QChar::highSurrogate(folded), units[at + 1] = QChar::lowSurrogate(folded);
            else
                units[at] = QChar(folded);
        }
        at += pair ? 2 : 1;
    }
    return text;
}

} // namespace

// Reads the data source afresh and builds the caches a search works on. Folded texts lie in one
// flat list, entry by entry: with 3 fields, field 1 of entry 2 is at 2 * 3 + 1 = 7.
void PrlSearchField::reloadData()
{
    m_entries.clear();
    m_template.reset();
    m_fieldRanks.clear();
    m_foldedTexts.clear();
    if (m_dataSource) {
        QVariantList const objects = m_dataSource->allObjects(*this);
        m_template = m_dataSource->searchTemplate(*this);
        QStringList const fields = m_template ? m_template->fields() : QStringList();
        // The rank is the first position of the field's name, so a name listed twice shares one
        // rank: name, city, name gives 0, 1, 0.
        for (QString const& field : fields)
            m_fieldRanks.push_back(fields.indexOf(field));
        m_entries.reserve(static_cast<size_t>(objects.size()));
        for (QVariant const& object : objects) {
            QVariantList values;
            for (QString const& field : fields) {
                values << valueForKeyPath(object, field);
                m_foldedTexts.push_back(foldedCase(values.back().toString()));
            }
            m_entries.push_back({object, std::make_shared<QVariantList const>(std::move(values))});
        }
        setupIconColumn();
    }
    readValueOrders();
    // The old matches hold indexes into the entries just replaced, so they must go before
    // filterMatches reads them.
    m_matches.clear();
    m_keys.clear();
    filterMatches(true);
}

// Gives each string value its place in the sorted order of its field, so that compareFound
// compares two integers instead of two strings. Equal texts share a number: Bo, Al, Bo become 1,
// 0, 1. Values that are not strings keep -1.
void PrlSearchField::readValueOrders()
{
    size_t const fieldCount = m_fieldRanks.size();
    m_valueOrders.assign(m_entries.size() * fieldCount, -1);
    for (size_t field = 0; field < fieldCount; ++field) {
        std::vector<int> texts;
        for (size_t entry = 0; entry < m_entries.size(); ++entry) {
            if (m_entries[entry].values->at(static_cast<qsizetype>(field)).typeId() == QMetaType::QString)
                texts.push_back(static_cast<int>(entry));
        }
        // Reads the string in place to spare a copy per comparison. The cast holds because texts
        // contains just the entries whose value has the QString type.
        auto const text = [&](int entry) -> QString const& {
            return *static_cast<QString const*>(m_entries[static_cast<size_t>(entry)].values->at(static_cast<qsizetype>(field)).constData());
        };
        std::ranges::sort(texts, [&](int a, int b) { return text(a).compare(text(b), Qt::CaseSensitive) < 0; });
        int order = -1;
        for (size_t at = 0; at < texts.size(); ++at) {
            if (at == 0 || text(texts[at - 1]) != text(texts[at]))
                ++order;
            m_valueOrders[static_cast<size_t>(texts[at]) * fieldCount + field] = order;
        }
    }
}

void PrlSearchField::setupIconColumn()
{
    // The reset comes first because it makes the header pick up the new column count; the icon
    // section has to exist before it can be sized.
    m_model->reset();
    if (m_model->showsIcon()) {
        m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        m_list->setColumnWidth(0, 16);
    }
}

// Splits at white space, parentheses and hyphens, so "Ann (Lee-Kim)" gives Ann, Lee and Kim.
// Repeated words collapse, and the set has no fixed order.
QSet<QString> PrlSearchField::splitWords(QString const& text)
{
    QSet<QString> words;
    qsizetype start = -1;
    auto const isSeparator = [](QChar c) { return c.isSpace() || c == u'(' || c == u')' || c == u'-'; };
    // Runs one step past the end, where the end counts as a separator, so that a word reaching the
    // end is added too.
    for (qsizetype at = 0; at <= text.size(); ++at) {
        bool const separator = at == text.size() || isSeparator(text.at(at));
        if (separator && start >= 0) {
            words.insert(text.mid(start, at - start));
            start = -1;
        } else if (!separator && start < 0) {
            start = at;
        }
    }
    return words;
}

// The separator counts as a row when both groups have entries: 3 matches and 2 temporary objects
// make 6 rows, none and 2 make 2.
int PrlSearchField::rowCount() const
{
    int const m = static_cast<int>(m_matches.size()), t = static_cast<int>(m_temporaries.size());
    return m + t + (m > 0 && t > 0 ? 1 : 0);
}

// Gives -1 for a row that is no temporary object. With 3 matches and 2 temporary objects, row 3 is
// the separator and gives -1, while rows 4 and 5 give 0 and 1.
int PrlSearchField::temporaryIndex(int row) const
{
    int const m = static_cast<int>(m_matches.size());
    int const index = m > 0 ? row - m - 1 : row;
    return row >= m && index >= 0 && index < m_temporaries.size() ? index : -1;
}

bool PrlSearchField::isSeparatorRow(int row) const
{
    return !m_matches.empty() && !m_temporaries.isEmpty() && row == static_cast<int>(m_matches.size());
}

// Tests one entry and, if it matches, appends a record to m_keys: the number of matched fields,
// then for each its index, its number of positions and the positions in ascending order. Searching
// "an" and "li" in a single field "Anna Li" gives 1, 0, 4, 0, 1, 5, 6. The words must already be
// folded, since the comparison is case-sensitive.
bool PrlSearchField::matchEntry(int index, QStringList const& words)
{
    size_t const fieldCount = m_fieldRanks.size();
    size_t const start = m_keys.size();
    m_keys.push_back(0);
    qsizetype outstanding = words.size();
    m_wordsFound.assign(static_cast<size_t>(words.size()), false);
    for (size_t field = 0; field < fieldCount; ++field) {
        QString const& text = m_foldedTexts[static_cast<size_t>(index) * fieldCount + field];  // empty without a value
        // Where this field's positions will start once its two header numbers are written. While
        // m_keys is shorter than that, no word has been found in the field.
        size_t const positions = m_keys.size() + 2;
        for (qsizetype word = 0; word < words.size(); ++word) {
            qsizetype const at = text.indexOf(words[word], 0, Qt::CaseSensitive);
            if (at < 0)
                continue;
            if (m_keys.size() < positions)
                m_keys.insert(m_keys.end(), {static_cast<int>(field), 0});
            for (qsizetype each = at; each < at + words[word].size(); ++each)
                m_keys.push_back(static_cast<int>(each));
            if (!m_wordsFound[static_cast<size_t>(word)])
                m_wordsFound[static_cast<size_t>(word)] = true, --outstanding;
        }
        if (m_keys.size() < positions)
            continue;
        // Words can overlap in the text: "an" and "ann" in "anna" give 0, 1, 0, 1, 2, which must
        // become 0, 1, 2 for the count and the comparison to be right.
        std::sort(m_keys.begin() + static_cast<qsizetype>(positions), m_keys.end());
        m_keys.erase(std::unique(m_keys.begin() + static_cast<qsizetype>(positions), m_keys.end()), m_keys.end());
        m_keys[positions - 1] = static_cast<int>(m_keys.size() - positions);
        ++m_keys[start];
    }
    // Every word has to be found, though different words may be found in different fields. A
    // rejected entry's partial record is cut off again, so m_keys holds records of kept matches
    // alone.
    if (m_keys[start] == 0 || outstanding > 0) {
        m_keys.resize(start);
        return false;
    }
    m_matches.push_back({index, static_cast<int>(start)});
    return true;
}

// Negative when a belongs before b. It walks both records field by field in step; at each field
// the rank, the positions and then the value may decide, and only a full tie moves on to the next
// field.
int PrlSearchField::compareFound(Found const& a, Found const& b) const
{
    int const* p = m_keys.data() + a.key;
    int const* q = m_keys.data() + b.key;
    int const mine = *p++, theirs = *q++;
    size_t const fieldCount = m_fieldRanks.size();
    for (int i = 0;; ++i) {
        if (i == mine || i == theirs)
            return mine == theirs ? 0 : (i < mine ? -1 : 1);  // more matched fields first
        int const fieldA = *p++, fieldB = *q++;
        qsizetype const rankA = m_fieldRanks[static_cast<size_t>(fieldA)], rankB = m_fieldRanks[static_cast<size_t>(fieldB)];
        if (rankA != rankB)
            return rankA < rankB ? -1 : 1;  // the earlier field in the template first
        int const countA = *p++, countB = *q++;
        // When one list of positions is the beginning of the other, as 0, 1 and 0, 1, 5, neither
        // wins here and the values decide.
        auto const [at, otherAt] = std::mismatch(p, p + countA, q, q + countB);
        if (at != p + countA && otherAt != q + countB)
            return *at < *otherAt ? -1 : 1;  // the earlier found positions first
        // Moves both pointers past the positions to the next field's header; the loop misreads the
        // records if either falls out of step.
        p += countA, q += countB;
        size_t const rank = static_cast<size_t>(rankA);
        // The stored orders are comparable only when both values are strings, that is when neither
        // is -1; any other pair goes through compareFieldValues.
        int const orderA = m_valueOrders[static_cast<size_t>(a.entry) * fieldCount + rank];
        int const orderB = m_valueOrders[static_cast<size_t>(b.entry) * fieldCount + rank];
        int const byValue = orderA >= 0 && orderB >= 0
                                ? orderA - orderB
                                : compareFieldValues(m_entries[static_cast<size_t>(a.entry)].values->at(static_cast<qsizetype>(rank)),
                                                     m_entries[static_cast<size_t>(b.entry)].values->at(static_cast<qsizetype>(rank)));
        if (byValue != 0)
            return byValue < 0 ? -1 : 1;
    }
}

QVariant const& PrlSearchField::matchObject(int row) const
{
    return m_entries[static_cast<size_t>(m_matches[static_cast<size_t>(row)].entry)].object;
}

// The record starts with the field count, so the next number is the first matched field. It exists
// for every match, because matchEntry rejects entries with a count of 0.
QString PrlSearchField::matchedField(Found const& found) const
{
    return m_template->fields().value(m_keys[static_cast<size_t>(found.key) + 1]);
}

// Unpacks the m_keys record of one match into named fields and their positions, reading in the
// order matchEntry wrote them. The row must be a match row; at() throws beyond the last one.
PrlSearchMatch PrlSearchField::match(int row) const
{
    Found const& found = m_matches.at(static_cast<size_t>(row));
    Entry const& entry = m_entries[static_cast<size_t>(found.entry)];
    PrlSearchMatch made(entry.object, m_template);
    QStringList fields;
    std::vector<PrlSearchMatch::Positions> positions;
    int const* key = m_keys.data() + found.key;
    for (int count = *key++; count > 0; --count) {
        fields << m_template->fields().value(*key++);
        int const size = *key++;
        positions.emplace_back(key, key + size);
        key += size;
    }
    made.setMatchedFields(fields, positions);
    made.setFieldValues(entry.values);
    return made;
}

// Rebuilds the rows for the current filter string and returns whether there are any. Unless reset
// is set, the previous matches are the candidates, which is valid only if every old word is still
// part of a new one; updateSelection checks that.
bool PrlSearchField::filterMatches(bool reset)
{
    // What was selected, to select it again: a match's object, or a temporary entry's index.
    int const selected = selectedRow();
    int const oldCount = static_cast<int>(m_matches.size());
    std::optional<QVariant> rememberedObject;
    int rememberedTemporary = -1;
    // Has to be read before the matches change, because the row number refers to the old list.
    if (selected >= 0 && selected < oldCount)
        rememberedObject = matchObject(selected);
    else if (selected >= oldCount)
        rememberedTemporary = temporaryIndex(selected);

    if (reset)
        m_matches.clear();
    QSet<QString> const wordSet = m_hasFilterString ? splitWords(m_filterString) : QSet<QString>();
    QStringList words;
    for (QString const& word : wordSet)
        words << foldedCase(word);
    // Text made up of separators alone, such as "-", also ends here and clears everything, without
    // asking the delegate.
    if (words.isEmpty()) {
        m_matches.clear();
        m_keys.clear();
        m_temporaries.clear();
    } else {
        // Typing more narrows the previous result; otherwise every object is a candidate.
        std::vector<int> candidates;
        for (Found const& found : m_matches)
            candidates.push_back(found.entry);
        m_matches.clear();
        m_keys.clear();
        // An empty previous result also leads to a full scan, even without reset.
        if (candidates.empty() && m_template) {
            candidates.resize(m_entries.size());
            std::iota(candidates.begin(), candidates.end(), 0);
        }
        for (int const index : candidates)
            matchEntry(index, words);
        // Being stable, the sort leaves full ties in candidate order: that of the data source on a
        // full scan, that of the previous result when narrowing.
        std::ranges::stable_sort(m_matches, [this](Found const& a, Found const& b) { return compareFound(a, b) < 0; });
        // Offered whatever matched, also when there is nothing to search (a number no friend has).
        m_temporaries = m_delegate ? m_delegate->temporaryObjects(*this, m_filterString) : QVariantList();
    }
    // Resets the model and so loses the selection, which is why the row is looked up and selected
    // again below.
    reloadRows();
    if (m_matches.empty() && m_temporaries.isEmpty())
        return false;

    int row = -1;
    if (rememberedObject) {
        auto const found = std::ranges::find_if(
            m_matches, [&](Found const& each) { return m_entries[static_cast<size_t>(each.entry)].object == *rememberedObject; });
        if (found != m_matches.end())
            row = static_cast<int>(found - m_matches.begin());
    } else if (rememberedTemporary >= 0 && rememberedTemporary < m_temporaries.size()) {
        row = firstTemporaryRow() + rememberedTemporary;
    }
    // If the remembered entry is gone the first row is selected. Row 0 cannot be the separator,
    // which needs at least one match above it.
    selectRow(row < 0 ? 0 : row);
    return true;
}

void PrlSearchField::updateSelection()
{
    QString const text = this->text();
    // If the new text contains the old one, each old word lies within a new word, so nothing
    // outside the old result can match. From "an" to "ann" narrows; from "ann" to "an" starts
    // over.
    bool const reset = !(m_hasFilterString && text.contains(m_filterString, Qt::CaseInsensitive));
    m_filterString = text;
    m_hasFilterString = true;
    bool const any = filterMatches(reset);
    // A lone temporary object does not open the list, yet filterMatches has selected it, so Return
    // still chooses it.
    if (any && (!m_matches.empty() || m_temporaries.size() > 1))
        showDropdown();
    else
        hideDropdown();
}

QFont PrlSearchField::baseFont() const
{
    return m_list->font();
}

namespace {

QString textOfValue(QVariant const& value)
{
    return value.toString();
}

} // namespace

// Sets the first occurrence of each search word in bold, ignoring case. If no bold variant of the
// font is found, the text stays plain.
appframe::AttributedString PrlSearchField::highlighted(QVariant const& value) const
{
    QString const text = textOfValue(value);
    QFont const base = baseFont();
    appframe::TextAttributes plain;
    plain.font = base;
    appframe::AttributedString result(text, plain);
    QFont const bold = appframe::FontManager::shared().convertFontToHaveTrait(base, appframe::BoldFontMask);
    if (bold == base)
        return result;
    appframe::TextAttributes strong = plain;
    strong.font = bold;
    for (QString const& word : splitWords(m_filterString)) {
        qsizetype const at = text.indexOf(word, 0, Qt::CaseInsensitive);
        if (at >= 0)
            result.setAttributes(static_cast<int>(at), static_cast<int>(word.size()), strong);
    }
    return result;
}

appframe::AttributedString PrlSearchField::italic(QVariant const& value) const
{
    appframe::TextAttributes attributes;
    attributes.font = appframe::FontManager::shared().convertFontToHaveTrait(baseFont(), appframe::ItalicFontMask);
    return appframe::AttributedString(textOfValue(value), attributes);
}

// An attributed string from the data source is used as it is. Any other value is styled here, with
// the found words bold for a match and all italic for a temporary object.
appframe::AttributedString PrlSearchField::descriptionForRow(int row)
{
    if (!m_dataSource || row < 0 || row >= rowCount() || isSeparatorRow(row))
        return {};
    if (row < static_cast<int>(m_matches.size())) {
        Found const& found = m_matches[static_cast<size_t>(row)];
        QVariant const value =
            m_dataSource->objectValueForFilteredObject(*this, matchObject(row), matchedField(found));
        return value.canConvert<appframe::AttributedString>() ? value.value<appframe::AttributedString>() : highlighted(value);
    }
    QVariant const value = m_dataSource->objectValueForTemporaryObject(*this, m_temporaries.value(temporaryIndex(row)));
    return value.canConvert<appframe::AttributedString>() ? value.value<appframe::AttributedString>() : italic(value);
}

QImage PrlSearchField::iconForRow(int row)
{
    if (!m_dataSource || !m_template || !m_template->showsIcon() || row < 0 || row >= rowCount() || isSeparatorRow(row))
        return {};
    bool const isMatch = row < static_cast<int>(m_matches.size());
    QVariant const object = isMatch ? matchObject(row) : m_temporaries.value(temporaryIndex(row));
    QImage const icon = isMatch ? m_dataSource->iconForFilteredObject(*this, object) : m_dataSource->iconForTemporaryObject(*this, object);
    // The data source's icon wins; the template's icon field is read from the object only when
    // there is none.
    if (!icon.isNull() || m_template->iconField().isEmpty())
        return icon;
    return valueForKeyPath(object, m_template->iconField()).value<QImage>();
}

int PrlSearchField::selectedRow() const
{
    QModelIndexList const rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PrlSearchField::selectRow(int row)
{
    if (row < 0 || row >= rowCount()) {
        m_list->clearSelection();
        return;
    }
    m_list->selectRow(row);
    m_list->scrollTo(m_model->index(row, 0));
}

// Places the list directly under the field. With too little room it shrinks, but not below the
// minimum; it then moves up over the field, so with 30 pixels less than the minimum its top lies
// 30 above the field's lower edge.
QRect PrlSearchField::dropdownGeometry(QRect const& fieldFrame, QRect const& available)
{
    int const fieldBottom = fieldFrame.y() + fieldFrame.height();
    int const screenBottom = available.y() + available.height();
    int const above = screenBottom - fieldBottom;  // the field's lower edge above the screen's bottom
    int top = fieldBottom, height = listHeight;
    if (above <= listHeight) {
        height = std::max(above, listMinimumHeight);
        top = screenBottom - height;
    }
    return {fieldFrame.x() + listInset, top, fieldFrame.width() - 2 * listInset, height};
}

void PrlSearchField::showDropdown()
{
    if (!window() || !window()->isVisible() || isDropdownVisible())
        return;
    QRect const frame(mapToGlobal(QPoint(0, 0)), size());
    QScreen* const screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    // The flags are passed on because setParent without them would turn the list into an ordinary
    // child inside the window. Changing the parent hides the widget, so show has to come after.
    if (m_listWindow->parentWidget() != window())
        m_listWindow->setParent(window(), m_listWindow->windowFlags());
    m_listWindow->setGeometry(dropdownGeometry(frame, screen->availableGeometry()));
    m_listWindow->show();
    m_listWindow->raise();
}

void PrlSearchField::reloadRows()
{
    m_model->reset();
    // The reset returns all rows to the default height, so the separator has to be made thin again
    // each time.
    if (int const separator = static_cast<int>(m_matches.size()); isSeparatorRow(separator))
        m_list->setRowHeight(separator, separatorHeight);
}

void PrlSearchField::hideDropdown()
{
    if (m_listWindow)
        m_listWindow->hide();
}

bool PrlSearchField::isDropdownVisible() const
{
    return m_listWindow && m_listWindow->isVisible();
}

// Used for clicks and Return. No selection, or the separator, is ignored silently, without the
// beep of the overload it calls.
void PrlSearchField::selectItem()
{
    int const row = selectedRow();
    if (row >= 0 && !isSeparatorRow(row))
        selectItem(true);
}

void PrlSearchField::selectItem(bool performAction)
{
    m_selectedItem = QVariant();
    int const row = selectedRow();
    if (row >= 0 && row < static_cast<int>(m_matches.size()))
        m_selectedItem = matchObject(row);
    else if (temporaryIndex(row) >= 0)
        m_selectedItem = m_temporaries.value(temporaryIndex(row));
    // This hides the list but leaves the rows and their selection in place.
    cancelSearch();
    if (!m_selectedItem.isValid()) {
        appframe::beep();
        return;
    }
    // The choice stays set while sendAction runs, so code called from there can read selectedItem;
    // it is then forgotten, so that the next choice starts empty.
    if (performAction) {
        sendAction(this);
        m_selectedItem = QVariant();
    }
}

// More than a getter: while the field has the focus and nothing is chosen yet, it commits the
// highlighted row without an action, which closes the list and beeps if no row is selected.
QVariant PrlSearchField::selectedItem()
{
    if (!m_selectedItem.isValid() && window()->focusWidget() == this)  // being edited
        selectItem(false);
    return m_selectedItem;
}

void PrlSearchField::cancelSearch()
{
    hideDropdown();
}

void PrlSearchField::clearSearch()
{
    cancelSearch();
    m_selectedItem = QVariant();  // a cleared field has nothing chosen
    // Without this, clear would run updateSelection, which marks the empty text as a filter
    // string; the filter is reset by hand below instead.
    QSignalBlocker const quiet(this);
    clear();
    m_filterString.clear();
    m_hasFilterString = false;
    filterMatches(true);
}

// Moves by one row and steps over the separator: with 3 matches and 2 temporary objects, down from
// row 2 goes to row 4. At either end the selection stays put. With nothing selected, down starts
// at row 0 and up jumps as End does.
void PrlSearchField::moveSelection(int step)
{
    int const count = rowCount();
    int row = selectedRow();
    if (row < 0) {
        if (step < 0)
            return shiftSelection(false);
        row = -1;
    }
    for (int next = row + step; next >= 0 && next < count; next += step) {
        if (!isSeparatorRow(next))
            return selectRow(next);
    }
}

// Jumps between the two groups before going to the very end. With 3 matches and 2 temporary
// objects, Home from row 5 goes to 4 and then to 0; End from row 0 goes to 4 and then to 5.
void PrlSearchField::shiftSelection(bool upward)
{
    int const count = rowCount();
    if (count == 0) {
        m_list->clearSelection();
        return;
    }
    int const first = firstTemporaryRow();
    int const row = selectedRow();
    if (upward)
        selectRow(row > first ? first : 0);
    else
        selectRow(!m_temporaries.isEmpty() && row < first ? first : count - 1);
}

// Returns whether the command was used. On false, keyPressEvent hands the key to the line edit, so
// Home and End move the text cursor while the list is closed.
bool PrlSearchField::processCommandBySelector(std::string_view command)
{
    bool const shown = isDropdownVisible();
    if (command == "moveUp:" || command == "moveDown:") {
        if (!shown)
            return false;
        moveSelection(command == "moveUp:" ? -1 : 1);
        return true;
    }
    if (command == "scrollPageUp:" || command == "scrollPageDown:") {
        m_list->verticalScrollBar()->triggerAction(command == "scrollPageUp:" ? QAbstractSlider::SliderPageStepSub
                                                                              : QAbstractSlider::SliderPageStepAdd);
        return true;
    }
    if (command == "scrollToBeginningOfDocument:" || command == "scrollToEndOfDocument:") {
        if (!shown)
            return false;
        shiftSelection(command == "scrollToBeginningOfDocument:");
        return true;
    }
    if (command == "cancelOperation:") {
        // With no text to clear, Escape is left unused here and passes on to the line edit.
        if (text().isEmpty())
            return false;
        clearSearch();
        setFocus();
        return true;
    }
    return false;
}

void PrlSearchField::keyPressEvent(QKeyEvent* event)
{
    static std::pair<int, std::string_view> const commands[] = {
        {Qt::Key_Up, "moveUp:"},
        {Qt::Key_Down, "moveDown:"},
        {Qt::Key_PageUp, "scrollPageUp:"},
        {Qt::Key_PageDown, "scrollPageDown:"},
        {Qt::Key_Home, "scrollToBeginningOfDocument:"},
        {Qt::Key_End, "scrollToEndOfDocument:"},
        {Qt::Key_Escape, "cancelOperation:"},
    };
    // Return does not reach QLineEdit, so its returnPressed signal is not emitted for these keys.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (text().isEmpty())
            event->ignore();  // the window's own Return (a default button)
        else
            selectItem();
        return;
    }
    for (auto const& [key, command] : commands) {
        if (event->key() == key && processCommandBySelector(command))
            return event->accept();
    }
    QLineEdit::keyPressEvent(event);
}

void PrlSearchField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Opening a popup such as the context menu also takes the focus, but the list stays open for
    // that.
    if (event->reason() != Qt::PopupFocusReason)
        cancelSearch();
}

void PrlSearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The list is a window of its own, so it is hidden when the field's window becomes inactive.
    // It comes back only if the field still has the focus and there are matches; temporary objects
    // alone do not reopen it.
    if (!isActiveWindow())
        hideDropdown();
    else if (hasFocus() && !m_matches.empty())
        showDropdown();
}
