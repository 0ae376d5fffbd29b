#pragma once
// The discussion views as the link controller and the callbacks reach them, over the window
// registry that makes and places them.

#include "app/Services/PrlSessionCollaborators.h"

class PrlDiscussionWindowsController;
class PrlDiscussionView;

class PrlDiscussionViewRegistry : public PrlDiscussionViews {
public:
    explicit PrlDiscussionViewRegistry(PrlDiscussionWindowsController& windows) : m_windows(windows) {}

    // The discussion's view, made when missing and `make` is set; null for anything but a discussion.
    PrlDiscussionView* viewOf(QObject* discussion, bool make);

    void bringToFront(QObject* discussion) override;
    bool hasWindowController(QObject* discussion) override;
    bool isInMainWindow(QObject* discussion) override;
    void updateWindowTitle(QObject* discussion) override;
    void setTextInputString(QObject* discussion, QString const& text) override;
    void promptForFileTransfer(QObject* discussion) override;
    std::optional<bool> shouldUpdateMessageHistory(QObject* discussion) override;
    appframe::Responder* chatView(QObject* chat) override;

private:
    PrlDiscussionWindowsController& m_windows;
};
