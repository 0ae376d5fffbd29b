// The warning shown when the user starts a webcam broadcast or opens a friend's webcam: modal,
// at most once a run, and never once its check box ("don't show again") was ticked.
#pragma once

#include "platform/appframe/Responder.h"
#include "platform/appframe/WindowController.h"

namespace appframe {
class Button;
}

class PrlWebcamWarningController : public appframe::WindowController {
    Q_OBJECT
public:
    static PrlWebcamWarningController& sharedController();
    static QString windowNibName() { return QStringLiteral("WebcamWarning"); }

    // Shows the warning modally unless the user was warned this run or asked not to be.
    void webcamStartingUp();
    // The check box's action: stores its state as the preference not to show the warning.
    void doDontShow(appframe::Sender sender);
    // The button's action: ends the modal session and closes the window.
    void doDismiss(appframe::Sender sender);

    bool userWasWarned() const { return m_warned; }
    // Outlets of the window.
    appframe::Button* dontShowAgainCheckbox = nullptr;
    appframe::Button* dismissButton = nullptr;

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    PrlWebcamWarningController();

    bool m_warned = false;
};
