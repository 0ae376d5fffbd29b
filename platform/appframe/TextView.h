#pragma once
// A text view over QTextEdit with attributed text: typing attributes, text inserted at the
// selection, a delegate that may refuse each edit before it happens, editing commands offered
// to the delegate first, undo grouping, and a formatter that limits what the text may become.
//
// Tab and Shift+Tab move the focus on, as in any other control; Ctrl+Tab types a tab. As a field
// editor (the role a search field's editor has) the view holds one line: Return and Enter end
// editing and send the action instead of breaking the line, and Ctrl+Tab types nothing.

#include <QTextEdit>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Controls.h"

namespace appframe {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Before the characters from start (length of them) are replaced; false refuses the edit.
    virtual bool shouldChangeText(TextView& view, int start, int length, QString const& replacement)
    {
        (void)view, (void)start, (void)length, (void)replacement;
        return true;
    }
    virtual void textDidChange(TextView& view) { (void)view; }
    // An editing command ("insertNewline:", "cancelOperation:", "moveUp:", "moveDown:",
    // "insertTab:", "insertTabIgnoringFieldEditor:", "scrollPageUp:", "scrollPageDown:", ...) before the view's own handling; true
    // when the delegate consumed it.
    virtual bool doCommandBySelector(TextView& view, std::string_view selector)
    {
        (void)view, (void)selector;
        return false;
    }
};

class TextView : public QTextEdit, public TargetAction {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);

    void setDelegate(TextViewDelegate* delegate) { m_delegate = delegate; }  // not retained
    TextViewDelegate* delegate() const { return m_delegate; }

    QString string() const { return toPlainText(); }
    void setString(QString const& text);
    AttributedString attributedString() const;
    void setAttributedString(AttributedString const& text);

    TextAttributes typingAttributes() const;
    void setTypingAttributes(TextAttributes const& attributes);

    // Replaces the selection with the text in the typing attributes, as typing would (the
    // delegate and the formatter may refuse it); false when refused.
    bool insertText(QString const& text);
    // Offers an editing command to the delegate, then handles it as the view would.
    void doCommandBySelector(std::string_view selector);

    // A limit on the text: the formatter's isPartialStringValid decides each edit; a refused one
    // beeps and leaves the text as it was.
    void setFormatter(std::shared_ptr<Formatter const> formatter) { m_formatter = std::move(formatter); }

    // The changes made inside the function undo as one step.
    void groupUndo(std::function<void()> const& changes);
    void clearUndo();

    bool isFieldEditor() const { return m_fieldEditor; }
    void setFieldEditor(bool fieldEditor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(QMimeData const* source) override;
    bool canInsertFromMimeData(QMimeData const* source) const override;

private:
    // Whether the edit may happen: the delegate's and the formatter's answer.
    bool allowsChange(int start, int length, QString const& replacement);
    // The edit that a key would make; false for a key that edits nothing.
    bool editForKey(QKeyEvent const& event, int* start, int* length, QString* replacement) const;

    TextViewDelegate* m_delegate = nullptr;
    std::shared_ptr<Formatter const> m_formatter;
    bool m_fieldEditor = false;
};

} // namespace appframe
