/*
 * Ties Qt's user signals to sendAction, so that a click, a choice or Return sends the control's
 * selector to its target through the shared Application. A button stores its state before the
 * action goes out, so the receiver reads the new one. Text fields run their input through a
 * Formatter, which can refuse or replace it as it is typed. Tool tips are escaped first, and
 * cursor rectangles work through an event filter on the widget.
 */
#include "platform/appframe/Controls.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

#include <vector>

#include "platform/appframe/Application.h"

namespace appframe {

void TargetAction::setTarget(Responder* target)
{
    m_target = target;
    // A Responder need not be a QObject, so this cast may give null; the flag records which case
    // it was.
    auto* const object = dynamic_cast<QObject*>(target);
    m_targetIsObject = object != nullptr;
    m_targetObject = object;
}

bool TargetAction::sendAction(Sender sender) const
{
    return !m_action.empty() && Application::shared().sendAction(m_action, target(), sender);
}

namespace {

std::function<void()>& beepHandler()
{
    // Local to the function, so it is built on first use, even when that comes from another static
    // initialiser.
    static std::function<void()> handler;
    return handler;
}

} // namespace

void beep()
{
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

void setBeepHandler(std::function<void()> handler)
{
    beepHandler() = std::move(handler);
}

namespace {

// Qt guesses rich text from a tip; as rich text of its own, the text is shown escaped.
QString plainToolTip(QString const& text)
{
    // An empty text must stay empty: converted, it would become an empty paragraph, which Qt would
    // not take as "no tip".
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace

void setPlainToolTip(QWidget* widget, QString const& text)
{
    widget->setToolTip(plainToolTip(text));
}

void showPlainToolTip(QPoint const& globalPosition, QString const& text, QWidget* widget)
{
    QToolTip::showText(globalPosition, plainToolTip(text), widget);
}

Label::Label(QString const& text, QWidget* parent) : QLabel(parent)
{
    // Set before the text, so that QLabel does not first guess a format for it.
    setTextFormat(Qt::PlainText);
    setText(text);
}

Button::Button(QString const& title, QWidget* parent) : QPushButton(title, parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        // Qt toggles a checkable button before it emits clicked, so isChecked already gives the
        // new state here.
        if (isCheckable())
            m_state = isChecked() ? ControlState::On : ControlState::Off;
        sendAction(this);
    });
}

void Button::setState(ControlState state)
{
    // Mixed is kept in m_state but shown unchecked, so the next click turns it On. setChecked
    // emits no clicked, so setting a state sends no action.
    m_state = state;
    if (isCheckable())
        setChecked(state == ControlState::On);
}

namespace {

// Kept off Qt::UserRole itself, which QComboBox uses for the user data of its own addItem.
int const tagRole = Qt::UserRole + 1;
int const objectRole = Qt::UserRole + 2;

} // namespace

PopUpButton::PopUpButton(QWidget* parent) : QComboBox(parent)
{
    // activated comes when the user chooses, even the current entry again, but not from
    // setCurrentIndex, so the select methods below send no action.
    connect(this, &QComboBox::activated, this, [this] { sendAction(this); });
}

void PopUpButton::addItem(QString const& title, int tag, QVariant const& representedObject)
{
    QComboBox::addItem(title);
    setItemData(count() - 1, tag, tagRole);
    setItemData(count() - 1, representedObject, objectRole);
}

bool PopUpButton::selectItemWithTag(int tag)
{
    int const index = findData(tag, tagRole);
    if (index >= 0)
        setCurrentIndex(index);
    return index >= 0;
}

bool PopUpButton::selectItemWithRepresentedObject(QVariant const& object)
{
    for (int index = 0; index < count(); ++index) {
        if (itemData(index, objectRole) == object) {
            setCurrentIndex(index);
            return true;
        }
    }
    return false;
}

int PopUpButton::selectedTag() const
{
    return currentIndex() < 0 ? -1 : currentData(tagRole).toInt();
}

QVariant PopUpButton::selectedRepresentedObject() const
{
    return currentData(objectRole);
}

FormatterValidator::FormatterValidator(std::shared_ptr<Formatter const> formatter, QObject* parent)
    : QValidator(parent), m_formatter(std::move(formatter))
{
}

QValidator::State FormatterValidator::validate(QString& input, int& position) const
{
    // A null replacement means there is none, while an empty one that is not null clears the
    // field. The cursor is held inside the new text: position 12 with a replacement of 8
    // characters becomes 8. Invalid makes the line edit drop the change.
    QString replacement;
    if (m_formatter->isPartialStringValid(input, &replacement))
        return Acceptable;
    if (!replacement.isNull()) {
        input = replacement;
        position = std::min<int>(position, static_cast<int>(input.size()));
        return Acceptable;
    }
    beep();
    return Invalid;
}

TextField::TextField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::returnPressed, this, [this] { sendAction(this); });
}

void TextField::setFormatter(std::shared_ptr<Formatter const> formatter)
{
    m_formatter = std::move(formatter);
    // setValidator takes no ownership, so the field is made the validator's parent. A null
    // formatter removes the validator.
    setValidator(m_formatter ? new FormatterValidator(m_formatter, this) : nullptr);
}

QVariant TextField::objectValue() const
{
    if (!m_formatter)
        return text();
    QVariant value;
    return m_formatter->getObjectValue(&value, text()) ? value : QVariant();
}

void TextField::setObjectValue(QVariant const& value)
{
    setText(m_formatter ? m_formatter->stringForObjectValue(value) : value.toString());
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // In an editable combo box activated comes for a chosen entry and for Return alike, so one
    // connection serves both.
    connect(this, &QComboBox::activated, this, [this] { sendAction(this); });
}

namespace {

// The cursor rectangles of one widget: the cursor of the first that holds the mouse.
class CursorRects : public QObject {
public:
    explicit CursorRects(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QStringLiteral("appframe.cursorRects"));
        // Without tracking, moves arrive only while a mouse button is held down.
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
    std::vector<std::pair<QRect, Qt::CursorShape>> rects;

private:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            QPoint const point = static_cast<QMouseEvent*>(event)->position().toPoint();
            auto const found = std::ranges::find_if(rects, [point](auto const& each) { return each.first.contains(point); });
            if (found != rects.end())
                m_widget->setCursor(found->second);
            else
                m_widget->unsetCursor();
        } else if (event->type() == QEvent::Leave) {
            m_widget->unsetCursor();
        }
        // The event goes on to the widget, which still handles its own mouse moves.
        return false;
    }
    QWidget* m_widget;
};

} // namespace

void addCursorRect(QWidget* widget, QRect const& rect, Qt::CursorShape cursor)
{
    // CursorRects has no Q_OBJECT, so findChild sees its type as plain QObject and the name is
    // what tells it apart. Searching direct children only keeps out the rectangles of a child
    // widget.
    auto* rects = widget->findChild<CursorRects*>(QStringLiteral("appframe.cursorRects"), Qt::FindDirectChildrenOnly);
    if (!rects)
        rects = new CursorRects(widget);
    rects->rects.emplace_back(rect, cursor);
}

} // namespace appframe
