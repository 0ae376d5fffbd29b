#pragma once
// The Webcam pane: who may view the camera (ask, everybody, or the allow list, optionally only
// the list), the super mode, the broadcast's size and quality, the camera used and its own
// capture settings. After each change the webcam manager is told to reload
// ("PrlP_WebcamSettingsChangedNotification"). The allow list is stored by the pane at once.

#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QSlider>

#include <memory>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "app/PreferencePanes/PrlWebcamServices.h"
#include "app/PrlSearchField/PrlSearchField.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Pasteboard.h"

class PrlUserSearchController;

class PrlWebcamPreferences : public PrlPreferencesModule, public appframe::DraggingDestination {
    Q_OBJECT
public:
    // The permission modes: ask, accept everybody, accept the allow list.
    enum PermissionMode { Ask = 0, AcceptAll = 1, AllowList = 2 };

    explicit PrlWebcamPreferences(PrlPreferencesEnvironment& environment);
    ~PrlWebcamPreferences() override;

    void doSuperMode(appframe::Sender sender);
    void doSuperIgnoreOthers(appframe::Sender sender);
    void doPermissionMode(appframe::Sender sender);
    void doAllowListAdd(appframe::Sender sender);
    void doAllowListRemove(appframe::Sender sender);
    void doAllowListOnly(appframe::Sender sender);
    void doCameraSource(appframe::Sender sender);
    void doCameraSettings(appframe::Sender sender);
    void doImageSize(appframe::Sender sender);
    void doImageQuality(appframe::Sender sender);
    void tableViewSelectionDidChange();

    // Friends dragged from the friend list: while the list is enabled, the pasteboard's identity
    // strings, inserted at the row (appended for -1) without those listed already.
    appframe::DragOperation draggingEntered(appframe::Pasteboard const& pasteboard, QPoint point) override;
    bool performDragOperation(appframe::Pasteboard const& pasteboard, QPoint point) override;
    void acceptDrop(QStringList const& identities, int row);
    QList<PrlUserPtr> allowListDataSource() const { return m_allowList; }
    // The text of the last refused addition; empty when none.
    QString lastAddError() const { return m_lastAddError; }

    static inline appframe::ActionTable<PrlWebcamPreferences> const actions{{"doAllowListAdd:", &PrlWebcamPreferences::doAllowListAdd}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

    appframe::Button* cameraSettingsButton = nullptr;
    // The cells' ids are the stored values.
    QButtonGroup* superModeMatrix = nullptr;
    QCheckBox* superIgnoreOthersCheckbox = nullptr;
    QButtonGroup* permissionModeMatrix = nullptr;
    QListWidget* allowListTableView = nullptr;
    QCheckBox* allowListOnlyCheckbox = nullptr;
    appframe::PopUpButton* cameraSourceMenu = nullptr;
    QButtonGroup* imageSizeMatrix = nullptr;
    QSlider* imageQualitySlider = nullptr;
    appframe::Button* minusButton = nullptr;
    PrlSearchField* webcamUserSearchField = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void onWebcamPluginChange();
    void storeAllowList();
    void reloadAllowList();
    bool isListed(PrlUserPtr const& user) const;
    PrlWebcamListInterface* webcamList() const;

    QList<PrlUserPtr> m_allowList;
    std::shared_ptr<PrlUserSearchController> m_userSearchController;
    QString m_lastAddError;
};
