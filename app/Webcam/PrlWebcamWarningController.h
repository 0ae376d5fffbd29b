// The warning shown when the user starts a webcam broadcast or opens a friend's webcam, worded for
// what the user is about to do: modal, at most once a run for each, and never once its check box
// ("don't show again") was ticked.
#pragma once

#include "platform/appframe/Responder.h"
#include "platform/appframe/WindowController.h"

#include <array>

class QCheckBox;
class QLabel;

namespace appframe {
class Button;
}

// What the user is about to do with a webcam.
enum class PrlWebcamWarning { Broadcast, View };

class PrlWebcamWarningController : public appframe::WindowController {
    Q_OBJECT
public:
    static PrlWebcamWarningController& sharedController();
    static QString windowNibName() { return QStringLiteral("WebcamWarning"); }

    // Shows the warning for the action modally, centred on the window it is about when that is
    // shown, unless the user was warned of it this run or asked not to be warned.
    void webcamStartingUp(PrlWebcamWarning action, QWidget* about = nullptr);
    // The check box's action: stores its state as the preference not to show the warning.
    void doDontShow(appframe::Sender sender);
    // The button's action: ends the modal session and closes the window.
    void doDismiss(appframe::Sender sender);

    bool userWasWarned(PrlWebcamWarning action) const { return m_warned[index(action)]; }
    // The words of the warning for the action.
    static QString warningText(PrlWebcamWarning action);
    // Outlets of the window.
    QLabel* warningLabel = nullptr;
    QCheckBox* dontShowAgainCheckbox = nullptr;
    appframe::Button* dismissButton = nullptr;

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    PrlWebcamWarningController();
    static std::size_t index(PrlWebcamWarning action) { return action == PrlWebcamWarning::Broadcast ? 0 : 1; }

    std::array<bool, 2> m_warned{};
};
