#pragma once
// The Display Image pane: how others see the signed-in user (no picture, the avatar, or an own
// picture from a file, a drop on the image well or a webcam snapshot taken after a three-second
// countdown), and whether the friend list and the conversations show display images.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "app/PreferencePanes/PrlWebcamServices.h"
#include "app/UI/PrlNSTextView.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/RunLoop.h"

extern QString const kFriendIconModeChangedNotification;
extern QString const kFriendIconDataChangedNotification;
extern QString const kFriendListDisplayImagesEnableChange;
extern QString const kIMWindowDisplayImagesEnableChange;

class PrlPersonalPreferences : public PrlPreferencesModule,
                               public appframe::DraggingDestination,
                               public PrlWebcamBroadcastViewDelegate {
    Q_OBJECT
public:
    // The modes, as stored and sent to the service.
    enum Mode { NoImage = 0, Avatar = 1, OwnImage = 2 };
    // The countdown's states: idle, then 3, 2, 1 and the shot.
    static constexpr int idleState = 4;

    explicit PrlPersonalPreferences(PrlPreferencesEnvironment& environment);
    ~PrlPersonalPreferences() override;

    void doDisplayImageMode(appframe::Sender sender);
    void doSetMyDisplayImage(appframe::Sender sender);
    void doDragAndDropImage(appframe::Sender sender);
    void doWebcamImage(appframe::Sender sender);
    void doWebcamSnapshot(appframe::Sender sender);
    void doWebcamOK(appframe::Sender sender);
    void doWebcamCancel(appframe::Sender sender);
    void doAvatarWebsite(appframe::Sender sender);
    void doEnableDisplayImagesInFriendList(appframe::Sender sender);
    void doEnableDisplayImagesInConversations(appframe::Sender sender);

    void setDisplayImageMode(int mode);
    // Shows, stores and announces the mode (a box clicked, a picture chosen, an avatar made).
    void chooseDisplayImageMode(int mode);
    int currentMode() const { return m_currentMode; }
    // Stores the path as the own picture, shows it and announces it.
    void setDisplayImageFile(QString const& path);
    void setWebcamState(int state);
    int webcamState() const { return m_webcamState; }
    QImage webcamImage() const { return m_webcamImage; }

    // A picture file dropped on the image well (the first file of the drag).
    appframe::DragOperation draggingEntered(appframe::Pasteboard const& pasteboard, QPoint point) override;
    bool performDragOperation(appframe::Pasteboard const& pasteboard, QPoint point) override;
    void broadcasterVideoFrame(QImage const& frame) override;

    QCheckBox* enableDisplayImagesInFriendListCheckbox = nullptr;
    QCheckBox* enableDisplayImagesInConversationsCheckbox = nullptr;
    appframe::Button* noneHitButton = nullptr;
    QGroupBox* noneView = nullptr;
    QLabel* noneLabel = nullptr;
    appframe::Button* imageHitButton = nullptr;
    QGroupBox* imageView = nullptr;
    QLabel* imageLabel = nullptr;
    PrlNSImageView* displayImage = nullptr;
    appframe::Button* browseButton = nullptr;
    appframe::Button* webcamButton = nullptr;
    appframe::Button* avatarHitButton = nullptr;
    QGroupBox* avatarView = nullptr;
    QLabel* avatarLabel = nullptr;
    PrlNSImageView* avatarImage = nullptr;
    appframe::Button* createAvatarButton = nullptr;
    // The snapshot sheet.
    QPointer<QDialog> webcamWindow;
    appframe::Button* webcamOKButton = nullptr;
    appframe::Button* webcamSnapshotButton = nullptr;
    appframe::Button* webcamCancelButton = nullptr;
    PrlNSImageView* webcamImageView = nullptr;
    QLabel* webcam3 = nullptr;
    QLabel* webcam2 = nullptr;
    QLabel* webcam1 = nullptr;
    PrlNSImageView* webcam0 = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void setupForCurrentUser();
    void onWebcamPluginChange();
    void updateMyDisplayImage();
    void loadWebcamWindow();
    void takeSnapshot();
    void countdownStep();
    void closeWebcamWindow();
    void setSheetButtonsEnabled(bool enabled);
    void playSound(QStringList const& names);
    // The first free "<name n>" of the pictures folder (made when missing), for n = 1, 2, ...;
    // the picture written there atomically; empty when it could not be.
    QString writePicture(std::function<QString(int)> const& name, QImage const& picture);
    PrlWebcamManagerInterface* webcamManager() const;

    QImage m_originalWebcam0;
    QImage m_fadedWebcam0;
    QImage m_webcamImage;
    QGroupBox* m_selectedView = nullptr;
    int m_currentMode = NoImage;
    int m_webcamState = idleState;
    std::shared_ptr<appframe::Timer> m_countdown;
};
