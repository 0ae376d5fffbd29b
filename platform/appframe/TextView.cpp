/*
 * Puts a delegate and a formatter between the user's edits and QTextEdit. A key is first looked up
 * as an editing command, which the delegate may consume; otherwise the edit it would make is
 * worked out in advance, put to allowsChange and left to QTextEdit when allowed. Input method
 * commits pass the same check, while pasted text and typed line breaks reach it through
 * insertText. Replacing the whole text with setString or setAttributedString skips the check and
 * keeps the typing attributes.
 */
#include "platform/appframe/TextView.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace appframe {

namespace {

// The editing command of a key; empty for a key that types or edits.
std::string_view commandForKey(QKeyEvent const& event)
{
    bool const option = event.modifiers() & Qt::AltModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return option ? "insertNewlineIgnoringFieldEditor:" : "insertNewline:";
    case Qt::Key_Escape:
        return "cancelOperation:";
    case Qt::Key_Tab:
        return event.modifiers() & Qt::ControlModifier ? "insertTabIgnoringFieldEditor:" : "insertTab:";
    case Qt::Key_Backtab:
        return "insertBacktab:";
    case Qt::Key_Up:
        return "moveUp:";
    case Qt::Key_Down:
        return "moveDown:";
    case Qt::Key_PageUp:
        return "scrollPageUp:";
    case Qt::Key_PageDown:
        return "scrollPageDown:";
    case Qt::Key_Home:
        // Without Control, Home and End give no command and reach QTextEdit, which moves within
        // the line.
        return event.modifiers() & Qt::ControlModifier ? "scrollToBeginningOfDocument:" : std::string_view();
    case Qt::Key_End:
        return event.modifiers() & Qt::ControlModifier ? "scrollToEndOfDocument:" : std::string_view();
    default:
        return {};
    }
}

} // namespace

TextView::TextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    // The delegate is looked up at each change, so one set later is told without connecting again.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_delegate)
            m_delegate->textDidChange(*this);
    });
}

void TextView::setString(QString const& text)
{
    TextAttributes const typing = typingAttributes();
    setAttributedString(AttributedString(text, typing));
}

AttributedString TextView::attributedString() const
{
    return AttributedString::fromTextDocument(*document());
}

void TextView::setAttributedString(AttributedString const& text)
{
    // Read before the document is refilled and set again afterwards, so that the next typed text
    // keeps its look whatever attributes the new content has.
    TextAttributes const typing = typingAttributes();
    text.toTextDocument(*document());
    setTypingAttributes(typing);
}

TextAttributes TextView::typingAttributes() const
{
    return AttributedString::attributes(currentCharFormat());
}

void TextView::setTypingAttributes(TextAttributes const& attributes)
{
    setCurrentCharFormat(AttributedString::charFormat(attributes));
}

// Asks the delegate first; its refusal is silent and the formatter is then not consulted. The
// formatter judges the whole text as it would stand: with "abc", start 1, length 1 and "xy" it
// sees "axyc".
bool TextView::allowsChange(int start, int length, QString const& replacement)
{
    if (m_delegate && !m_delegate->shouldChangeText(*this, start, length, replacement))
        return false;
    if (!m_formatter)
        return true;
    QString proposed = toPlainText();
    proposed.replace(start, length, replacement);
    QString unused;
    if (m_formatter->isPartialStringValid(proposed, &unused))
        return true;
    beep();
    return false;
}

bool TextView::insertText(QString const& text)
{
    QTextCursor cursor = textCursor();
    int const start = cursor.selectionStart();
    if (!allowsChange(start, cursor.selectionEnd() - start, text))
        return false;
    // The cursor is a copy: inserting through it replaces the selection, and setting it back puts
    // the visible cursor after the new text.
    cursor.insertText(text, currentCharFormat());
    setTextCursor(cursor);
    return true;
}

void TextView::doCommandBySelector(std::string_view selector)
{
    if (m_delegate && m_delegate->doCommandBySelector(*this, selector))
        return;
    // A field editor sends its action only for the plain form; the other, from Alt+Return, breaks
    // the line there too. A command without a branch here, such as cancelOperation:, does nothing
    // once the delegate declines it.
    if (selector == "insertNewline:" || selector == "insertNewlineIgnoringFieldEditor:") {
        if (m_fieldEditor && selector == "insertNewline:")
            sendAction(this);
        else
            insertText(QStringLiteral("\n"));
    } else if (selector == "insertTab:" || selector == "insertBacktab:") {
        QWidget::focusNextPrevChild(selector == "insertTab:");  // the text edit's own would keep the focus
    } else if (selector == "insertTabIgnoringFieldEditor:") {
        if (!m_fieldEditor)
            insertText(QStringLiteral("\t"));
    } else if (selector == "moveUp:" || selector == "moveDown:") {
        moveCursor(selector == "moveUp:" ? QTextCursor::Up : QTextCursor::Down);
    } else if (selector == "scrollPageUp:" || selector == "scrollPageDown:") {
        moveCursor(selector == "scrollPageUp:" ? QTextCursor::Up : QTextCursor::Down);
    } else if (selector == "scrollToBeginningOfDocument:" || selector == "scrollToEndOfDocument:") {
        moveCursor(selector == "scrollToBeginningOfDocument:" ? QTextCursor::Start : QTextCursor::End);
    }
}

bool TextView::editForKey(QKeyEvent const& event, int* start, int* length, QString* replacement) const
{
    QTextCursor const cursor = textCursor();
    *start = cursor.selectionStart();
    *length = cursor.selectionEnd() - *start;
    replacement->clear();
    if (event.matches(QKeySequence::Cut))
        return *length > 0;
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) {
        if (*length > 0)
            return true;
        // With no selection the neighbouring character goes, found by moving a copy of the cursor:
        // at position 5 Backspace gives start 4, length 1. At the start of the text the copy
        // cannot move, so the length stays 0 and there is no edit to ask about.
        QTextCursor moved = cursor;
        moved.movePosition(event.key() == Qt::Key_Backspace ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter,
                           QTextCursor::KeepAnchor);
        *start = moved.selectionStart();
        *length = moved.selectionEnd() - *start;
        return *length > 0;
    }
    QString const text = event.text();
    if (text.isEmpty() || event.modifiers() & Qt::ControlModifier || !text.at(0).isPrint())
        return false;
    *replacement = text;
    return true;
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    std::string_view const command = commandForKey(*event);
    if (!command.empty()) {
        doCommandBySelector(command);
        event->accept();
        return;
    }
    // The check comes later, in insertText, where the pasted text is known.
    if (event->matches(QKeySequence::Paste)) {
        QTextEdit::keyPressEvent(event);  // through insertFromMimeData
        return;
    }
    int start = 0, length = 0;
    QString replacement;
    // A refused key is still accepted, so that it ends here and is not passed on to the parent
    // widget.
    if (editForKey(*event, &start, &length, &replacement) && !allowsChange(start, length, replacement)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    QTextCursor const cursor = textCursor();
    // Only committed text is checked; a composition still in progress is not yet part of the
    // document.
    if (!event->commitString().isEmpty() &&
        !allowsChange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), event->commitString())) {
        event->accept();
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

bool TextView::canInsertFromMimeData(QMimeData const* source) const
{
    return source->hasText() || QTextEdit::canInsertFromMimeData(source);
}

void TextView::insertFromMimeData(QMimeData const* source)
{
    // Only the plain text is taken, so what is pasted or dropped gets the typing attributes.
    QString text = source->text();
    if (m_fieldEditor)
        text.replace(u'\n', u' ');
    if (!text.isEmpty())
        insertText(text);
}

void TextView::groupUndo(std::function<void()> const& changes)
{
    QTextCursor cursor = textCursor();
    // The edit block belongs to the document, not to this cursor, so edits made through other
    // cursors, as in insertText, fall into the same undo step.
    cursor.beginEditBlock();
    changes();
    cursor.endEditBlock();
}

void TextView::clearUndo()
{
    document()->clearUndoRedoStacks();
}

void TextView::setFieldEditor(bool fieldEditor)
{
    m_fieldEditor = fieldEditor;
    setLineWrapMode(fieldEditor ? NoWrap : WidgetWidth);
    setVerticalScrollBarPolicy(fieldEditor ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(fieldEditor ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setTabChangesFocus(fieldEditor);
}

} // namespace appframe
