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
    Qt::ItemFlags flags(QModelIndex const& index) const override
    {
        return m_field.isSeparatorRow(index.row()) ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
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
            painter->setPen(QPen(Qt::gray, 0));
            qreal const y = std::ceil(option.rect.y() + option.rect.height() * 0.5) - 0.5;
            painter->drawLine(QPointF(option.rect.left(), y), QPointF(option.rect.right() + 1, y));
            painter->restore();
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QStyle* const style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);
        bool const iconColumn = index.model()->columnCount() == 2 && index.column() == 0;
        if (iconColumn) {
            QImage const icon = m_field.iconForRow(row);
            if (!icon.isNull()) {
                QRect target(QPoint(), icon.size().scaled(option.rect.size(), Qt::KeepAspectRatio));
                target.moveCenter(option.rect.center());
                painter->drawImage(target, icon);
            }
            return;
        }
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(option.font);
        m_field.descriptionForRow(row).toTextDocument(document);
        painter->save();
        painter->setClipRect(option.rect);
        qreal const top = option.rect.y() + (option.rect.height() - document.size().height()) / 2;
        painter->translate(option.rect.x() + 2, top);
        QAbstractTextDocumentLayout::PaintContext context;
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
    m_list->verticalHeader()->setMinimumSectionSize(separatorHeight);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->horizontalHeader()->setMinimumSectionSize(16);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->verticalScrollBar()->setAttribute(Qt::WA_MacSmallSize);
    connect(m_list, &QAbstractItemView::clicked, this, [this] { selectItem(); });
    connect(this, &QLineEdit::textChanged, this, [this] { updateSelection(); });
}

PrlSearchField::~PrlSearchField()
{
    delete m_listWindow;
}

QTableView* PrlSearchField::list() const
{
    return m_list;
}

void PrlSearchField::setDataSource(std::shared_ptr<PrlSearchFieldDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    reloadData();
}

void PrlSearchField::reloadData()
{
    m_entries.clear();
    m_template.reset();
    if (m_dataSource) {
        QVariantList const objects = m_dataSource->allObjects(*this);
        m_template = m_dataSource->searchTemplate(*this);
        QStringList const fields = m_template ? m_template->fields() : QStringList();
        m_entries.reserve(static_cast<size_t>(objects.size()));
        for (QVariant const& object : objects) {
            QVariantList values;
            QStringList texts;
            for (QString const& field : fields) {
                values << valueForKeyPath(object, field);
                texts << values.back().toString();
            }
            m_entries.push_back({object, std::make_shared<QVariantList const>(std::move(values)), std::move(texts)});
        }
        setupIconColumn();
    }
    m_matches.clear();
    m_matchEntries.clear();
    filterMatches(true);
}

void PrlSearchField::setupIconColumn()
{
    m_model->reset();
    if (m_model->showsIcon()) {
        m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        m_list->setColumnWidth(0, 16);
    }
}

QSet<QString> PrlSearchField::splitWords(QString const& text)
{
    QSet<QString> words;
    qsizetype start = -1;
    auto const isSeparator = [](QChar c) { return c.isSpace() || c == u'(' || c == u')' || c == u'-'; };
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

int PrlSearchField::rowCount() const
{
    int const m = static_cast<int>(m_matches.size()), t = static_cast<int>(m_temporaries.size());
    return m + t + (m > 0 && t > 0 ? 1 : 0);
}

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

bool PrlSearchField::matchEntry(Entry const& entry, QStringList const& words, PrlSearchMatch* match) const
{
    QStringList fields;
    std::vector<PrlSearchMatch::Positions> positions;
    qsizetype outstanding = words.size();
    std::vector<bool> found(static_cast<size_t>(words.size()), false);
    QStringList const& templateFields = m_template->fields();
    for (qsizetype field = 0; field < templateFields.size() && field < entry.values->size(); ++field) {
        if (!entry.values->at(field).isValid())
            continue;  // the object has no such value
        QString const& text = entry.texts[field];
        PrlSearchMatch::Positions at;
        for (qsizetype word = 0; word < words.size(); ++word) {
            qsizetype const start = text.indexOf(words[word], 0, Qt::CaseInsensitive);
            if (start < 0)
                continue;
            for (qsizetype each = start; each < start + words[word].size(); ++each)
                at.push_back(static_cast<int>(each));
            if (!found[static_cast<size_t>(word)])
                found[static_cast<size_t>(word)] = true, --outstanding;
        }
        if (at.empty())
            continue;
        std::ranges::sort(at);
        at.erase(std::unique(at.begin(), at.end()), at.end());
        fields << templateFields[field];
        positions.push_back(std::move(at));
    }
    if (fields.isEmpty() || outstanding > 0)
        return false;
    match->setMatchedFields(fields, positions);
    match->setFieldValues(entry.values);
    return true;
}

bool PrlSearchField::filterMatches(bool reset)
{
    // What was selected, to select it again: a match's object, or a temporary entry's index.
    int const selected = selectedRow();
    int const oldCount = static_cast<int>(m_matches.size());
    std::optional<QVariant> rememberedObject;
    int rememberedTemporary = -1;
    if (selected >= 0 && selected < oldCount)
        rememberedObject = m_matches[static_cast<size_t>(selected)].object();
    else if (selected >= oldCount)
        rememberedTemporary = temporaryIndex(selected);

    if (reset) {
        m_matches.clear();
        m_matchEntries.clear();
    }
    QSet<QString> const wordSet = m_hasFilterString ? splitWords(m_filterString) : QSet<QString>();
    QStringList const words(wordSet.begin(), wordSet.end());
    if (words.isEmpty()) {
        m_matches.clear();
        m_matchEntries.clear();
        m_temporaries.clear();
    } else {
        // Typing more narrows the previous result; otherwise every object is a candidate.
        std::vector<int> candidates = std::move(m_matchEntries);
        m_matches.clear();
        m_matchEntries.clear();
        if (candidates.empty() && m_template) {
            candidates.resize(m_entries.size());
            std::iota(candidates.begin(), candidates.end(), 0);
        }
        if (!candidates.empty()) {
            for (int const index : candidates) {
                PrlSearchMatch match(m_entries[static_cast<size_t>(index)].object, m_template);
                if (matchEntry(m_entries[static_cast<size_t>(index)], words, &match)) {
                    m_matches.push_back(std::move(match));
                    m_matchEntries.push_back(index);
                }
            }
            sortMatches(m_matches, m_matchEntries);
            m_temporaries = m_delegate ? m_delegate->temporaryObjects(*this, m_filterString) : QVariantList();
        }
    }
    reloadRows();
    if (m_matches.empty() && m_temporaries.isEmpty())
        return false;

    int row = -1;
    if (rememberedObject) {
        auto const found = std::ranges::find_if(m_matches, [&](PrlSearchMatch const& match) { return match.object() == *rememberedObject; });
        if (found != m_matches.end())
            row = static_cast<int>(found - m_matches.begin());
    } else if (rememberedTemporary >= 0 && rememberedTemporary < m_temporaries.size()) {
        row = firstTemporaryRow() + rememberedTemporary;
    }
    selectRow(row < 0 ? 0 : row);
    return true;
}

void PrlSearchField::updateSelection()
{
    QString const text = this->text();
    bool const reset = !(m_hasFilterString && text.contains(m_filterString, Qt::CaseInsensitive));
    m_filterString = text;
    m_hasFilterString = true;
    bool const any = filterMatches(reset);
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

appframe::AttributedString PrlSearchField::descriptionForRow(int row)
{
    if (!m_dataSource || row < 0 || row >= rowCount() || isSeparatorRow(row))
        return {};
    if (row < static_cast<int>(m_matches.size())) {
        PrlSearchMatch const& match = m_matches[static_cast<size_t>(row)];
        QVariant const value = m_dataSource->objectValueForFilteredObject(*this, match.object(), match.matchedFields().value(0));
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
    QVariant const object = isMatch ? m_matches[static_cast<size_t>(row)].object() : m_temporaries.value(temporaryIndex(row));
    QImage const icon = isMatch ? m_dataSource->iconForFilteredObject(*this, object) : m_dataSource->iconForTemporaryObject(*this, object);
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
    if (m_listWindow->parentWidget() != window())
        m_listWindow->setParent(window(), m_listWindow->windowFlags());
    m_listWindow->setGeometry(dropdownGeometry(frame, screen->availableGeometry()));
    m_listWindow->show();
    m_listWindow->raise();
}

void PrlSearchField::reloadRows()
{
    m_model->reset();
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
        m_selectedItem = m_matches[static_cast<size_t>(row)].object();
    else if (temporaryIndex(row) >= 0)
        m_selectedItem = m_temporaries.value(temporaryIndex(row));
    cancelSearch();
    if (!m_selectedItem.isValid()) {
        appframe::beep();
        return;
    }
    if (performAction) {
        sendAction(this);
        m_selectedItem = QVariant();
    }
}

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
    QSignalBlocker const quiet(this);
    clear();
    m_filterString.clear();
    m_hasFilterString = false;
    filterMatches(true);
}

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
    if (event->reason() != Qt::PopupFocusReason)
        cancelSearch();
}

void PrlSearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (!isActiveWindow())
        hideDropdown();
    else if (hasFocus() && !m_matches.empty())
        showDropdown();
}
