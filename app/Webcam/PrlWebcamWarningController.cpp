/*
 * Warns the user in a modal window before a broadcast or before watching a friend.
 * webcamStartingUp decides whether to warn, fills the window that buildWarningWindow made, and
 * blocks in the modal session until doDismiss stops it. The check box writes the preference that
 * webcamStartingUp reads first the next time.
 */
#include "app/Webcam/PrlWebcamWarningController.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Controls.h"

namespace {

QString localized(QString const& english)
{
    return appframe::Bundle::main().localizedString(english, QString());
}

// Builds the window and fills the owner's outlets, which are null until then.
QWidget* buildWarningWindow(PrlWebcamWarningController& owner)
{
    auto* window = new QWidget;
    window->setObjectName(PrlWebcamWarningController::windowNibName());
    window->setWindowTitle(localized(QStringLiteral("Webcam")));
    auto* layout = new QVBoxLayout(window);
    owner.warningLabel = new QLabel(window);
    owner.warningLabel->setWordWrap(true);
    layout->addWidget(owner.warningLabel);
    owner.dontShowAgainCheckbox = new QCheckBox(localized(QStringLiteral("Don't show this warning again")), window);
    // A plain QCheckBox has no action target, so its signal calls the method directly, whereas the
    // button goes through actionTable. The clicked signal comes from the user's clicks and not
    // from setChecked.
    QObject::connect(owner.dontShowAgainCheckbox, &QCheckBox::clicked, &owner, [&owner] { owner.doDontShow(owner.dontShowAgainCheckbox); });
    owner.dismissButton = new appframe::Button(localized(QStringLiteral("OK")), window);
    owner.dismissButton->setDefault(true);
    appframe::setWindowPressesDefaultButton(window);
    owner.dismissButton->setTarget(&owner);
    owner.dismissButton->setAction("doDismiss:");
    layout->addWidget(owner.dontShowAgainCheckbox);
    layout->addWidget(owner.dismissButton, 0, Qt::AlignRight);
    return window;
}

} // namespace

// Made on first use and never deleted, so it is not torn down among the static objects at exit.
PrlWebcamWarningController& PrlWebcamWarningController::sharedController()
{
    static auto* const shared = new PrlWebcamWarningController;
    return *shared;
}

// The builder is registered under the window's name before anything can ask for the window.
PrlWebcamWarningController::PrlWebcamWarningController() : appframe::WindowController(windowNibName())
{
    if (!hasBuilder(windowNibName()))
        registerBuilder<PrlWebcamWarningController>(windowNibName(), buildWarningWindow);
}

appframe::ActionTableBase const* PrlWebcamWarningController::actionTable() const
{
    static appframe::ActionTable<PrlWebcamWarningController> const table{
        {{"doDontShow:", &PrlWebcamWarningController::doDontShow}, {"doDismiss:", &PrlWebcamWarningController::doDismiss}}};
    return &table;
}

QString PrlWebcamWarningController::warningText(PrlWebcamWarning action)
{
    if (action == PrlWebcamWarning::View)
        return localized(QStringLiteral(
            "You are about to watch a friend's webcam. It shows whatever your friend chooses to send, and your own "
            "webcam stays off. Only watch the webcams of people you know and trust."));
    return localized(QStringLiteral(
        "Your webcam picture is seen by everyone you allow to watch it. Only share your webcam with people you know "
        "and trust, and never show anything you would not want recorded."));
}

// The flags are kept per action but the preference covers both: after the View warning a broadcast
// still brings its own, unless the box was ticked.
void PrlWebcamWarningController::webcamStartingUp(PrlWebcamWarning action, QWidget* about)
{
    if (m_warned[index(action)] || PrlPreferences::sharedPreferences().webcamDontShowWarning())
        return;
    // Fetched before the label is used, as the label exists once the window has been built.
    QWidget* const shown = window();
    warningLabel->setText(warningText(action));
    // The two texts differ in length, so the size is settled before the window is centred by it. A
    // 200 by 100 warning about a 400 by 300 window at (100, 100) goes to (200, 200).
    shown->adjustSize();
    if (about && about->isVisible()) {
        QRect placed = shown->frameGeometry();
        placed.moveCenter(about->frameGeometry().center());
        shown->move(placed.topLeft());
    }
    appframe::Application::shared().runModalForWindow(shown);
    // Reached after the modal session has ended, so the action counts as warned once the warning
    // was on screen and not before.
    m_warned[index(action)] = true;
}

// Stores the state at each click, without waiting for OK; clearing the box again takes the
// preference back.
void PrlWebcamWarningController::doDontShow(appframe::Sender)
{
    PrlPreferences::sharedPreferences().setWebcamDontShowWarning(dontShowAgainCheckbox->isChecked());
}

// Stopping the modal session lets runModalForWindow return in webcamStartingUp.
void PrlWebcamWarningController::doDismiss(appframe::Sender)
{
    appframe::Application::shared().stopModal();
    close();
}
