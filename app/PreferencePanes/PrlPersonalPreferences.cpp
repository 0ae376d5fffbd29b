/*
 * Lets the user pick what represents them, no image, a picture of their own or an avatar, and take
 * that picture from a file, a drop or the webcam. Drops and snapshots are first written as PNG
 * files, so each source ends as a path in the preferences, followed by a notification with the
 * scaled picture. The pane observes several of the notifications it posts and refreshes from the
 * preferences, so a value must be stored before its post. The webcam sheet has its own cycle of
 * live frames, countdown, held snapshot and acceptance, and closeWebcamWindow resets it on each
 * way out.
 */
#include "app/PreferencePanes/PrlPersonalPreferences.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QVBoxLayout>

#include "app/FriendList/PrlDisplayImage.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlImageAdditions.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Values.h"

QString const kFriendIconModeChangedNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_FriendIconModeChangedNotification");
// Carries the scaled picture as its object and the file's path under "path", so an observer need
// not read the file again.
QString const kFriendIconDataChangedNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_FriendIconDataChangedNotification");
QString const kFriendListDisplayImagesEnableChange APPFRAME_CONSTANT = QStringLiteral("PrlP_FriendListDisplayImagesEnableChange");
QString const kIMWindowDisplayImagesEnableChange APPFRAME_CONSTANT = QStringLiteral("PrlP_IMWindowDisplayImagesEnableChange");

namespace {

appframe::NotificationCenter& center() { return appframe::NotificationCenter::defaultCenter(); }

// Keeps the cover over the whole of the widget it watches.
class CoverOnResize final : public QObject {
public:
    // The group box is both the watched widget and the parent of this filter and of the cover, so
    // the reference stays good as long as resize events can arrive. Returning false lets the box
    // handle the event as usual.
    CoverOnResize(QWidget& cover, QObject* parent) : QObject(parent), m_cover(cover) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_cover.setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget& m_cover;
};

// Greyed as a disabled label is, in the palette's colours (a fixed black vanished on a dark one).
void setGrey(QLabel* label, bool grey) { label->setEnabled(!grey); }

// A null image gives an empty array, which writePicture takes as nothing to store.
QByteArray pngData(QImage const& image)
{
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    return png;
}

// The picture of a file; null when it does not decode, is larger than the reader allows or has
// no pixels.
QImage readPicture(QString const& path)
{
    QImageReader reader(path);
    QImage const image = reader.read();
    return image.width() > 0 && image.height() > 0 ? image : QImage();
}

QImage ownPictureSize(QImage const& image) { return PrlDisplayImage::resizeImage(image, PrlDisplayImage::Full); }

} // namespace

PrlPersonalPreferences::PrlPersonalPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("PersonalPreferences"), QStringLiteral("PersonalPreferences"))
{
}

// The timer and the observers call back into this pane, so they are stopped first. Closing a
// visible sheet also ends a capture that has the pane as its delegate. The sheet is created
// without a parent, so it is deleted here; deleting null does nothing.
PrlPersonalPreferences::~PrlPersonalPreferences()
{
    center().removeObserver(this);
    if (m_countdown)
        m_countdown->invalidate();
    if (webcamWindow && webcamWindow->isVisible())
        closeWebcamWindow();
    if (displayImage)
        appframe::registerForDraggedTypes(displayImage, nullptr);
    delete webcamWindow.data();
}

// The environment may offer no webcam manager, so the result can be null and each caller tests it.
PrlWebcamManagerInterface* PrlPersonalPreferences::webcamManager() const
{
    return m_environment.webcamManager ? m_environment.webcamManager() : nullptr;
}

void PrlPersonalPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    // Builds one of the three boxes and hands back its button and label through the references.
    // The mode travels as the button's tag, which doDisplayImageMode reads when the box is
    // clicked.
    auto const modeBox = [&](Mode mode, char const* title, appframe::Button*& hit, QLabel*& label) {
        auto* const group = new QGroupBox(&box);
        auto* const inside = new QVBoxLayout(group);
        // The hit button lies over the whole box, under its controls, and takes no room of its own:
        // a box not chosen is as tall as when it is, with no empty space above its title.
        hit = new appframe::Button(QString(), group);
        hit->setFlat(true);
        hit->setTag(mode);
        hit->lower();
        group->installEventFilter(new CoverOnResize(*hit, group));
        connect(hit, &QPushButton::clicked, this, [this, hit] { doDisplayImageMode(hit); });
        label = new QLabel(localized(QString::fromUtf8(title)), group);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click on the title picks the mode
        inside->addWidget(label);
        layout->addWidget(group);
        return group;
    };
    auto const button = [&](QGroupBox* group, char const* title, void (PrlPersonalPreferences::*action)(appframe::Sender)) {
        auto* const made = new appframe::Button(localized(QString::fromUtf8(title)), group);
        connect(made, &QPushButton::clicked, this, [this, made, action] { (this->*action)(made); });
        group->layout()->addWidget(made);
        return made;
    };
    noneView = modeBox(NoImage, "No display image", noneHitButton, noneLabel);
    imageView = modeBox(OwnImage, "My own picture", imageHitButton, imageLabel);
    displayImage = new PrlNSImageView(imageView);
    displayImage->setMinimumSize(96, 96);
    imageView->layout()->addWidget(displayImage);
    // Drops on the well come to this pane's draggingEntered and performDragOperation. The
    // destructor takes the registration back.
    appframe::registerForDraggedTypes(displayImage, this);
    browseButton = button(imageView, "Choose…", &PrlPersonalPreferences::doSetMyDisplayImage);
    webcamButton = button(imageView, "Take a Webcam Picture…", &PrlPersonalPreferences::doWebcamImage);
    avatarView = modeBox(Avatar, "My avatar", avatarHitButton, avatarLabel);
    avatarImage = new PrlNSImageView(avatarView);
    avatarImage->setMinimumSize(96, 96);
    avatarView->layout()->addWidget(avatarImage);
    createAvatarButton = button(avatarView, "Create an Avatar…", &PrlPersonalPreferences::doAvatarWebsite);
    enableDisplayImagesInFriendListCheckbox =
        addCheckBox(*layout, "Show display images in the friend list", &PrlPersonalPreferences::doEnableDisplayImagesInFriendList);
    enableDisplayImagesInConversationsCheckbox =
        addCheckBox(*layout, "Show display images in conversations", &PrlPersonalPreferences::doEnableDisplayImagesInConversations);
    loadWebcamWindow();
}

void PrlPersonalPreferences::loadWebcamWindow()
{
    // Built once with the pane and kept hidden. It gets its parent in doWebcamImage, when the
    // window it belongs to is known.
    webcamWindow = new QDialog;
    webcamWindow->setObjectName(QStringLiteral("WebcamSnapshotSheet"));
    webcamWindow->setWindowModality(Qt::WindowModal);
    auto* const layout = new QVBoxLayout(webcamWindow);
    webcamImageView = new PrlNSImageView(webcamWindow);
    webcamImageView->setMinimumSize(320, 240);
    layout->addWidget(webcamImageView);
    auto* const countdown = new QHBoxLayout;
    for (auto [label, text] : {std::pair{&webcam3, "3"}, {&webcam2, "2"}, {&webcam1, "1"}}) {
        *label = new QLabel(QString::fromLatin1(text), webcamWindow);
        countdown->addWidget(*label);
    }
    webcam0 = new PrlNSImageView(webcamWindow);
    webcam0->setMinimumSize(32, 32);
    countdown->addWidget(webcam0);
    layout->addLayout(countdown);
    auto* const buttons = new QHBoxLayout;
    for (auto [made, title, action] : {std::tuple{&webcamCancelButton, "Cancel", &PrlPersonalPreferences::doWebcamCancel},
                                       {&webcamSnapshotButton, "Take Snapshot", &PrlPersonalPreferences::doWebcamSnapshot},
                                       {&webcamOKButton, "OK", &PrlPersonalPreferences::doWebcamOK}}) {
        auto* const control = new appframe::Button(localized(QString::fromUtf8(title)), webcamWindow);
        connect(control, &QPushButton::clicked, this, [this, control, action = action] { (this->*action)(control); });
        buttons->addWidget(control);
        *made = control;
    }
    layout->addLayout(buttons);
    // Escape rejects a QDialog without going through the Cancel button, so this gives it the same
    // cleanup. closeWebcamWindow hides the sheet and does not reject it, so the signal does not
    // come round again.
    connect(webcamWindow, &QDialog::rejected, this, [this] { closeWebcamWindow(); });
}

void PrlPersonalPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    m_originalWebcam0 = appframe::imageNamed(QStringLiteral("Webcam"));
    m_fadedWebcam0 = transparent(m_originalWebcam0);
    setWebcamState(idleState);
    m_webcamImage = {};
    // Without a selected view the early return in setDisplayImageMode does not apply. Otherwise a
    // user whose stored mode is NoImage would match m_currentMode at once, and the boxes would
    // never get their first look.
    m_selectedView = nullptr;
    m_currentMode = NoImage;
    setupForCurrentUser();
    onWebcamPluginChange();
    // The handlers ignore the notification's content and read the preferences again, so the pane
    // shows the stored value whoever posted the change.
    auto const observe = [this](QString const& name, std::function<void()> handler) {
        center().addObserver(this, name, {}, [handler = std::move(handler)](appframe::Notification const&) { handler(); });
    };
    observe(kFriendIconModeChangedNotification, [this] { setDisplayImageMode(m_preferences.displayImageModeForUser(m_preferences.currentUser())); });
    observe(kWebcamAttachedNotification, [this] { onWebcamPluginChange(); });
    observe(kWebcamDetatchedNotification, [this] { onWebcamPluginChange(); });
    observe(kFriendListDisplayImagesEnableChange,
            [this] { enableDisplayImagesInFriendListCheckbox->setChecked(m_preferences.enableFriendListDisplayImages()); });
    observe(kIMWindowDisplayImagesEnableChange,
            [this] { enableDisplayImagesInConversationsCheckbox->setChecked(m_preferences.enableIMWindowDisplayImages()); });
    observe(kPrlNetworkLoginSucceeded, [this] { setupForCurrentUser(); });
}

void PrlPersonalPreferences::setupForCurrentUser()
{
    displayImage->setImage(m_environment.personalDisplayImage ? m_environment.personalDisplayImage() : QImage());
    QImage const avatar = m_environment.personalDisplayImageAvatar ? m_environment.personalDisplayImageAvatar() : QImage();
    if (!avatar.isNull())
        createAvatarButton->setText(localized(QStringLiteral("Customize…")));
    avatarImage->setImage(avatar.isNull() ? appframe::imageNamed(QStringLiteral("create_avatar")) : avatar);
    setDisplayImageMode(m_preferences.displayImageModeForUser(m_preferences.currentUser()));
    enableDisplayImagesInFriendListCheckbox->setChecked(m_preferences.enableFriendListDisplayImages());
    enableDisplayImagesInConversationsCheckbox->setChecked(m_preferences.enableIMWindowDisplayImages());
}

void PrlPersonalPreferences::setDisplayImageMode(int mode)
{
    if (mode == m_currentMode && m_selectedView)
        return;
    m_currentMode = mode;
    struct Box {
        int mode;
        QGroupBox* view;
        appframe::Button* hit;
        QLabel* label;
        QWidget* control;
    };
    // Only a known mode has a box; any other leaves all three unselected.
    for (Box const& box : {Box{NoImage, noneView, noneHitButton, noneLabel, nullptr},
                           Box{OwnImage, imageView, imageHitButton, imageLabel, browseButton},
                           Box{Avatar, avatarView, avatarHitButton, avatarLabel, createAvatarButton}}) {
        // The chosen box gets its frame and loses its hit button, so its own controls receive the
        // clicks. With Avatar chosen, the other two boxes are flat, have grey titles and can be
        // clicked anywhere to be picked.
        bool const chosen = box.mode == mode;
        if (chosen)
            m_selectedView = box.view;
        box.view->setFlat(!chosen);
        box.hit->setVisible(!chosen);
        setGrey(box.label, !chosen);
    }
    // This state is also what draggingEntered tests, so pictures can be dropped only in the
    // own-picture mode.
    displayImage->setEnabled(mode == OwnImage);
    onWebcamPluginChange();
}

// A sender that is null or carries no tag counts as NoImage.
void PrlPersonalPreferences::doDisplayImageMode(appframe::Sender sender)
{
    auto const* const control = dynamic_cast<appframe::TargetAction const*>(sender);
    chooseDisplayImageMode(control ? control->tag() : NoImage);
}

// The order matters. This pane observes the notification and applies the stored mode, so posting
// before storing would switch the boxes back to the old one. With the new mode already shown and
// stored, that second call returns early.
void PrlPersonalPreferences::chooseDisplayImageMode(int mode)
{
    setDisplayImageMode(mode);
    m_preferences.setDisplayImageMode(mode, m_preferences.currentUser());
    center().post(kFriendIconModeChangedNotification, {}, {{QStringLiteral("displayMode"), mode}});
}

// Run for cameras attached and detached as well as at setup. Losing the camera while the sheet is
// open closes it, which also ends a running countdown.
void PrlPersonalPreferences::onWebcamPluginChange()
{
    PrlWebcamManagerInterface* const manager = webcamManager();
    bool const available = manager && manager->isCameraAvailable();
    webcamButton->setEnabled(available);
    webcamButton->setToolTip(available ? QString() : localized(QStringLiteral("No camera was found.")));
    if (!available && webcamWindow && webcamWindow->isVisible())
        closeWebcamWindow();
}

void PrlPersonalPreferences::doSetMyDisplayImage(appframe::Sender)
{
    QStringList types;
    for (QByteArray const& type : QImageReader::supportedImageFormats())
        types << QString::fromLatin1(type);
    openChooser(types, {}, [this](int code, QStringList const& files) {
        if (code == 1 && !files.isEmpty())
            setDisplayImageFile(files.first());
    });
}

// A picture chosen is the one shown: the own-picture mode with it.
void PrlPersonalPreferences::setDisplayImageFile(QString const& path)
{
    // Switching through chooseDisplayImageMode stores and announces the mode before the picture.
    // If the own-picture mode is already on, this is skipped and no needless mode change is
    // posted.
    if (m_currentMode != OwnImage)
        chooseDisplayImageMode(OwnImage);
    m_preferences.setDisplayImage(path, m_preferences.currentUser());
    updateMyDisplayImage();
    QImage const picture = readPicture(path);
    if (!picture.isNull())
        center().post(kFriendIconDataChangedNotification, ownPictureSize(picture), {{QStringLiteral("path"), path}});
}

// Reads the path back from the preferences, so the well shows what is stored and not merely what
// was asked for.
void PrlPersonalPreferences::updateMyDisplayImage()
{
    QString const stored = m_preferences.displayImageForUser(m_preferences.currentUser());
    displayImage->setImage(ownPictureSize(PrlPreferences::displayImageFromPath(stored)));
}

appframe::DragOperation PrlPersonalPreferences::draggingEntered(appframe::Pasteboard const& pasteboard, QPoint)
{
    bool const takes = displayImage->isEnabled() && !pasteboard.fileNames().isEmpty();
    return takes ? appframe::DragOperation::Copy : appframe::DragOperation::None;
}

bool PrlPersonalPreferences::performDragOperation(appframe::Pasteboard const& pasteboard, QPoint)
{
    // Only the first of several dropped files is used. It is decoded before the well is touched,
    // and the well must then be filled first, because doDragAndDropImage takes the picture from
    // there.
    QStringList const files = pasteboard.fileNames();
    QImage const picture = files.isEmpty() ? QImage() : readPicture(files.first());
    if (picture.isNull())
        return false;  // nothing that decodes: the well keeps its picture
    displayImage->setImage(picture);
    doDragAndDropImage(displayImage);
    return true;
}

void PrlPersonalPreferences::doDragAndDropImage(appframe::Sender)
{
    // The picture is scaled and written as a new file, and the preference points to that copy, so
    // the dropped file may later be moved or deleted. If nothing could be written, the preference
    // stays and no change is posted.
    QImage const picture = ownPictureSize(displayImage->image());
    QString const format = localized(QStringLiteral("Display Image %d.png"));
    QString const path = writePicture([&](int number) { return appframe::format(format, number); }, picture);
    if (path.isEmpty())
        return;
    m_preferences.setDisplayImage(path, m_preferences.currentUser());
    center().post(kFriendIconDataChangedNotification, picture, {{QStringLiteral("path"), path}});
}

QString PrlPersonalPreferences::writePicture(std::function<QString(int)> const& name, QImage const& picture)
{
    QByteArray const png = pngData(picture);
    QString const folderPath = m_environment.picturesFolder ? m_environment.picturesFolder() : QString();
    if (png.isEmpty() || folderPath.isEmpty())
        return {};
    QDir const folder(folderPath);
    QString path;
    // Takes the first free number: with files 1 and 2 present the result is number 3. The name
    // function must give a different name for each number, or the loop would not end once that
    // name exists.
    for (int number = 1; path.isEmpty() || QFileInfo::exists(path); ++number)
        path = folder.filePath(name(number));
    // A file standing where the folder belongs is the user's: it stays, and nothing is stored.
    if (!QDir().mkpath(folderPath))
        return {};
    if (std::optional<QString> const failure = appframe::replaceFile(path, png)) {
        qWarning("the picture is not stored: %s", qPrintable(*failure));
        return {};
    }
    return path;
}

// Puts the sheet into its starting state: no snapshot is held, so there is nothing to accept and
// OK is disabled.
void PrlPersonalPreferences::doWebcamImage(appframe::Sender)
{
    webcamSnapshotButton->setText(localized(QStringLiteral("Take Snapshot")));
    webcamOKButton->setEnabled(false);
    if (PrlWebcamManagerInterface* const manager = webcamManager())
        manager->startCaptureWithDelegate(this, m_preferences.currentUser());
    // The sheet opens without a picture when capture cannot start.
    webcamWindow->setParent(window() ? window()->window() : nullptr, Qt::Sheet);
    // setParent hides a widget, so the sheet has to be shown after it.
    webcamWindow->show();
}

// A held snapshot is drawn in place of the live frame, which freezes the view until the snapshot
// is cleared. Frames that arrive while the sheet is hidden are dropped.
void PrlPersonalPreferences::broadcasterVideoFrame(QImage const& frame)
{
    if (!webcamWindow || !webcamWindow->isVisible())
        return;
    webcamImageView->setImage(m_webcamImage.isNull() ? frame : m_webcamImage);
    webcamImageView->update();
}

// One button does both jobs: with a snapshot held it discards it and returns to the live view,
// otherwise it starts the countdown.
void PrlPersonalPreferences::doWebcamSnapshot(appframe::Sender)
{
    if (!m_webcamImage.isNull()) {
        webcamSnapshotButton->setText(localized(QStringLiteral("Take Snapshot")));
        m_webcamImage = {};
        webcamOKButton->setEnabled(false);
        return;
    }
    takeSnapshot();
}

void PrlPersonalPreferences::setSheetButtonsEnabled(bool enabled)
{
    for (appframe::Button* button : {webcamCancelButton, webcamSnapshotButton, webcamOKButton})
        button->setEnabled(enabled);
}

// The names are in order of preference and each is tried in all four types before the next. A
// "Camera Shutter" in aiff therefore wins over a "Glass" in wav.
void PrlPersonalPreferences::playSound(QStringList const& names)
{
    // The first of the bundled sounds that is there; none plays nothing.
    for (QString const& name : names)
        for (char const* type : {"wav", "oga", "ogg", "aiff"})
            if (QString const file = m_preferences.bundle().pathForResource(name, QString::fromLatin1(type)); !file.isEmpty()) {
                if (m_environment.playSound)
                    m_environment.playSound(file);
                return;
            }
}

void PrlPersonalPreferences::takeSnapshot()
{
    // One step a second on the user-interface thread: 3, 2, 1, the shot, then idle again.
    setSheetButtonsEnabled(false);
    // The timer first fires after a second, so the 3 and its sound come from here. All three
    // buttons stay disabled until the last step, which keeps a second countdown from starting.
    setWebcamState(3);
    playSound({QStringLiteral("Ping")});
    m_countdown = appframe::Timer::scheduled(std::chrono::seconds(1), true, [this](appframe::Timer&) { countdownStep(); });
}

void PrlPersonalPreferences::countdownStep()
{
    // Starting from 3, the ticks give 2 and 1 with a ping each, then 0, where the frame on show is
    // kept as the snapshot, then idleState, where the timer ends and the buttons return. So the
    // whole run takes four ticks.
    int const state = m_webcamState == 0 ? idleState : m_webcamState - 1;
    setWebcamState(state);
    if (state > 0 && state < idleState) {
        playSound({QStringLiteral("Ping")});
    } else if (state == 0) {
        playSound({QStringLiteral("Camera Shutter"), QStringLiteral("Glass")});
        webcamSnapshotButton->setText(localized(QStringLiteral("Clear Snapshot")));
        m_webcamImage = webcamImageView->image();
    } else {
        m_countdown->invalidate();
        m_countdown.reset();
        setSheetButtonsEnabled(true);
    }
}

// A digit lights up when its number is reached and stays lit: state 2 lights 3 and 2 and leaves 1
// grey, and state 0 lights all three and shows the camera picture unfaded. The idle look relies on
// idleState being above 3. Before the sheet exists only the number is kept.
void PrlPersonalPreferences::setWebcamState(int state)
{
    m_webcamState = state;
    if (!webcam3)
        return;
    setGrey(webcam3, state > 3);
    setGrey(webcam2, state > 2);
    setGrey(webcam1, state > 1);
    webcam0->setImage(state > 0 ? m_fadedWebcam0 : m_originalWebcam0);
}

void PrlPersonalPreferences::doWebcamOK(appframe::Sender)
{
    // The square copy has to be made before closeWebcamWindow, which clears the snapshot. Storing
    // through setDisplayImageFile also selects the own-picture mode.
    QImage const square = m_webcamImage.isNull() ? QImage() : squareImage(m_webcamImage);
    displayImage->setImage(square);
    closeWebcamWindow();
    // The file holds the square picture at the camera's resolution.
    PrlUserPtr const user = m_preferences.currentUser();
    QString const format = localized(QStringLiteral("%@'s Webcam %d.png"));
    QString const userID = user ? user->userID() : QString();
    if (QString const path = writePicture([&](int number) { return appframe::format(format, userID, number); }, square); !path.isEmpty())
        setDisplayImageFile(path);
}

void PrlPersonalPreferences::doWebcamCancel(appframe::Sender) { closeWebcamWindow(); }

void PrlPersonalPreferences::closeWebcamWindow()
{
    // A countdown still running must not take a picture for a closed sheet. Its state and the
    // buttons are put back so that the next opening starts afresh.
    if (m_countdown) {
        m_countdown->invalidate();
        m_countdown.reset();
        setWebcamState(idleState);
        setSheetButtonsEnabled(true);
    }
    webcamWindow->hide();
    PrlWebcamManagerInterface* const manager = webcamManager();
    // The capture is left running while the manager is broadcasting, since the camera is then
    // still in use outside this sheet.
    if (manager && !manager->isBroadcasting())
        manager->stopCapture();
    m_webcamImage = {};
}

// Selects the avatar mode first if needed, then only posts the request; the website itself is
// opened by whoever observes it.
void PrlPersonalPreferences::doAvatarWebsite(appframe::Sender)
{
    if (m_currentMode != Avatar)
        chooseDisplayImageMode(Avatar);
    center().post(kPrlDoAvatarWebsiteNotification);
}

// The value is stored before the post because this pane's own observer sets the box from the
// preferences. In the other order it would put the old state back.
void PrlPersonalPreferences::doEnableDisplayImagesInFriendList(appframe::Sender)
{
    bool const on = enableDisplayImagesInFriendListCheckbox->isChecked();
    m_preferences.setEnableFriendListDisplayImages(on);
    center().post(kFriendListDisplayImagesEnableChange, on);
}

void PrlPersonalPreferences::doEnableDisplayImagesInConversations(appframe::Sender)
{
    bool const on = enableDisplayImagesInConversationsCheckbox->isChecked();
    m_preferences.setEnableIMWindowDisplayImages(on);
    center().post(kIMWindowDisplayImagesEnableChange, on);
}
