/*
 * Connects the preference panes to the running program and gives them a shared base class. The
 * program() functions build static adapters that forward to the application's singletons, and the
 * environment's function bundles them with closures over the other services, so panes reach those
 * services through the environment they are constructed with. Building that environment also
 * registers the observers that carry a newly chosen display image or mode to the service and the
 * arbitrator. The base class builds its box on first request and offers sheets, drag parsing and
 * number fields, while the font responder passes font panel changes to callbacks.
 */
#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"

#include <QPixmap>
#include <QPointer>

#include <algorithm>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/ContentFeeds/PrlSystemCaches.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"
#include "app/FriendList/PrlFriendListOutline.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlPersonalPreferences.h"
#include "app/MediaCalls/Settings/PrlCallForwardingController.h"
#include "app/MediaCalls/Settings/PrlVoicemailConfigController.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/PreferencePanes/PrlCallingServices.h"
#include "mediakit/OrvMediaController.h"
#include "app/PreferencePanes/PrlWebcamServices.h"
#include "app/Services/PrlURLController.h"
#include "app/Services/PrlWebPages.h"
#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/media/SoundPlayer.h"

#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace {

// Null when the service has no arbitrator or one of another class, so callers test the result
// before using it.
PrlCachingDisplayImageArbitrator* personalArbitrator()
{
    return dynamic_cast<PrlCachingDisplayImageArbitrator*>(PrlService::sharedService().displayImageArbitrator());
}

} // namespace

PrlAudioDevicesInterface& PrlAudioDevicesInterface::program()
{
    struct Devices final : PrlAudioDevicesInterface {
        // Looked up again on each call rather than stored, so building the adapter does not itself
        // create the controller.
        static PrlAudioDevicesController& controller() { return PrlAudioDevicesController::sharedController(); }
        OrvMediaDevices inputDevices() const override { return controller().inputDevices(); }
        OrvMediaDevices outputDevices() const override { return controller().outputDevices(); }
        OrvMediaDevicePtr currentAudioInputDevice() const override { return controller().currentAudioInputDevice(); }
        OrvMediaDevicePtr currentAudioOutputDevice() const override { return controller().currentAudioOutputDevice(); }
        void synchronize() override { controller().synchronize(); }
    };
    static Devices shared;
    return shared;
}

PrlMediaControllerInterface& PrlMediaControllerInterface::program()
{
    struct Media final : PrlMediaControllerInterface {
        std::optional<OrvMediaAccount> userAccount() const override
        {
            // Without a primary user the answer is no account, and the media controller is not
            // asked at all.
            if (!PrlAppUser::currentAppUser().primaryUser())
                return std::nullopt;
            return OrvMediaController::sharedController().userAccount();
        }
        void setCallerIdNumber(std::optional<QString> const& number) override
        {
            // An absent number reaches the controller as an empty string, so it cannot tell "no
            // number" from an empty one.
            OrvMediaController::sharedController().setCallerIdNumber(number.value_or(QString()));
        }
        void callWithTargetIdentity(PrlIdentityPtr const& identity) override
        {
            PrlMediaConversationController::sharedController().callWithTargetIdentity(identity, true, true);
        }
    };
    static Media shared;
    return shared;
}

PrlWebcamManagerInterface& PrlWebcamManagerInterface::program()
{
    // Hands the engine's frames on to the pane that started the capture, while that lives (a
    // broadcast keeps the capture going after the pane is done with it).
    struct Forward final : WebcamBroadcastViewDelegate {
        PrlWebcamBroadcastViewDelegate* pane = nullptr;
        // Watches the same object as pane. A QPointer turns null when its QObject is destroyed,
        // which the raw pointer beside it cannot show.
        QPointer<QObject> alive;
        void broadcasterVideoFrame(PrlWebcamManager&, QImage const& frame) override
        {
            // The order matters: alive has to be tested before pane is dereferenced, since pane
            // may still hold the address of a deleted object. Frames for a pane whose view is not
            // visible are dropped.
            if (pane && alive && pane->isViewVisibleForStream())
                pane->broadcasterVideoFrame(frame);
        }
    };
    struct Engine final : PrlWebcamManagerInterface {
        Forward forward;
        static PrlWebcamManager& engine() { return PrlWebcamManager::sharedManager(); }
        bool isCameraAvailable() const override { return engine().isCameraAvailable(); }
        bool startCaptureWithDelegate(PrlWebcamBroadcastViewDelegate* delegate, PrlUserPtr const& user) override
        {
            forward.pane = delegate;
            // A cross-cast from the delegate interface to the QObject side of the same object. A
            // delegate that is not a QObject gives null here, and the test in Forward then drops
            // its frames, so delegates must derive from both, as the Display Image pane does.
            forward.alive = dynamic_cast<QObject*>(delegate);
            // The engine is given the static forwarder instead of the pane, so the pointer it
            // holds outlives any pane. The pane is recorded first, so that a frame arriving during
            // the start already finds it.
            engine().startCaptureWithDelegate(&forward, user);
            // Reports whether the engine is capturing after the request, which is how a caller
            // learns of a failed start.
            return engine().isCapturing();
        }
        void stopCapture() override
        {
            // Cleared before the engine is told to stop, so frames that still arrive, during the
            // stop or from a capture that a broadcast keeps running, no longer reach the pane.
            forward.pane = nullptr;
            engine().stopCapture();
        }
        bool isBroadcasting() const override { return engine().isBroadcasting(); }
        std::optional<CaptureSettings> runCaptureSettingsDialog(CaptureSettings const& stored, QWidget* parent) override
        {
            return PrlCaptureSettingsDialog::run(stored, parent);
        }
    };
    static Engine shared;
    return shared;
}

PrlWebcamListInterface& PrlWebcamListInterface::program()
{
    struct CameraList final : PrlWebcamListInterface {
        QStringList availableWebcams() const override { return PrlWebcamListManager::sharedWebcamListManager().availableWebcams(); }
        QList<QVariantMap> deviceSearchInfoList() const override
        {
            return PrlWebcamListManager::sharedWebcamListManager().deviceSearchInfoList();
        }
    };
    static CameraList list;
    return list;
}

PrlPreferencesEnvironment& PrlPreferencesEnvironment::program()
{
    // Held through a static pointer and not deleted here, so the three sound closures below can
    // use it without capturing it.
    static auto* const player = new platform::media::SoundPlayer;
    // The members are filled by position, so the order of these entries must match their
    // declaration. Several closures have the same signature, such as the two that return a QImage,
    // and swapping them would still compile. The closures look their services up when called; the
    // preferences and the current user are bound once, on the first call.
    static PrlPreferencesEnvironment environment{
        PrlPreferences::sharedPreferences(),
        PrlAppUser::currentAppUser(),
        [] { return PrlNetworkStatusHelper::sharedHelper().isConnected(); },
        [](bool automatically) { PrlService::sharedService().setLoginToMobileAutomatically(automatically); },
        [] {
            auto const* const ads = dynamic_cast<PrlAdsCache const*>(OrvContentController::sharedController().cache(QStringLiteral("ads")));
            // A missing ads cache, or one of another class, counts as code 0.
            return ads ? ads->bulletinDisableCode() : 0;
        },
        [] {
            return dynamic_cast<PrlCountriesCache const*>(OrvContentController::sharedController().cache(QStringLiteral("countries")));
        },
        [](QString const& file) { return player->playFile(file); },
        [] { player->stop(); },
        [] { return player->isPlaying(); },
        QCoreApplication::applicationFilePath(),
        [] () -> PrlStyleController& { return PrlStyleController::sharedController(); },
        [] () -> PrlUserController& { return PrlUserController::sharedController(); },
        [](PrlUserPtr const& user) { PrlService::sharedService().ignoreListAdd(user); },
        [](PrlUserPtr const& user) { PrlService::sharedService().ignoreListRemove(user); },
        [](bool block) { PrlService::sharedService().setBlockNonFriends(block); },
        [] {
            auto const* const arbitrator = personalArbitrator();
            // Either a missing arbitrator or a missing picture ends in a null QImage, so the pane
            // has one case to handle.
            PrlDisplayImagePtr const own = arbitrator ? arbitrator->personalDisplayImage() : nullptr;
            return own ? own->image() : QImage();
        },
        [] {
            auto const* const arbitrator = personalArbitrator();
            return arbitrator ? arbitrator->personalDisplayImageAvatar()->image() : QImage();
        },
        [] { return PrlURLController::sharedController().picturesFolder(); },
        [] { return &PrlWebcamManagerInterface::program(); },
        [] { return &PrlWebcamListInterface::program(); },
        [] { return &PrlAudioDevicesInterface::program(); },
        [] { return &PrlMediaControllerInterface::program(); },
        [] { return PrlVoicemailConfigController::sharedController().emailAddresses(); },
        [](QString const& address) { PrlVoicemailConfigController::sharedController().setSelectedEmailAddress(address); },
        [] { return PrlCallForwardingController::sharedController().forwardIncomingCalls(); },
        [] {
            QString const number = PrlCallForwardingController::sharedController().callForwardingNumber();
            // The controller's marker for "no number" becomes an empty string here, so panes need
            // not know the marker.
            return number == PrlCallForwardingController::noNumber ? QString() : number;
        },
        [](bool on, QString const& number) { PrlCallForwardingController::sharedController().saveSettingsToServer(on, number); },
        [](QUrl const& url) {
            // Without main controller services the link is silently dropped.
            if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
                main->launchOrvaneURLWithLogin(url);
        },
    };
    // A static initialiser runs once, so repeated calls of program() do not register the observers
    // again, which would send each change to the service more than once. It comes after the
    // environment because the environment's address is the observer key.
    static bool const observing = [] {
        // The arbitrator shows what the Display Image pane chose, and the server keeps it for the
        // next sign-in.
        auto& center = appframe::NotificationCenter::defaultCenter();
        center.addObserver(&environment, kFriendIconModeChangedNotification, {}, [](appframe::Notification const& n) {
            // A notification without "displayMode" reads as 0, which is the pane's NoImage mode.
            int const mode = n.userInfo.value(QStringLiteral("displayMode")).toInt();
            // The service is told the mode even when no user or arbitrator is present; only the
            // arbitrator's update below needs both.
            PrlService::sharedService().sendAvatarPrefs(mode);
            PrlUserPtr const own = PrlAppUser::currentAppUser().primaryUser();
            if (auto* const arbitrator = personalArbitrator(); arbitrator && own) {
                PrlDisplayImagePtr const picture = arbitrator->personalDisplayImage();
                // With no own picture the checksum passed along is empty.
                arbitrator->setPersonalDisplayImageMode(mode, own->identity(), picture ? picture->checksum() : QByteArray());
            }
        });
        center.addObserver(&environment, kFriendIconDataChangedNotification, {}, [](appframe::Notification const& n) {
            if (auto* const arbitrator = personalArbitrator())
                arbitrator->setPersonalDisplayImage(n.object.value<QImage>());
        });
        return true;
    }();
    (void)observing;
    return environment;
}

PrlPreferencesModule::PrlPreferencesModule(PrlPreferencesEnvironment& environment, QString nibName, QString imageName)
    : m_environment(environment), m_preferences(environment.preferences), m_nibName(std::move(nibName)), m_imageName(std::move(imageName))
{
}

PrlPreferencesModule::~PrlPreferencesModule()
{
    delete m_chooser;
    // view() creates the box without a parent, so the module deletes it. For a pane that was not
    // shown there is nothing to delete.
    delete m_view;
}

QString PrlPreferencesModule::localized(QString const& key) { return appframe::Bundle::main().localizedString(key); }

// Reads the whole number at the start of a text and ignores what follows: " 42px" gives 42 and "-7
// days" gives -7. A text without leading digits, such as "abc" or a lone "-", gives 0, so the
// result does not tell a typed zero from no number.
qint64 PrlPreferencesModule::leadingInteger(QString const& text)
{
    QString const trimmed = text.trimmed();
    // The index of the first possible digit: 1 after a sign, otherwise 0.
    qsizetype const digits = trimmed.startsWith(u'-') || trimmed.startsWith(u'+') ? 1 : 0;
    qsizetype end = digits;
    // isDigit() also accepts the digits of other scripts; the limit of 128 keeps only 0 to 9.
    while (end < trimmed.size() && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128)
        ++end;
    if (end == digits)
        return 0;
    bool ok = false;
    // Any 18-digit number fits a qint64, so the conversion cannot overflow. Longer input is cut,
    // not refused: "12345678901234567890" becomes 123456789012345678.
    qint64 const number = trimmed.left(std::min<qsizetype>(end, digits + 18)).toLongLong(&ok);  // at most 18 digits
    return ok ? number : 0;
}

QIcon PrlPreferencesModule::imageForPreferenceNamed(QString const&) const
{
    return QIcon(QPixmap::fromImage(appframe::imageNamed(m_imageName)));
}

// Builds the box on the first call and returns the same one afterwards. m_view is set before
// loadView(), and initializeFromDefaults() runs last because it works on the box and the controls
// that loadView() put there.
QGroupBox* PrlPreferencesModule::view()
{
    if (!m_view) {
        m_view = new QGroupBox;
        m_view->setObjectName(m_nibName);
        loadView(*m_view);
        initializeFromDefaults();
    }
    return m_view;
}

void PrlPreferencesModule::openChooser(QStringList const& types, QString const& folder,
                                       std::function<void(int, QStringList const&)> end)
{
    QWidget* const sheetWindow = m_window ? m_window->window() : nullptr;
    m_chooser = new appframe::OpenPanel(sheetWindow);
    m_chooser->setLabelText(QFileDialog::Accept, localized(QStringLiteral("Select")));
    m_chooser->setAllowsMultipleSelection(false);
    m_chooser->setAllowedFileTypes(types);
    // An empty folder leaves the panel's own starting directory in place.
    if (!folder.isEmpty())
        m_chooser->setDirectory(folder);
    m_chooser->beginSheetForWindow(sheetWindow, [end = std::move(end)](appframe::SavePanel& panel, int code) {
        // Deletion is deferred because the panel is still running this callback, and its file
        // names are read on the next line. The end function gets the code unfiltered, so it has to
        // tell a choice from a cancel itself, and it must not be empty.
        panel.deleteLater();
        end(code, static_cast<appframe::OpenPanel&>(panel).filenames());
    });
}

QStringList PrlPreferencesModule::draggedFriendIdentities(appframe::Pasteboard const& pasteboard)
{
    QStringList const types = pasteboard.types();
    // Either friend list type admits the drag, but the identities come from the buddies data
    // alone.
    if (!types.contains(PrlFriendListGroupPboardType) && !types.contains(PrlFriendListBuddiesPboardType))
        return {};
    QStringList identities;
    // A missing "UserIdentities" key gives an empty list, and entries that are not strings are
    // skipped instead of being converted.
    for (QVariant const& each : pasteboard.propertyList(PrlFriendListBuddiesPboardType).toMap().value(QStringLiteral("UserIdentities")).toList())
        if (each.typeId() == QMetaType::QString)
            identities << each.toString();
    return identities;
}

// The message and the button titles are keys that are translated here, while the informative text
// is shown as given, so callers pass it already translated. The end function may be empty.
void PrlPreferencesModule::beginAlertSheet(QString const& message, QString const& text, QStringList const& buttons,
                                           std::function<void(int)> end, QWidget* sheetWindow)
{
    auto* const alert = new appframe::Alert;
    alert->setMessageText(localized(message));
    alert->setInformativeText(text);
    for (QString const& button : buttons)
        alert->addButtonWithTitle(localized(button));
    // A window passed by the caller wins; otherwise the sheet goes on the pane's own window, if it
    // has one.
    if (!sheetWindow && m_window)
        sheetWindow = m_window->window();
    alert->beginSheetModalForWindow(sheetWindow, [end = std::move(end)](appframe::Alert&, int code) {
        if (end)
            end(code);
    });
}

QList<int> PrlPreferencesModule::selectedRowsFromLast(QListWidget const& list)
{
    QList<int> rows;
    for (QListWidgetItem* item : list.selectedItems())
        rows << list.row(item);
    // Descending order lets a caller remove rows one after another: with 6, 4, 1, taking out row 6
    // leaves 4 and 1 pointing at the same items, whereas starting with 1 would shift the others.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    return rows;
}

// Lays out a text field with a spin box narrowed to its arrows. The row is returned without a
// parent, so the caller has to add it to a layout. Both the stepper's maximum and the field's font
// must be set beforehand, because the widths are computed once.
QHBoxLayout* PrlPreferencesModule::numberRow(QLineEdit& field, QSpinBox& stepper)
{
    // Room for the largest value plus two characters: a maximum of 120 has three digits, so the
    // field is measured with "00000".
    QString const widest(QString::number(stepper.maximum()).size() + 2, u'0');
    field.setFixedWidth(field.fontMetrics().horizontalAdvance(widest) + 12);
    QStyleOptionSpinBox arrows;
    arrows.initFrom(&stepper);
    arrows.rect = QRect(QPoint(), stepper.sizeHint());
    arrows.frame = true;
    // The style is asked how wide the up arrow would be in a spin box of the preferred size, so
    // the width follows the platform's look.
    stepper.setFixedWidth(stepper.style()->subControlRect(QStyle::CC_SpinBox, &arrows, QStyle::SC_SpinBoxUp, &stepper).width() + 4);
    auto* const row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(&field);
    row->addWidget(&stepper);
    row->addStretch();
    return row;
}

// Needs m_view to exist, which view() ensures. Clearing the title and the frame leaves a plain
// container.
void PrlPreferencesModule::initializeFromDefaults()
{
    m_view->setTitle(QString());
    m_view->setFlat(true);
}

PrlFontPanelResponder::PrlFontPanelResponder(Delegate delegate, QObject* parent) : QObject(parent), m_delegate(std::move(delegate)) {}

void PrlFontPanelResponder::changeFont(appframe::Sender sender)
{
    auto* const manager = qobject_cast<appframe::FontManager*>(sender);
    // A sender that is not a font manager is ignored. The manager applies the panel's change to
    // its selected font, and the delegate receives the finished font.
    if (manager && m_delegate.action)
        m_delegate.action(manager->convertFont(manager->selectedFont()));
}

void PrlFontPanelResponder::changeAttributes(std::function<QVariantMap(QVariantMap const&)> const& convert)
{
    // Both callbacks are needed, since the current attributes are read through one, converted, and
    // written back through the other.
    if (m_delegate.attributesAction && m_delegate.changeAttributesAction)
        m_delegate.changeAttributesAction(convert(m_delegate.attributesAction()));
}

unsigned PrlFontPanelResponder::validModesForFontPanel() const
{
    // Without a callback every bit is set, so no panel mode is ruled out.
    return m_delegate.validateAction ? m_delegate.validateAction() : 0xFFFFFFFFu;
}
