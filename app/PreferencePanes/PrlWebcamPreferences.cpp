/*
 * Connects the webcam controls to the stored preferences and keeps the list of users who may watch
 * without being asked. loadView creates the controls, and initializeFromDefaults fills them and
 * then runs doPermissionMode once to set which of them are enabled. The handlers for camera, super
 * mode, permission, size and quality store first and then post kWebcamSettingsChangedNotification.
 * Edits of the allow list change m_allowList and go through storeAllowList, which saves the list
 * and redraws the rows. The camera menu is rebuilt whenever a webcam is attached or detached.
 */
#include "app/PreferencePanes/PrlWebcamPreferences.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/PrlSearchField/PrlUserSearchController.h"
#include "app/UI/PrlInputFormatters.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Values.h"

namespace {

appframe::NotificationCenter& center() { return appframe::NotificationCenter::defaultCenter(); }
// The notification carries no values, so the new setting has to be stored before this is called.
void postSettingsChanged() { center().post(kWebcamSettingsChangedNotification); }

// Radio cells of the layout in a group whose ids are the values; a click sends the action.
template <class Pane>
QButtonGroup* addMatrix(Pane* pane, QBoxLayout& layout, std::initializer_list<std::pair<int, char const*>> cells,
                        void (Pane::*action)(appframe::Sender))
{
    // The group and its buttons become children of the layout's widget, so the layout must already
    // be installed on one.
    auto* const group = new QButtonGroup(layout.parentWidget());
    for (auto const& [value, title] : cells) {
        auto* const cell = new QRadioButton(PrlPreferencesModule::localized(QString::fromUtf8(title)), layout.parentWidget());
        // The id is the value itself, so checkedId() can be stored directly; it is -1 while no
        // cell is checked.
        group->addButton(cell, value);
        layout.addWidget(cell);
    }
    // Only clicks emit idClicked, so selectCell can show a stored value without running the
    // action. Using the pane as context ends the connection when the pane is destroyed.
    QObject::connect(group, &QButtonGroup::idClicked, pane, [pane, group, action] { (pane->*action)(group); });
    return group;
}

// A value without a cell leaves the group as it is. For instance, 5 in a group with the ids 0 and
// 1 checks nothing.
void selectCell(QButtonGroup* matrix, int value)
{
    if (QAbstractButton* const cell = matrix->button(value))
        cell->setChecked(true);
}

int const maximumSearchLength = 120;

} // namespace

PrlWebcamPreferences::PrlWebcamPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("WebcamPreferences"), QStringLiteral("WebcamPreferences"))
{
}

PrlWebcamPreferences::~PrlWebcamPreferences()
{
    // The attach and detach observers capture this, so they must not outlive the pane.
    center().removeObserver(this);
    if (allowListTableView)
        appframe::registerForDraggedTypes(allowListTableView->viewport(), nullptr);
    // The field was given the search controller as a raw delegate pointer, which must be cleared
    // before the pane lets go of its shared reference.
    if (webcamUserSearchField)
        webcamUserSearchField->setDelegate(nullptr);
}

// The environment may hold no provider, and the provider may return null, so callers must check
// the result. It is asked anew each time and not cached.
PrlWebcamListInterface* PrlWebcamPreferences::webcamList() const
{
    return m_environment.webcamList ? m_environment.webcamList() : nullptr;
}

void PrlWebcamPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    // The enum values serve as button ids and as stored modes, so renumbering them would change
    // what saved preferences mean.
    permissionModeMatrix = addMatrix(this, *layout,
                                     {{Ask, "Ask me when somebody wants to view my webcam"},
                                      {AcceptAll, "Let everybody view my webcam"},
                                      {AllowList, "Let these users view my webcam without asking:"}},
                                     &PrlWebcamPreferences::doPermissionMode);
    allowListTableView = new QListWidget(&box);
    allowListTableView->setObjectName(QStringLiteral("AllowList"));
    allowListTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(allowListTableView);
    connect(allowListTableView, &QListWidget::itemSelectionChanged, this, &PrlWebcamPreferences::tableViewSelectionDidChange);
    appframe::registerForDraggedTypes(allowListTableView->viewport(), this);
    auto* const edit = new QHBoxLayout;
    webcamUserSearchField = new PrlSearchField(&box);
    webcamUserSearchField->setTarget(this);
    // The action is found by name in the actions table of the class, so this string and the
    // table's key must stay the same.
    webcamUserSearchField->setAction("doAllowListAdd:");
    minusButton = new appframe::Button(QStringLiteral("−"), &box);
    connect(minusButton, &QPushButton::clicked, this, [this] { doAllowListRemove(minusButton); });
    edit->addWidget(webcamUserSearchField);
    edit->addWidget(minusButton);
    layout->addLayout(edit);
    allowListOnlyCheckbox = addCheckBox(*layout, "Decline everybody else", &PrlWebcamPreferences::doAllowListOnly);

    superModeMatrix = addMatrix(this, *layout, {{0, "Super mode off"}, {1, "Super mode on"}}, &PrlWebcamPreferences::doSuperMode);
    superIgnoreOthersCheckbox = addCheckBox(*layout, "In super mode, ignore others", &PrlWebcamPreferences::doSuperIgnoreOthers);
    imageSizeMatrix = addMatrix(this, *layout, {{0, "Small (160 × 120)"}, {1, "Large (320 × 240)"}}, &PrlWebcamPreferences::doImageSize);
    imageQualitySlider = new QSlider(Qt::Horizontal, &box);
    imageQualitySlider->setRange(0, 100);
    layout->addWidget(imageQualitySlider);
    imageQualitySlider->setTracking(false);  // stored once the knob is let go
    // valueChanged also fires when code moves the slider, which is why initializeFromDefaults
    // blocks its signals before setting the stored quality.
    connect(imageQualitySlider, &QSlider::valueChanged, this, [this] { doImageQuality(imageQualitySlider); });
    auto* const camera = new QHBoxLayout;
    cameraSourceMenu = new appframe::PopUpButton(&box);
    // activated comes only from a choice by the user, so onWebcamPluginChange can clear and refill
    // the menu without running doCameraSource.
    connect(cameraSourceMenu, &QComboBox::activated, this, [this] { doCameraSource(cameraSourceMenu); });
    cameraSettingsButton = new appframe::Button(localized(QStringLiteral("Camera Settings…")), &box);
    connect(cameraSettingsButton, &QPushButton::clicked, this, [this] { doCameraSettings(cameraSettingsButton); });
    camera->addWidget(cameraSourceMenu);
    camera->addWidget(cameraSettingsButton);
    layout->addLayout(camera);
}

void PrlWebcamPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    onWebcamPluginChange();
    // Attaching and detaching share one handler, because the menu is rebuilt from the current
    // cameras either way.
    for (QString const& name : {kWebcamAttachedNotification, kWebcamDetatchedNotification})
        center().addObserver(this, name, {}, [this](appframe::Notification const&) { onWebcamPluginChange(); });
    m_allowList = m_preferences.webcamAllowList();
    // The controller is held by the pane because the field's delegate below is only a raw pointer
    // to it.
    m_userSearchController = std::make_shared<PrlUserSearchController>(m_preferences, m_environment.users());
    m_userSearchController->setOnlyShowsOrvane(true);
    webcamUserSearchField->setDataSource(m_userSearchController);
    webcamUserSearchField->setDelegate(m_userSearchController.get());
    // The field is the validator's parent and therefore deletes it.
    webcamUserSearchField->setValidator(
        new appframe::FormatterValidator(std::make_shared<PrlMaxLengthFormatter>(maximumSearchLength), webcamUserSearchField));
    selectCell(superModeMatrix, m_preferences.webcamSuperMode());
    superIgnoreOthersCheckbox->setChecked(m_preferences.webcamSuperIgnoreOthers());
    // An unknown stored mode is treated as asking.
    int const mode = m_preferences.webcamPermissionMode();
    // A stored 7, for example, has no button, so Ask is selected; doPermissionMode below then
    // stores that choice.
    selectCell(permissionModeMatrix, permissionModeMatrix->button(mode) ? mode : Ask);
    reloadAllowList();
    // selectCell does not emit idClicked, so the handler is called directly to enable or disable
    // the allow list controls. This also writes the mode back and posts the settings notification.
    // It comes after the rows are loaded.
    doPermissionMode(this);
    // Any stored size other than 0 is shown as large.
    selectCell(imageSizeMatrix, m_preferences.webcamBroadcastSize() == 0 ? 0 : 1);
    QSignalBlocker const quiet(imageQualitySlider);
    imageQualitySlider->setValue(m_preferences.webcamImageQuality());
}

// Rebuilds the camera menu and settles which camera is selected. With B stored, the cameras A and
// B select index 1; A alone selects A and stores it; no camera shows a disabled None entry and
// leaves B stored, so B is selected again if it is there at the next rebuild.
void PrlWebcamPreferences::onWebcamPluginChange()
{
    cameraSourceMenu->clear();
    QString const stored = m_preferences.webcamCameraSource();
    PrlWebcamListInterface* const list = webcamList();
    QStringList const names = list ? list->availableWebcams() : QStringList();
    // Items are added in the order of availableWebcams, so a menu index is also an index into
    // names.
    for (QString const& name : names)
        cameraSourceMenu->addItem(name);
    bool const any = !names.isEmpty();
    cameraSettingsButton->setEnabled(any);
    cameraSourceMenu->setEnabled(any);
    if (names.contains(stored)) {
        cameraSourceMenu->setCurrentIndex(int(names.indexOf(stored)));
    } else if (any) {
        cameraSourceMenu->setCurrentIndex(0);
        m_preferences.setWebcamCameraSource(names.first());
    } else {
        cameraSourceMenu->addItem(localized(QStringLiteral("None")));
    }
}

// Stores the camera's name and, if there is one, the search information at the same index. This
// relies on deviceSearchInfoList having the same order as the names in the menu.
void PrlWebcamPreferences::doCameraSource(appframe::Sender)
{
    m_preferences.setWebcamCameraSource(cameraSourceMenu->currentText());
    int const index = cameraSourceMenu->currentIndex();
    PrlWebcamListInterface* const list = webcamList();
    QList<QVariantMap> const searchInfo = list ? list->deviceSearchInfoList() : QList<QVariantMap>();
    // The information list is fetched now, not when the menu was filled, so it may be shorter or
    // missing; in that case only the name is stored.
    if (index >= 0 && index < searchInfo.size())
        m_preferences.setWebcamDeviceSearchInfo(searchInfo.at(index));
    postSettingsChanged();
}

void PrlWebcamPreferences::doCameraSettings(appframe::Sender)
{
    // Stored settings are the engine's own bytes; they are only kept and handed back.
    PrlWebcamManagerInterface* const manager = m_environment.webcamManager ? m_environment.webcamManager() : nullptr;
    if (manager) {
        PrlWebcamManagerInterface::CaptureSettings const stored{m_preferences.webcamSequenceGrabberSettings().toByteArray(),
                                                               m_preferences.webcamChannelSettings().toByteArray()};
        // The dialog gets the stored settings as its starting point and may return nothing, in
        // which case both stored values stay as they are.
        if (auto const chosen = manager->runCaptureSettingsDialog(stored, window() ? window()->window() : nullptr)) {
            // The two blocks of bytes are handled separately, and an empty one does not overwrite
            // its stored counterpart.
            if (!chosen->sequenceGrabber.isEmpty())
                m_preferences.setWebcamSequenceGrabberSettings(chosen->sequenceGrabber);
            if (!chosen->channel.isEmpty())
                m_preferences.setWebcamChannelSettings(chosen->channel);
        }
    }
    postSettingsChanged();
}

void PrlWebcamPreferences::doSuperMode(appframe::Sender)
{
    m_preferences.setWebcamSuperMode(superModeMatrix->checkedId());
    postSettingsChanged();
}

void PrlWebcamPreferences::doSuperIgnoreOthers(appframe::Sender)
{
    m_preferences.setWebcamSuperIgnoreOthers(superIgnoreOthersCheckbox->isChecked());
    postSettingsChanged();
}

// Stores the chosen mode and adjusts everything that depends on it. It runs on a click and once
// from initializeFromDefaults, so it must work from the matrix alone and not from its sender.
void PrlWebcamPreferences::doPermissionMode(appframe::Sender)
{
    int const mode = permissionModeMatrix->checkedId();
    bool const allowList = mode == AllowList;
    m_preferences.setWebcamPermissionMode(mode);
    // The box shows the stored choice only in allow list mode and is unchecked in the other modes.
    allowListOnlyCheckbox->setChecked(allowList && m_preferences.webcamAllowListOnly());
    // Disabling the list also stops drops, because draggingEntered accepts them only while the
    // list is enabled.
    for (QWidget* control : std::initializer_list<QWidget*>{webcamUserSearchField, allowListOnlyCheckbox, allowListTableView})
        control->setEnabled(allowList);
    allowListTableView->setFocusPolicy(allowList ? Qt::StrongFocus : Qt::NoFocus);
    tableViewSelectionDidChange();
    postSettingsChanged();
}

void PrlWebcamPreferences::doAllowListOnly(appframe::Sender) { m_preferences.setWebcamAllowListOnly(allowListOnlyCheckbox->isChecked()); }

// The minus button depends on both the mode and the selection, so this also runs after a mode
// change and after the rows are rebuilt.
void PrlWebcamPreferences::tableViewSelectionDidChange()
{
    minusButton->setEnabled(permissionModeMatrix->checkedId() == AllowList && !allowListTableView->selectedItems().isEmpty());
}

// Compares with isEqual and not by pointer, so another object for the same user counts as listed.
// The user must not be null; null entries in the list are passed over.
bool PrlWebcamPreferences::isListed(PrlUserPtr const& user) const
{
    return std::any_of(m_allowList.begin(), m_allowList.end(), [&](PrlUserPtr const& other) { return other && other->isEqual(*user); });
}

void PrlWebcamPreferences::doAllowListAdd(appframe::Sender)
{
    QVariant const item = webcamUserSearchField->selectedItem();
    // The selected item is either a user or a map with an identity. A variant of another type
    // converts to a null pointer here, which leads to the lookup below.
    PrlUserPtr user = item.value<PrlUserPtr>();
    if (!user)  // a typed entry
        user = m_environment.users().userWithIdentity(item.toMap().value(QStringLiteral("identity")).value<PrlIdentityPtr>());
    if (!user)
        return;
    // A duplicate is refused with a message and the list stays unchanged. The text is kept for
    // lastAddError before the sheet opens.
    if (isListed(user)) {
        m_lastAddError = appframe::format(localized(QStringLiteral("You already have %@ in your allow list.")), user->userID());
        beginAlertSheet(QStringLiteral("Add Error"), m_lastAddError, {QStringLiteral("OK")});
        return;
    }
    m_allowList << user;
    storeAllowList();
    webcamUserSearchField->setFocus();
}

void PrlWebcamPreferences::doAllowListRemove(appframe::Sender)
{
    // Going from the last row keeps the remaining row numbers right. With rows 1 and 3 of A, B, C,
    // D selected, D goes first and then B; in the other order, row 3 would no longer exist after B
    // was removed.
    for (int row : selectedRowsFromLast(*allowListTableView))
        if (row < m_allowList.size())
            m_allowList.removeAt(row);
    storeAllowList();
}

// Adding, removing and dropping all end here, so the saved list and the rows on screen change
// together.
void PrlWebcamPreferences::storeAllowList()
{
    m_preferences.setWebcamAllowList(m_allowList);
    reloadAllowList();
}

// Row numbers are used as indexes into m_allowList, so there is exactly one item per entry, in the
// same order. The entries must not be null.
void PrlWebcamPreferences::reloadAllowList()
{
    allowListTableView->clear();
    for (PrlUserPtr const& user : std::as_const(m_allowList))
        allowListTableView->addItem(user->userID());
    // Clearing the rows loses the selection, so the minus button is brought up to date here.
    tableViewSelectionDidChange();
}

appframe::DragOperation PrlWebcamPreferences::draggingEntered(appframe::Pasteboard const& pasteboard, QPoint)
{
    bool const takes = allowListTableView->isEnabled() && !draggedFriendIdentities(pasteboard).isEmpty();
    return takes ? appframe::DragOperation::Copy : appframe::DragOperation::None;
}

bool PrlWebcamPreferences::performDragOperation(appframe::Pasteboard const& pasteboard, QPoint point)
{
    // A drop that hits no row gives an invalid index and is passed on as -1, which appends.
    QModelIndex const at = allowListTableView->indexAt(point);
    acceptDrop(draggedFriendIdentities(pasteboard), at.isValid() ? at.row() : -1);
    return true;
}

// Inserts at the drop position and moves on after each insertion, so the dropped order is kept.
// isListed also sees users inserted earlier in the same drop: X, A, X, Y dropped at row 1 of A, B
// give A, X, Y, B.
void PrlWebcamPreferences::acceptDrop(QStringList const& identities, int row)
{
    int at = row < 0 || row > m_allowList.size() ? int(m_allowList.size()) : row;
    for (QString const& text : identities) {
        // Identity strings that do not parse are skipped; friends are welcome here.
        PrlUserPtr const user = m_environment.users().userWithIdentity(PrlIdentity::initWithString(text));
        if (user && !isListed(user))
            m_allowList.insert(at++, user);
    }
    storeAllowList();
}

void PrlWebcamPreferences::doImageSize(appframe::Sender)
{
    // The ids are 0 for small and 1 for large, so a stored size other than these is replaced only
    // once a cell is clicked.
    m_preferences.setWebcamBroadcastSize(imageSizeMatrix->checkedId());
    postSettingsChanged();
}

// Receives a value from 0 to 100, the slider's range. With tracking off, a drag ends in one store
// and one notification instead of a stream of them.
void PrlWebcamPreferences::doImageQuality(appframe::Sender)
{
    m_preferences.setWebcamImageQuality(imageQualitySlider->value());
    postSettingsChanged();
}
