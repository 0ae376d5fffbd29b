/*
 * Builds the user-ID entry widgets from one shared cell that holds the network pop-up, the
 * formatter and the frame arithmetic. A value passes through the cell's setObjectValue or setUser,
 * which also move the pop-up's network, and reading it back starts from the text on screen. Typing
 * reaches the pop-up through textEdited, which text set from code does not emit. A press on the
 * pop-up opens its menu, whose callback writes a new identity into the cell. Apart from this, an
 * event filter on the application keeps one process-wide selection, which the text field restores
 * when its pop-up is clicked.
 */
#include "app/UI/PrlUserTextField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTextEdit>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/NotificationCenter.h"

namespace {

// One range for the whole process, made at the first call and returned by reference so that the
// recorder and the setter write the same object. It starts as {0, 0}.
PrlSelectTextView::Range& latest()
{
    static PrlSelectTextView::Range range;
    return range;
}

// Records the selection of every line and text edit after each key, click and focus change.
class SelectionRecorder : public QObject {
public:
    SelectionRecorder() = default;

private:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An application filter runs before the widget handles the event, so what is read here is
        // the selection as the key press, or the mouse press and drag, already left it.
        switch (event->type()) {
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::FocusIn:
            if (auto* const line = qobject_cast<QLineEdit*>(watched)) {
                bool const selected = line->hasSelectedText();
                // QLineEdit reports a selection start of -1 when nothing is selected, so the
                // cursor position stands in: a bare cursor after four characters is stored as {4,
                // 0}.
                latest() = {selected ? line->selectionStart() : line->cursorPosition(), selected ? line->selectionLength() : 0};
            } else if (auto* const text = qobject_cast<QTextEdit*>(watched)) {
                QTextCursor const cursor = text->textCursor();
                // QTextCursor gives its position for both ends when nothing is selected, so the
                // length comes out as 0 without a separate case.
                latest() = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
            }
            break;
        default:
            break;
        }
        // Returning false lets the event go on to its widget; recording must not swallow input.
        return false;
    }
};

int partnerCloudTypeForText(QString const& text)
{
    // Without a current cache no text can match a partner, and the result is network 0.
    PrlPartnerCache const* const cache = currentPartnerCache();
    return cache ? cache->cloudTypeForID(text) : 0;
}

} // namespace

void PrlSelectTextView::install()
{
    // The application owns the recorder as its child and deletes it. The QPointer then reads null,
    // so a later application object in the same process gets a new recorder, while repeated calls
    // under one application install a single filter.
    static QPointer<SelectionRecorder> recorder;  // the application's, gone with it
    if (recorder)
        return;
    recorder = new SelectionRecorder;
    recorder->setParent(qApp);
    qApp->installEventFilter(recorder);
}

PrlSelectTextView::Range PrlSelectTextView::latestSelection()
{
    return latest();
}

void PrlSelectTextView::setLatestSelection(Range range)
{
    latest() = range;
}

PrlSelectTextView::Range PrlSelectTextView::latestSelectionClampedTo(int textLength)
{
    Range const range = latest();
    // The location is limited first because the room left for the length depends on it. A stored
    // {10, 5} becomes {10, 2} for a text of 12 characters and {6, 0} for one of 6. A negative
    // textLength would break std::clamp's rule that the lower bound is not above the upper.
    int const location = std::clamp(range.location, 0, textLength);
    return {location, std::clamp(range.length, 0, textLength - location)};
}

// ---- the cell

PrlUserTextFieldCell::PrlUserTextFieldCell()
{
    // The formatter refers back to its cell, so each cell needs a formatter of its own.
    m_formatter->setCell(this);
    refreshPopUpContents();
    observe();
}

// The formatter is left out of the copied members on purpose: the copy makes its own through the
// member initializer and points it at itself. Sharing the pointer would tie both cells to one
// formatter. The observers are registered anew too, since they belong to a single cell's address.
PrlUserTextFieldCell::PrlUserTextFieldCell(PrlUserTextFieldCell const& other)
    : m_popup(other.m_popup), m_value(other.m_value), m_selectOffset(other.m_selectOffset),
      m_useAttributedString(other.m_useAttributedString)
{
    m_formatter->setCell(this);
    observe();
}

PrlUserTextFieldCell::~PrlUserTextFieldCell()
{
    // The observer callbacks capture this, so they must be gone before the cell is.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
}

void PrlUserTextFieldCell::observe()
{
    for (QString const& name : {kPrlNetworkLoginSucceeded, kOrvContentFeedLoadCompleted})
        appframe::NotificationCenter::defaultCenter().addObserver(this, name, {}, [this](appframe::Notification const&) {
            refreshPopUpContents();
        });
}

void PrlUserTextFieldCell::setObjectValue(QVariant const& value)
{
    // An invalid value skips this block: the pop-up keeps its network, although the stored value
    // is cleared below.
    if (value.isValid()) {
        if (value.typeId() == QMetaType::QString) {
            // A string that cannot be read as an identity gives null here and selects 0.
            PrlIdentityPtr const read = PrlIdentity::initWithString(value.toString());
            m_popup.setCloudType(read ? read->cloudType() : 0);
        } else if (PrlIdentityPtr const identity = value.value<PrlIdentityPtr>()) {
            m_popup.setCloudType(identity->cloudType());
        } else {
            m_popup.setCloudType(0);
        }
    }
    // Kept exactly as passed, a string included. PrlUserTextField::objectValue relies on that to
    // recognise a text that is still unchanged.
    m_value = value;
}

PrlUserPtr PrlUserTextFieldCell::user(PrlUserController& registry) const
{
    // The conversion gives null for a value of another type, and the text is then paired with the
    // pop-up's current network. An invalid value ends as null without a registry lookup.
    PrlIdentityPtr identity = m_value.value<PrlIdentityPtr>();
    if (!identity && m_value.isValid())
        identity = PrlIdentity::identityWithUserID(m_value.toString(), m_popup.cloudType());
    return identity ? registry.userWithIdentity(identity) : nullptr;
}

// Unlike setObjectValue with an invalid value, a null user also sets the network back to 0. A user
// that is not null must have an identity, which is dereferenced here.
void PrlUserTextFieldCell::setUser(PrlUserPtr const& user)
{
    m_value = user ? QVariant::fromValue(user->identity()) : QVariant();
    m_popup.setCloudType(user ? user->identity()->cloudType() : 0);
}

QRectF PrlUserTextFieldCell::popupFrame(QRectF const& bounds) const
{
    QRectF const title = PrlCloudPopUpButtonCell::titleRectForBounds(bounds);
    // The pop-up takes the width the title leaves free, plus 16. With bounds 200 wide at x 0 and a
    // title ending at 180, it is 200 - 180 + 16 = 36 wide.
    return {bounds.x(), bounds.y(), bounds.width() - (title.right() - bounds.x()) + 16, bounds.height()};
}

QRectF PrlUserTextFieldCell::textFrame(QRectF const& bounds) const
{
    QRectF const title = PrlCloudPopUpButtonCell::titleRectForBounds(bounds);
    QRectF const popup = popupFrame(bounds);
    // The text starts 3 inside the pop-up's right edge and ends at the right edge of the bounds.
    // In the same example it starts at 33 and is 180 - 13 = 167 wide, so it ends at 200. The 16, 3
    // and 13 belong together: changing one alone moves that end.
    return {popup.right() - 3, bounds.y(), (title.right() - bounds.x()) - 13, bounds.height()};
}

QRectF PrlUserTextFieldCell::drawingRect(QRectF const& drawingBounds) const
{
    QRectF rect = textFrame(drawingBounds);
    if (isOrvaneOnly())
        rect.moveLeft(rect.x() - 8);
    return rect;
}

bool PrlUserTextFieldCell::isOverPopup(QPointF point, QRectF const& frame) const
{
    // Only the horizontal position counts, and the right edge itself still belongs to the pop-up.
    // When only the own network is offered the answer is false, so clicks there go to the text.
    QRectF const popup = popupFrame(frame);
    return !isOrvaneOnly() && point.x() <= popup.x() + popup.width();
}

// ---- the text field

PrlUserTextField::PrlUserTextField(QWidget* parent) : appframe::TextField(parent)
{
    PrlSelectTextView::install();
    setFormatter(m_cell.formatter());
    updateTextMargins();
    // textEdited comes from the user's edits and not from setText, so showing a value from code
    // leaves the network that came with it.
    connect(this, &QLineEdit::textEdited, this, [this] { followTypedNetwork(); });
}

void PrlUserTextField::followTypedNetwork()
{
    // Once the network was picked by hand, typing no longer changes it.
    if (!isCloudDirty())
        setCloudType(partnerCloudTypeForText(text()));
    emit controlTextDidChange();
}

PrlUserPtr PrlUserTextField::user() const
{
    return user(PrlUserController::sharedController());
}

PrlUserPtr PrlUserTextField::user(PrlUserController& registry) const
{
    // Starts from the field's own objectValue, so edits made since the last set value are taken
    // into account.
    PrlIdentityPtr const identity = objectValue().value<PrlIdentityPtr>();
    return identity ? registry.userWithIdentity(identity) : nullptr;
}

void PrlUserTextField::setUser(PrlUserPtr const& user)
{
    // The cell has to take the user first, because the text shown next is formatted from the
    // cell's value.
    m_cell.setUser(user);
    showText(m_cell.stringValue());
    update();
}

QVariant PrlUserTextField::objectValue() const
{
    // A value set as "userID:cloud" text stays that text while it is shown unchanged.
    if (m_cell.objectValue().typeId() == QMetaType::QString && m_cell.objectValue().toString() == text()) {
        // The text carries its own cloud here, so it is read as a whole and not combined with the
        // pop-up's network. An unreadable text gives an invalid value.
        PrlIdentityPtr const read = PrlIdentity::initWithString(text());
        return read ? QVariant::fromValue(read) : QVariant();
    }
    return TextField::objectValue();
}

void PrlUserTextField::setObjectValue(QVariant const& value)
{
    m_cell.setObjectValue(value);
    showText(m_cell.stringValue());
    update();
}

void PrlUserTextField::showText(QString const& text)
{
    // QLineEdit does not own its validator, so detaching it does not delete it. It is put back at
    // once, so that later typing is checked again.
    QValidator const* const validator = this->validator();
    setValidator(nullptr);
    setText(text);
    setValidator(validator);
}

void PrlUserTextField::setOrvaneOnly(bool only)
{
    m_cell.setOrvaneOnly(only);
    // The setting moves the text by 8, so the margin has to be worked out again before the
    // repaint.
    updateTextMargins();
    update();
}

void PrlUserTextField::updateTextMargins()
{
    QRectF const text = m_cell.drawingRect(QRectF(rect()));
    // The margin reserves the pop-up's space at the left, cut down to whole pixels: a text
    // starting at 33.7 gets 33. A negative start is raised to 0.
    setTextMargins(std::max(0, static_cast<int>(text.x())), 0, 0, 0);
}

void PrlUserTextField::resizeEvent(QResizeEvent* event)
{
    TextField::resizeEvent(event);
    updateTextMargins();
}

void PrlUserTextField::paintEvent(QPaintEvent* event)
{
    // The base class paints first so that the pop-up lies on top of the field, and its painter has
    // to be finished before another one can open on the same widget.
    TextField::paintEvent(event);
    QPainter painter(this);
    m_cell.popup().draw(painter, m_cell.popupFrame(QRectF(rect())));
}

void PrlUserTextField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_cell.isOverPopup(event->position(), QRectF(rect())))
        return TextField::mousePressEvent(event);
    // The click keeps the earlier selection (the latest of the process, which may be another
    // text's: it is limited to this one's).
    PrlSelectTextView::Range const range = PrlSelectTextView::latestSelectionClampedTo(static_cast<int>(text().size()));
    setSelection(range.location, range.length);
    // The text is copied at the click; the callback joins that copy to the network the pop-up
    // holds when it runs.
    QString const userID = text();
    m_menu = m_cell.popup().popUpMenu(this, PrlUserTextFieldCell::menuRect(rect()), [this, userID] {
        PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(userID, m_cell.popup().cloudType());
        // A null identity stores an invalid value, which leaves the pop-up's network as it is.
        m_cell.setObjectValue(identity ? QVariant::fromValue(identity) : QVariant());
        update();
    });
    event->accept();
}

// ---- the table cells

void PrlUserTextFieldDelegate::paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const
{
    QStyleOptionViewItem text = option;
    initStyleOption(&text, index);
    // The one cell is reloaded for each row painted, which is why it is mutable; its value means
    // nothing between calls.
    m_cell.setObjectValue(index.data(Qt::EditRole));
    text.text = m_cell.stringValue();
    text.rect = m_cell.drawingRect(QRectF(option.rect)).toRect();
    QStyle* const style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionViewItem background = option;
    // The style draws the item without its text, then the text goes into the cell's rectangle and
    // the pop-up on top. Leaving the text in would draw it a second time at the style's own
    // position.
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    style->drawItemText(painter, text.rect, Qt::AlignVCenter | Qt::AlignLeft, option.palette, true, text.text);
    m_cell.popup().draw(*painter, m_cell.popupFrame(QRectF(option.rect)));
}

QWidget* PrlUserTextFieldDelegate::createEditor(QWidget* parent, QStyleOptionViewItem const&, QModelIndex const&) const
{
    auto* const editor = new PrlUserTextField(parent);
    // The editor starts with the column's pop-up, but keeps its own formatter, which refers to its
    // own cell.
    editor->cell().popup() = m_cell.popup();
    editor->cell().setSelectOffset(m_cell.selectOffset());
    // Set through the field and not its cell, because the field also recomputes the text margin.
    editor->setOrvaneOnly(m_cell.isOrvaneOnly());
    return editor;
}

void PrlUserTextFieldDelegate::setEditorData(QWidget* editor, QModelIndex const& index) const
{
    if (auto* const field = qobject_cast<PrlUserTextField*>(editor))
        field->setObjectValue(index.data(Qt::EditRole));
}

void PrlUserTextFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, QModelIndex const& index) const
{
    // Writes the identity, or an invalid value if there is none, under the same role that paint
    // and setEditorData read.
    if (auto* const field = qobject_cast<PrlUserTextField*>(editor))
        model->setData(index, field->objectValue(), Qt::EditRole);
}

// ---- the combo box

PrlUserComboBox::PrlUserComboBox(QWidget* parent) : appframe::ComboBox(parent)
{
    PrlSelectTextView::install();
    m_cell.setUseAttributedString(true);
    lineEdit()->setValidator(new appframe::FormatterValidator(m_cell.formatter(), this));
    // Both heights take the same number, since arg replaces each %1, so the rows are fixed at 18
    // pixels.
    view()->setStyleSheet(QStringLiteral("QAbstractItemView::item { min-height: %1px; max-height: %1px; }").arg(itemHeight));
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!isCloudDirty())
            setCloudType(partnerCloudTypeForText(currentText()));
        emit controlTextDidChange();
    });
    setMouseTracking(true);
    // The line edit is a widget of its own and needs tracking too, or its moves would arrive only
    // while a button is held; eventFilter turns them into cursor changes.
    lineEdit()->setMouseTracking(true);
    lineEdit()->installEventFilter(this);
}

PrlUserPtr PrlUserComboBox::user(PrlUserController& registry) const
{
    PrlIdentityPtr const identity = objectValue().value<PrlIdentityPtr>();
    return identity ? registry.userWithIdentity(identity) : nullptr;
}

void PrlUserComboBox::setUser(PrlUserPtr const& user)
{
    // The pop-up keeps its network until the menu opens.
    setEditText(user ? user->userID() : QString());
}

QVariant PrlUserComboBox::objectValue() const
{
    // Converts the shown text anew at each call instead of returning the value stored in the cell.
    QVariant value;
    m_cell.formatter()->getObjectValue(&value, currentText());
    return value;
}

void PrlUserComboBox::paintEvent(QPaintEvent* event)
{
    // The flag is off just for the base class's painting and must be restored before returning, as
    // the constructor sets it for all other uses.
    m_cell.setUseAttributedString(false);
    ComboBox::paintEvent(event);
    m_cell.setUseAttributedString(true);
    QPainter painter(this);
    m_cell.popup().draw(painter, m_cell.popupFrame(QRectF(rect())));
}

void PrlUserComboBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isInPopupZone(event->position().toPoint()))
        return ComboBox::mousePressEvent(event);
    QVariant const value = objectValue();
    PrlIdentityPtr const before = value.value<PrlIdentityPtr>();
    // The pop-up takes the network of the present text's identity, or 0 without one, before the
    // menu opens. This is where a network left behind by setUser catches up.
    m_cell.popup().setCloudType(before ? before->cloudType() : 0);
    QString const userID = before ? before->userID() : QString();
    m_menu = m_cell.popup().popUpMenu(this, PrlUserTextFieldCell::menuRect(rect()), [this, userID] {
        PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(userID, m_cell.popup().tagOfSelectedItem());
        m_cell.setObjectValue(identity ? QVariant::fromValue(identity) : QVariant());
        update();
    });
    event->accept();
}

void PrlUserComboBox::resizeEvent(QResizeEvent* event)
{
    ComboBox::resizeEvent(event);
    QRectF const text = m_cell.textFrame(QRectF(rect()));
    // The frame is in the combo box's coordinates, the margin counts from the line edit's left
    // edge. A text at 33 with the line edit at x 4 needs 29. The base class must resize first,
    // because that places the line edit.
    lineEdit()->setTextMargins(std::max(0, static_cast<int>(text.x()) - lineEdit()->x()), 0, 0, 0);
}

Qt::CursorShape PrlUserComboBox::cursorAt(QPoint point) const
{
    int const w = width(), h = height();
    std::pair<QRect, Qt::CursorShape> const zones[] = {
        {QRect(0, 0, popupZoneWidth, h), Qt::ArrowCursor},
        {QRect(popupZoneWidth, 0, w - popupZoneWidth, h), Qt::IBeamCursor},
        {QRect(w - listButtonWidth, 0, listButtonWidth, h), Qt::ArrowCursor},
    };
    for (auto const& [zone, cursor] : zones) {
        if (zone.contains(point))
            return cursor;
    }
    // A point in none of the zones, such as one outside the widget, gets the arrow.
    return Qt::ArrowCursor;
}

bool PrlUserComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseMove) {
        QPoint const point = lineEdit()->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
        // The cursor goes on the line edit, the widget under the mouse, but the zones are measured
        // on the combo box, hence the mapping.
        lineEdit()->setCursor(cursorAt(point));
    } else if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
        auto* const press = static_cast<QMouseEvent*>(event);
        if (isInPopupZone(lineEdit()->mapTo(this, press->position().toPoint()))) {
            // The line edit would otherwise take this press. It is rebuilt in the combo box's
            // coordinates, because mousePressEvent tests the zone again. With the line edit at (4,
            // 3), a press at (10, 12) becomes (14, 15), inside the zone of a combo box 22 high,
            // which spans y 6 to 21. Returning true keeps the line edit from handling it as well.
            QMouseEvent forwarded(press->type(), lineEdit()->mapTo(this, press->position().toPoint()), press->globalPosition(),
                                  press->button(), press->buttons(), press->modifiers());
            mousePressEvent(&forwarded);
            return true;
        }
    }
    return ComboBox::eventFilter(watched, event);
}
