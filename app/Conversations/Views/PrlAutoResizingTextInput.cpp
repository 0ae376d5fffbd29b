/*
 * Runs a text view through a private relay, installed as the view's own delegate, while the
 * outside delegate is kept apart in m_inputDelegate. Edits and key commands reach the relay, which
 * looks up the outside delegate on each call, so that delegate may be swapped or cleared later.
 * Text changes and resizes both end in reportNeededHeight. Drags bypass the relay: the three drag
 * handlers use droppedFiles to decide whether a drag is theirs or the text view's.
 */
#include "app/Conversations/Views/PrlAutoResizingTextInput.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

// Stands between the text view and the input's delegate: handles Return and paging itself and
// passes every other question on.
class PrlAutoResizingTextInput::Relay final : public appframe::TextViewDelegate {
public:
    explicit Relay(PrlAutoResizingTextInput& input) : m_input(input) {}

    bool shouldChangeText(appframe::TextView& view, int start, int length, QString const& replacement) override
    {
        auto* const delegate = m_input.inputDelegate();
        return !delegate || delegate->shouldChangeText(view, start, length, replacement);
    }
    void textDidChange(appframe::TextView& view) override
    {
        if (auto* const delegate = m_input.inputDelegate())
            delegate->textDidChange(view);
        m_input.reportNeededHeight();
    }
    bool doCommandBySelector(appframe::TextView& view, std::string_view selector) override
    {
        auto* const delegate = m_input.inputDelegate();
        if (selector == "insertNewline:") {
            m_input.sendAction(&m_input);
            // Cleared after the action, so edits the action itself makes to the text cannot be
            // undone either.
            m_input.clearUndo();
            return true;
        }
        // Paging counts as handled even without a delegate, so the text view does not page by
        // itself.
        if (selector == "scrollPageUp:" || selector == "scrollPageDown:") {
            if (delegate)
                selector == "scrollPageUp:" ? delegate->textInputScrollPageUp(m_input) : delegate->textInputScrollPageDown(m_input);
            return true;
        }
        return delegate && delegate->doCommandBySelector(view, selector);
    }

private:
    PrlAutoResizingTextInput& m_input;
};

PrlAutoResizingTextInput::PrlAutoResizingTextInput(QWidget* parent)
    : appframe::TextView(parent), m_relay(std::make_unique<Relay>(*this))
{
    setDelegate(m_relay.get());
    setAcceptDrops(true);
}

PrlAutoResizingTextInput::~PrlAutoResizingTextInput()
{
    // m_relay is destroyed before the base class destructor runs; without this the text view would
    // still point at a dead relay then.
    setDelegate(nullptr);
}

int PrlAutoResizingTextInput::neededHeight() const
{
    // Rounded up so the last line is not cut: a laid-out height of 33.2 gives 34 + 10 = 44.
    return static_cast<int>(std::ceil(document()->size().height())) + extraHeight;
}

void PrlAutoResizingTextInput::reportNeededHeight()
{
    if (m_inputDelegate)
        m_inputDelegate->textInputNeedsHeight(*this, neededHeight());
}

void PrlAutoResizingTextInput::resizeEvent(QResizeEvent* event)
{
    appframe::TextView::resizeEvent(event);
    // A new width lays the text out again; the height it needs may differ.
    reportNeededHeight();
}

QStringList PrlAutoResizingTextInput::droppedFiles(QMimeData const* data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (QUrl const& url : data->urls()) {
        // One address that is not a local file rejects the whole drag, so a file mixed with a web
        // link goes to the text view.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

void PrlAutoResizingTextInput::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        appframe::TextView::dragEnterEvent(event);
}

void PrlAutoResizingTextInput::dragMoveEvent(QDragMoveEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        appframe::TextView::dragMoveEvent(event);
}

void PrlAutoResizingTextInput::dropEvent(QDropEvent* event)
{
    QStringList const files = droppedFiles(event->mimeData());
    if (files.isEmpty()) {
        appframe::TextView::dropEvent(event);
        return;
    }
    // Files the delegate refuses, or that find no delegate, are not offered to the text view.
    bool const taken = m_inputDelegate && m_inputDelegate->textInputAcceptFilesDropped(*this, files);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}
