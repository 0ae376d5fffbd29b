#pragma once
// The Privacy pane: invisible sign-in, web sites showing the status, signed-in service pages,
// idle reporting, the chat profile, the game status, the webcam status message, and who is
// ignored: everybody who is not a friend, or the users of the ignore list, which changes through
// the service and shows what the service confirmed.

#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QSpinBox>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "app/UI/PrlURLButton.h"
#include "app/UI/PrlUserTextField.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Pasteboard.h"

extern QString const kGamesAutoStatusChanged;
extern QString const kWebcamCustomMessageChanged;

class PrlPrivacyPreferences : public PrlPreferencesModule, public appframe::DraggingDestination {
    Q_OBJECT
public:
    explicit PrlPrivacyPreferences(PrlPreferencesEnvironment& environment);
    ~PrlPrivacyPreferences() override;

    void doInvisibleConnect(appframe::Sender sender);
    void doWebsitesShowStatus(appframe::Sender sender);
    void doPropertySignIn(appframe::Sender sender);
    void doShowIdle(appframe::Sender sender);
    void doIdleTime(appframe::Sender sender);
    void doStepIdleTime(appframe::Sender sender);
    void doNoIdleTime(appframe::Sender sender);
    void doAutoActivateChatProfile(appframe::Sender sender);
    void doGamesAutoStatus(appframe::Sender sender);
    void doWebcamCustomStatus(appframe::Sender sender);
    void doWebcamCustomMessage(appframe::Sender sender);
    void doIgnoreMode(appframe::Sender sender);
    void doIgnoreListAdd(appframe::Sender sender);
    void doIgnoreListRemove(appframe::Sender sender);
    // Friends dragged from the friend list onto the ignore list: the identity strings of the
    // pasteboard's friends, while the list is enabled. Friends are refused, the others added at
    // the row (appended for -1) and asked of the service.
    appframe::DragOperation draggingEntered(appframe::Pasteboard const& pasteboard, QPoint point) override;
    bool performDragOperation(appframe::Pasteboard const& pasteboard, QPoint point) override;
    void acceptDrop(QStringList const& identities, int row);
    // The error of the last refused addition; empty when none.
    QString lastIgnoreError() const { return m_lastIgnoreError; }
    QList<PrlUserPtr> ignoreListDataSource() const { return m_ignoreList; }

    QCheckBox* invisibleConnectCheckbox = nullptr;
    QCheckBox* websitesShowStatusCheckbox = nullptr;
    QCheckBox* propertySignIn = nullptr;
    QCheckBox* showIdleCheckbox = nullptr;
    appframe::TextField* idleTimeTextField = nullptr;
    QSpinBox* idleTimeStepper = nullptr;
    QCheckBox* noIdleTimeCheckbox = nullptr;
    QCheckBox* autoLoginChatProfileCheckbox = nullptr;
    QCheckBox* gamesAutoStatusCheckbox = nullptr;
    QCheckBox* webcamCustomStatusCheckbox = nullptr;
    appframe::TextField* webcamCustomMessageTextField = nullptr;
    // The mode cells; their ids are the modes (0: ignore all but friends, 1: the list only).
    QButtonGroup* ignoreModeMatrix = nullptr;
    QListWidget* ignoreListTableView = nullptr;
    appframe::Button* ignoreListAddButton = nullptr;
    appframe::Button* ignoreListRemoveButton = nullptr;
    PrlUserTextField* addUesrTextField = nullptr;
    PrlURLButton* privacyURLButton = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void showIdleControls();
    void showWebcamMessage();
    void updateButtons();
    void reloadIgnoreList();
    void showIgnoreError(QString const& text);
    void showRows();

    QList<PrlUserPtr> m_ignoreList;
    QString m_lastIgnoreError;
};
