#pragma once
// Controls that send an action by selector to a target (or along the responder chain), with a
// tag, a state and a represented object; formatters on text fields; and the plain-text rule.
//
// Plain text: a text that a peer can choose (a name, a status or error message) or that the
// application shows literally reaches the screen as it stands. Qt's labels, message boxes and
// tool tips read a text that looks like markup as rich text, so every label here is plain text
// and tool tips go through setPlainToolTip.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QValidator>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>

#include "platform/appframe/TargetAction.h"

namespace appframe {

// The system beep, for rejected input; tests put a counter in its place (null restores it).
void beep();
void setBeepHandler(std::function<void()> handler);

// Sets a tool tip that shows the text as it stands.
void setPlainToolTip(QWidget* widget, QString const& text);
// Shows at once a tool tip of the text as it stands (Qt's QToolTip::showText, which would read a
// text that looks like markup as rich text).
void showPlainToolTip(QPoint const& globalPosition, QString const& text, QWidget* widget);

// A label whose text is always plain: the one label for any text that is not the program's own.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QString const& text = {}, QWidget* parent = nullptr);
    explicit Label(QWidget* parent) : Label(QString(), parent) {}
};

class Button : public QPushButton, public TargetAction {
    Q_OBJECT
public:
    explicit Button(QString const& title = {}, QWidget* parent = nullptr);
    // On, off or mixed for a check-box-like button; set by a click of a checkable button.
    ControlState state() const { return m_state; }
    void setState(ControlState state);

private:
    ControlState m_state = ControlState::Off;
};

// A pop-up button: a non-editable list whose items carry a tag and a represented object.
class PopUpButton : public QComboBox, public TargetAction {
    Q_OBJECT
public:
    explicit PopUpButton(QWidget* parent = nullptr);
    void addItem(QString const& title, int tag = 0, QVariant const& representedObject = {});
    // Select the first item that matches; false (and the selection unchanged) when none does.
    bool selectItemWithTag(int tag);
    bool selectItemWithRepresentedObject(QVariant const& object);
    int selectedTag() const;
    QVariant selectedRepresentedObject() const;
};

// Turns text into an object value and back, and may refuse input as it is typed.
class Formatter {
public:
    virtual ~Formatter() = default;
    virtual QString stringForObjectValue(QVariant const& value) const = 0;
    // The value of a finished text; false when the text has none.
    virtual bool getObjectValue(QVariant* value, QString const& text) const = 0;
    // Whether a partly typed text is acceptable; the formatter may give a replacement instead.
    virtual bool isPartialStringValid(QString const& partial, QString* replacement) const
    {
        (void)partial;
        (void)replacement;
        return true;
    }
};

// A formatter as Qt's validator: refused input is not taken, beeps and shows no error text.
class FormatterValidator : public QValidator {
    Q_OBJECT
public:
    FormatterValidator(std::shared_ptr<Formatter const> formatter, QObject* parent = nullptr);
    State validate(QString& input, int& position) const override;

private:
    std::shared_ptr<Formatter const> m_formatter;
};

// A text field that sends its action when editing ends with Return.
class TextField : public QLineEdit, public TargetAction {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);
    void setFormatter(std::shared_ptr<Formatter const> formatter);
    Formatter const* formatter() const { return m_formatter.get(); }
    // The formatter's value of the text (the text itself without a formatter); invalid when the
    // formatter finds none.
    QVariant objectValue() const;
    void setObjectValue(QVariant const& value);

private:
    std::shared_ptr<Formatter const> m_formatter;
};

// An editable combo box that sends its action when an entry is chosen or Return is pressed.
class ComboBox : public QComboBox, public TargetAction {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
};

// Shows the cursor over the rectangle of the widget (the pointing hand over a link, say).
void addCursorRect(QWidget* widget, QRect const& rect, Qt::CursorShape cursor = Qt::PointingHandCursor);

} // namespace appframe
