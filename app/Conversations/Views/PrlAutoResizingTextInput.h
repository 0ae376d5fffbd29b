#pragma once
// The message input: a multi-line text view that sends its action on Return (clearing its undo
// history instead of breaking the line), asks its delegate for the height its text needs after
// every change, passes Page Up and Page Down to the delegate, and hands dropped files over as
// paths. Option-Return still breaks the line.

#include <QStringList>

#include "platform/appframe/TextView.h"

class PrlAutoResizingTextInput;

class PrlAutoResizingTextInputDelegate : public appframe::TextViewDelegate {
public:
    // The height the text needs: its laid-out height plus PrlAutoResizingTextInput::extraHeight.
    virtual void textInputNeedsHeight(PrlAutoResizingTextInput& input, int height) = 0;
    virtual void textInputScrollPageUp(PrlAutoResizingTextInput&) {}
    virtual void textInputScrollPageDown(PrlAutoResizingTextInput&) {}
    // Local files dropped on the input; true when they were taken.
    virtual bool textInputAcceptFilesDropped(PrlAutoResizingTextInput&, QStringList const&) { return false; }
};

class PrlAutoResizingTextInput : public appframe::TextView {
    Q_OBJECT
public:
    static constexpr int extraHeight = 10;

    explicit PrlAutoResizingTextInput(QWidget* parent = nullptr);
    ~PrlAutoResizingTextInput() override;

    // Use this rather than the text view's setDelegate: the input stands between the two.
    void setInputDelegate(PrlAutoResizingTextInputDelegate* delegate) { m_inputDelegate = delegate; }
    PrlAutoResizingTextInputDelegate* inputDelegate() const { return m_inputDelegate; }

    int neededHeight() const;

    // The local files of a drag, or none when it carries anything else.
    static QStringList droppedFiles(QMimeData const* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Relay;
    void reportNeededHeight();

    std::unique_ptr<Relay> m_relay;
    PrlAutoResizingTextInputDelegate* m_inputDelegate = nullptr;
};
