/*
 * Ties a page of check boxes, fields and a user list to the stored preferences. loadView builds
 * and connects the widgets, and initializeFromDefaults then fills them from m_preferences, so the
 * widgets must exist by then. The action handlers ignore their sender, read the widget member and
 * store its value; those that announce a change post it after storing. m_ignoreList is the pane's
 * working copy of the ignored users, in the same order as the rows on screen. Additions and
 * removals are passed to m_environment, and kIgnoreListChangedNotification makes the pane read the
 * list again.
 */
#include "app/PreferencePanes/PrlPrivacyPreferences.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/FriendList/PrlFriendListOutline.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Values.h"

// Posted after the preference is stored, carrying 1 for on and 0 for off.
QString const kGamesAutoStatusChanged APPFRAME_CONSTANT = QStringLiteral("PrlP_GamesAutoStatusChanged");
// Posted with the text the message field shows at that moment, which is empty once the webcam
// option has been switched off.
QString const kWebcamCustomMessageChanged APPFRAME_CONSTANT = QStringLiteral("PrlP_WebcamCustomMessageChanged");

namespace {

appframe::NotificationCenter& center() { return appframe::NotificationCenter::defaultCenter(); }
// A box that is still null because loadView has not run counts as off.
bool isOn(QCheckBox const* box) { return box && box->isChecked(); }
// The same number is the radio button's id in ignoreModeMatrix and the value given to
// setIgnoreMode, so changing it would change the meaning of stored preferences.
int const listOnlyMode = 1;

} // namespace

PrlPrivacyPreferences::PrlPrivacyPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("PrivacyPreferences"), QStringLiteral("PrivacyPreferences"))
{
}

PrlPrivacyPreferences::~PrlPrivacyPreferences()
{
    // The observer added in initializeFromDefaults captures this, so it must be gone before the
    // pane is.
    center().removeObserver(this);
    // The pointer is null if loadView never ran. Otherwise the viewport has to forget this pane as
    // its drop target, because the list is a child of the box and not of the pane.
    if (ignoreListTableView)
        appframe::registerForDraggedTypes(ignoreListTableView->viewport(), nullptr);
}

// Builds and connects the controls without reading a preference. The widgets created here are
// children of the box, which owns them; the members are plain pointers to them.
void PrlPrivacyPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    invisibleConnectCheckbox = addCheckBox(*layout, "Sign in as invisible", &PrlPrivacyPreferences::doInvisibleConnect);
    websitesShowStatusCheckbox = addCheckBox(*layout, "Let web sites show when I am online", &PrlPrivacyPreferences::doWebsitesShowStatus);
    propertySignIn = addCheckBox(*layout, "Sign in to service pages without asking", &PrlPrivacyPreferences::doPropertySignIn);
    showIdleCheckbox = addCheckBox(*layout, "Show me as idle after this many minutes:", &PrlPrivacyPreferences::doShowIdle);
    idleTimeTextField = new appframe::TextField(&box);
    idleTimeStepper = new QSpinBox(&box);
    // QSpinBox forces values into this range, so the stepper can differ from the stored number:
    // 1500 minutes appears as 999, and 0 appears as 1.
    idleTimeStepper->setRange(1, 999);
    layout->addLayout(numberRow(*idleTimeTextField, *idleTimeStepper));
    // editingFinished comes on Return or loss of focus, not for each key and not from setText, so
    // doStepIdleTime can rewrite the field without setting off doIdleTime.
    connect(idleTimeTextField, &QLineEdit::editingFinished, this, [this] { doIdleTime(idleTimeTextField); });
    // valueChanged also fires when code sets the value, which is why the methods that update the
    // stepper block its signals first.
    connect(idleTimeStepper, &QSpinBox::valueChanged, this, [this] { doStepIdleTime(idleTimeStepper); });
    noIdleTimeCheckbox = addCheckBox(*layout, "Do not tell how long I have been idle", &PrlPrivacyPreferences::doNoIdleTime);
    autoLoginChatProfileCheckbox = addCheckBox(*layout, "Activate my chat profile automatically", &PrlPrivacyPreferences::doAutoActivateChatProfile);
    gamesAutoStatusCheckbox = addCheckBox(*layout, "Set my game status automatically", &PrlPrivacyPreferences::doGamesAutoStatus);
    webcamCustomStatusCheckbox = addCheckBox(*layout, "While my webcam is on, show this status:", &PrlPrivacyPreferences::doWebcamCustomStatus);
    webcamCustomMessageTextField = new appframe::TextField(&box);
    // Lifts QLineEdit's default limit of 32767 characters, which would cut a longer message.
    webcamCustomMessageTextField->setMaxLength(std::numeric_limits<int>::max());
    layout->addWidget(webcamCustomMessageTextField);
    connect(webcamCustomMessageTextField, &QLineEdit::editingFinished, this, [this] { doWebcamCustomMessage(webcamCustomMessageTextField); });

    ignoreModeMatrix = new QButtonGroup(&box);
    for (auto const& [mode, title] : {std::pair{0, "Ignore everybody who is not a friend"}, {listOnlyMode, "Ignore only these users:"}}) {
        auto* const cell = new QRadioButton(localized(QString::fromUtf8(title)), &box);
        ignoreModeMatrix->addButton(cell, mode);
        layout->addWidget(cell);
    }
    // idClicked comes from clicks and not from setChecked, so selecting the stored mode in
    // initializeFromDefaults does not run doIgnoreMode.
    connect(ignoreModeMatrix, &QButtonGroup::idClicked, this, [this] { doIgnoreMode(ignoreModeMatrix); });
    ignoreListTableView = new QListWidget(&box);
    ignoreListTableView->setObjectName(QStringLiteral("Identities"));
    ignoreListTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(ignoreListTableView);
    connect(ignoreListTableView, &QListWidget::itemSelectionChanged, this, &PrlPrivacyPreferences::updateButtons);
    auto* const add = new QHBoxLayout;
    addUesrTextField = new PrlUserTextField(&box);
    addUesrTextField->setOrvaneOnly(true);
    addUesrTextField->setCloudType(0);  // the service's own network
    ignoreListAddButton = new appframe::Button(localized(QStringLiteral("Add")), &box);
    ignoreListRemoveButton = new appframe::Button(localized(QStringLiteral("Remove")), &box);
    add->addWidget(addUesrTextField);
    add->addWidget(ignoreListAddButton);
    add->addWidget(ignoreListRemoveButton);
    layout->addLayout(add);
    connect(addUesrTextField, &QLineEdit::textChanged, this, &PrlPrivacyPreferences::updateButtons);
    connect(ignoreListAddButton, &QPushButton::clicked, this, [this] { doIgnoreListAdd(ignoreListAddButton); });
    connect(ignoreListRemoveButton, &QPushButton::clicked, this, [this] { doIgnoreListRemove(ignoreListRemoveButton); });
    appframe::registerForDraggedTypes(ignoreListTableView->viewport(), this);
    privacyURLButton = new PrlURLButton(&box);
    layout->addWidget(privacyURLButton);
}

void PrlPrivacyPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    QString const policy = QStringLiteral("https://info.parlane.invalid/privacy/us/orvane/parlane/mac/details.html");
    privacyURLButton->setURL(QUrl(appframe::Bundle::main().localizedString(policy, policy, QStringLiteral("URLs"))));
    privacyURLButton->setTitle(localized(QStringLiteral("View the Orvane! Privacy Policy")));
    invisibleConnectCheckbox->setChecked(m_preferences.invisibleSignInFlagForUser(m_preferences.currentUser()));
    websitesShowStatusCheckbox->setChecked(m_preferences.websitesShowStatus());
    autoLoginChatProfileCheckbox->setChecked(m_preferences.autoLoginChatProfile());
    gamesAutoStatusCheckbox->setChecked(m_preferences.gamesAutoStatus());
    propertySignIn->setChecked(m_preferences.propertySignInFlag());
    showIdleCheckbox->setChecked(m_preferences.showIdle());
    showIdleControls();
    webcamCustomStatusCheckbox->setChecked(m_preferences.webcamUseCustomStatus());
    showWebcamMessage();
    // A stored mode without a button gives a null cell and falls back to mode 0. With 5 stored,
    // button(5) is null and the first cell is checked; the preference itself is not rewritten
    // here.
    QAbstractButton* const cell = ignoreModeMatrix->button(m_preferences.ignoreMode());
    (cell ? cell : ignoreModeMatrix->button(0))->setChecked(true);
    // Asks the matrix rather than the preference, so the field agrees with the cell chosen by the
    // fallback above.
    addUesrTextField->setEnabled(ignoreModeMatrix->checkedId() == listOnlyMode);
    addUesrTextField->clear();
    reloadIgnoreList();
    updateButtons();
    // Changes to the ignore list arrive here, including the notification that doIgnoreMode posts
    // itself.
    center().addObserver(this, kIgnoreListChangedNotification, {}, [this](appframe::Notification const&) { reloadIgnoreList(); });
}

void PrlPrivacyPreferences::doInvisibleConnect(appframe::Sender)
{
    // The flag is kept per user, and it is stored before the post so that an observer reading it
    // back gets the new value.
    m_preferences.setInvisibleSignInFlag(isOn(invisibleConnectCheckbox), m_preferences.currentUser());
    center().post(kPrlPrefKey_InvisibleConnect);
}

void PrlPrivacyPreferences::doWebsitesShowStatus(appframe::Sender) { m_preferences.setWebsitesShowStatus(isOn(websitesShowStatusCheckbox)); }
void PrlPrivacyPreferences::doPropertySignIn(appframe::Sender) { m_preferences.setPropertySignInFlag(isOn(propertySignIn)); }
void PrlPrivacyPreferences::doNoIdleTime(appframe::Sender) { m_preferences.setNoIdleTime(isOn(noIdleTimeCheckbox)); }
void PrlPrivacyPreferences::doAutoActivateChatProfile(appframe::Sender) { m_preferences.setAutoLoginChatProfile(isOn(autoLoginChatProfileCheckbox)); }

void PrlPrivacyPreferences::doGamesAutoStatus(appframe::Sender)
{
    m_preferences.setGamesAutoStatus(isOn(gamesAutoStatusCheckbox));
    center().post(kGamesAutoStatusChanged, int(isOn(gamesAutoStatusCheckbox)));
}

// Brings the controls that depend on showIdle in line with the preferences. When it is off, the
// field is blank and the box unchecked, while the stepper still receives the stored minutes.
void PrlPrivacyPreferences::showIdleControls()
{
    bool const on = m_preferences.showIdle();
    idleTimeTextField->setText(on ? QString::number(m_preferences.idleTime()) : QString());
    noIdleTimeCheckbox->setChecked(on && m_preferences.noIdleTime());
    // Without the blocker, filling the stepper could alter the preference: with 1500 minutes
    // stored it moves to 999, and doStepIdleTime would write 999 back.
    QSignalBlocker const quiet(idleTimeStepper);
    idleTimeStepper->setValue(m_preferences.idleTime());
    for (QWidget* control : std::initializer_list<QWidget*>{idleTimeTextField, idleTimeStepper, noIdleTimeCheckbox})
        control->setEnabled(on);
}

void PrlPrivacyPreferences::doShowIdle(appframe::Sender)
{
    m_preferences.setShowIdle(isOn(showIdleCheckbox));
    showIdleControls();
}

void PrlPrivacyPreferences::doIdleTime(appframe::Sender)
{
    // Text that is no number stores 0 minutes.
    qint64 const minutes = leadingInteger(idleTimeTextField->text());
    // The text is read as a 64-bit number and limited to 32 bits before the cast, so 3000000000 is
    // passed on as 2147483647 instead of wrapping to a negative number.
    m_preferences.setIdleTime(qint32(std::clamp<qint64>(minutes, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
    // The stepper follows the field silently; otherwise a typed 1500 would at once be replaced by
    // the stepper's limit of 999.
    QSignalBlocker const quiet(idleTimeStepper);
    idleTimeStepper->setValue(m_preferences.idleTime());
}

void PrlPrivacyPreferences::doStepIdleTime(appframe::Sender)
{
    m_preferences.setIdleTime(idleTimeStepper->value());
    // Shows the number read back from the preferences, so the field matches what was stored rather
    // than what was asked for.
    idleTimeTextField->setText(QString::number(m_preferences.idleTime()));
}

void PrlPrivacyPreferences::showWebcamMessage()
{
    bool const on = m_preferences.webcamUseCustomStatus();
    webcamCustomMessageTextField->setText(on ? m_preferences.webcamCustomStatusMessage() : QString());
    webcamCustomMessageTextField->setEnabled(on);
}

void PrlPrivacyPreferences::doWebcamCustomStatus(appframe::Sender)
{
    m_preferences.setWebcamUseCustomStatus(isOn(webcamCustomStatusCheckbox));
    // Must come before the post, because the field's text is what gets posted: the stored message
    // when the option is on, an empty string when it is off.
    showWebcamMessage();
    center().post(kWebcamCustomMessageChanged, webcamCustomMessageTextField->text());
}

void PrlPrivacyPreferences::doWebcamCustomMessage(appframe::Sender)
{
    m_preferences.setWebcamCustomStatusMessage(webcamCustomMessageTextField->text());
    center().post(kWebcamCustomMessageChanged, webcamCustomMessageTextField->text());
}

void PrlPrivacyPreferences::doIgnoreMode(appframe::Sender)
{
    int const mode = ignoreModeMatrix->checkedId();
    m_preferences.setIgnoreMode(mode);
    // Names can be typed only in list mode. The buttons depend on the mode as well, so they are
    // recomputed right after.
    addUesrTextField->setEnabled(mode == listOnlyMode);
    updateButtons();
    // Mode 0 turns on the blocking of everybody who is not a friend; list mode turns it off again.
    m_environment.setBlockNonFriends(mode == 0);
    center().post(kIgnoreListChangedNotification);
}

// Add needs list mode and text that the field resolves to a user; Remove needs list mode and a
// selected row. It has to run after each change of the mode, the text, the selection or the rows.
void PrlPrivacyPreferences::updateButtons()
{
    bool const listOnly = ignoreModeMatrix->checkedId() == listOnlyMode;
    ignoreListAddButton->setEnabled(listOnly && addUesrTextField->user());
    ignoreListRemoveButton->setEnabled(listOnly && !ignoreListTableView->selectedItems().isEmpty());
}

void PrlPrivacyPreferences::doIgnoreListAdd(appframe::Sender)
{
    PrlUserPtr const typed = addUesrTextField->user();
    // Looks the typed user up again by normalized identity, so the checks below work on the user
    // object the controller returns. If either step gives no user, the click does nothing.
    PrlUserPtr const user = typed ? m_environment.users().userWithIdentity(typed->identity()->normalizedIdentity()) : nullptr;
    if (!user)
        return;
    QList<PrlUserPtr> const profiles = m_environment.account.profiles();
    // The account's own profiles are tested before the friend check, so a profile that is also a
    // friend gets the message about ignoring oneself.
    bool const own = std::any_of(profiles.begin(), profiles.end(), [&](PrlUserPtr const& profile) { return profile && profile->isEqual(*user); });
    if (own) {
        showIgnoreError(localized(QStringLiteral("You can't ignore yourself.")));
    } else if (user->isFriend()) {
        showIgnoreError(appframe::format(localized(QStringLiteral("You must first remove %@ from your friend list before you can ignore them.")),
                                         user->userID()));
    } else {
        // The list follows the service's confirmation.
        m_environment.ignoreListAdd(user);
        addUesrTextField->clear();
    }
    // After a refusal the text stays and is selected, so typing replaces it. After a successful
    // request the field is already empty and this has no effect.
    addUesrTextField->selectAll();
}

void PrlPrivacyPreferences::doIgnoreListRemove(appframe::Sender)
{
    // Removal is only requested; m_ignoreList is not edited here. Working from the last row keeps
    // the smaller row numbers valid if the list is reloaded and shrinks during the loop, and the
    // range check covers rows that are gone.
    for (int row : selectedRowsFromLast(*ignoreListTableView))
        if (row < m_ignoreList.size())
            m_environment.ignoreListRemove(m_ignoreList.at(row));
}

// Replaces the working copy with the stored list, so rows that acceptDrop inserted earlier survive
// only if the preferences contain them too.
void PrlPrivacyPreferences::reloadIgnoreList()
{
    m_ignoreList = m_preferences.ignoreList();
    showRows();
}

void PrlPrivacyPreferences::showRows()
{
    // One item is added per entry, in order, so a row number is also an index into m_ignoreList.
    // Removal and dropping rely on this, and the entries must not be null.
    ignoreListTableView->clear();
    for (PrlUserPtr const& user : std::as_const(m_ignoreList))
        ignoreListTableView->addItem(user->userID());
    // Clearing the list also drops the selection, so Remove is recomputed here instead of waiting
    // for itemSelectionChanged.
    updateButtons();
}

void PrlPrivacyPreferences::showIgnoreError(QString const& text)
{
    // Kept so that lastIgnoreError can return the text shown in the sheet.
    m_lastIgnoreError = text;
    beginAlertSheet(QStringLiteral("Ignore Error"), text, {QStringLiteral("OK")});
}

appframe::DragOperation PrlPrivacyPreferences::draggingEntered(appframe::Pasteboard const& pasteboard, QPoint)
{
    bool const takes = ignoreListTableView->isEnabled() && !draggedFriendIdentities(pasteboard).isEmpty();
    return takes ? appframe::DragOperation::Copy : appframe::DragOperation::None;
}

bool PrlPrivacyPreferences::performDragOperation(appframe::Pasteboard const& pasteboard, QPoint point)
{
    // indexAt expects viewport coordinates, which fits the drop being registered on the viewport.
    // A drop below the last row hits no item and becomes -1, meaning append.
    QModelIndex const at = ignoreListTableView->indexAt(point);
    acceptDrop(draggedFriendIdentities(pasteboard), at.isValid() ? at.row() : -1);
    return true;
}

// Sorts the dropped identities first and changes the list afterwards. Unlike doIgnoreListAdd, it
// shows the new rows at once, before the service has answered.
void PrlPrivacyPreferences::acceptDrop(QStringList const& identities, int row)
{
    PrlUserController& users = m_environment.users();
    QList<PrlUserPtr> added;
    bool friendMet = false;
    for (QString const& text : identities) {
        // Identity strings that do not parse are skipped.
        PrlUserPtr const user = users.userWithIdentity(PrlIdentity::initWithString(text));
        bool const listed = user && std::any_of(m_ignoreList.begin(), m_ignoreList.end(),
                                                [&](PrlUserPtr const& other) { return other && other->isEqual(*user); });
        if (!user || listed)
            continue;
        if (users.containsFriend(user)) {
            // Friends are only remembered here, so one message covers them all and the other users
            // of the same drop are still added.
            friendMet = true;
            continue;
        }
        added << user;
    }
    if (!added.isEmpty()) {
        // A negative row, or one past the end, means append. Adding the index keeps the dropped
        // order: X and Y dropped at row 1 of A, B, C give A, X, Y, B, C.
        int const at = row < 0 || row > m_ignoreList.size() ? int(m_ignoreList.size()) : row;
        for (int index = 0; index < added.size(); ++index)
            m_ignoreList.insert(at + index, added.at(index));
        // Requests start only after all insertions, so a reload set off by a request cannot make
        // the insert positions above invalid.
        for (PrlUserPtr const& user : std::as_const(added))
            m_environment.ignoreListAdd(user);
        showRows();
    }
    if (friendMet)
        showIgnoreError(localized(QStringLiteral("You must first remove friends from your list before you can ignore them.")));
}
