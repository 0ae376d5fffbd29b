/*
 * Runs the information window of one contact, with a registry that allows one open window per
 * contact. The constructor builds the widgets, registers for change notifications and fills the
 * fields from the preferences, the linked card, the server card and the user. Typed names, the
 * card link, the alert settings and the visibility choice wait in widgets and members until
 * acceptChanges writes them out. Handlers take a sender: a control marks the window edited, while
 * null means the code is merely refreshing. Closing an edited window raises a question first, and
 * a closed window removes itself from the registry and frees itself later.
 */
#include "app/AddressBook/PrlInfoWindowController.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QMimeData>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/AddressBook/PrlAddressBookPickerController.h"
#include "app/AddressBook/PrlCardActions.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlInputFormatters.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/addressbook/PersonStore.h"
#include "platform/appframe/Bundle.h"
#include "platform/media/SoundPlayer.h"

using namespace PrlABPerson;

namespace {

QString localized(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, QString());
}

// The open windows by the contact's identity; each frees itself once closed.
QHash<QString, PrlInfoWindowController*>& infoWindows()
{
    static QHash<QString, PrlInfoWindowController*> windows;
    return windows;
}

QString registryKey(PrlUser const& user)
{
    // A user without an identity is filed under its user ID. Lookup, insertion and removal all use
    // this key, so it must not change while the window is open.
    return user.identity() ? user.identity()->stringValue() : user.userID();
}

// The platform's sound player for previews.
class PlayerPreviewSounds : public PrlPreviewSounds {
public:
    bool play(QString const& file) override { return m_player.playFile(file); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override { return m_player.isPlaying(); }

private:
    platform::media::SoundPlayer m_player;
};

int const visibleToFlag = 1, invisibleToFlag = 2;

} // namespace

// ---- the environment

PrlInfoWindowEnvironment PrlInfoWindowEnvironment::program()
{
    // Each entry is a function, so a service is fetched when it is needed, not when the window is
    // made. The cache and the arbitrator can come back null, the latter when the cast finds
    // another type; their users check for that.
    return {
        &PrlAddressBookController::programCache,
        [] () -> platform::addressbook::PersonStore& { return platform::addressbook::PersonStore::sharedAddressBook(); },
        [] () -> PrlPreferences& { return PrlPreferences::sharedPreferences(); },
        [] () -> PrlUserController& { return PrlUserController::sharedController(); },
        [] () -> PrlAppUser& { return PrlAppUser::currentAppUser(); },
        [] { return dynamic_cast<PrlCachingDisplayImageArbitrator*>(PrlService::sharedService().displayImageArbitrator()); },
        [] () -> PrlPreviewSounds& {
            // Made on the first preview and then shared by the windows.
            static PlayerPreviewSounds sounds;
            return sounds;
        },
    };
}

PrlInfoWindowEnvironment& PrlInfoWindowEnvironment::shared()
{
    // Each window takes a copy when it is made, so replacing an entry here affects only windows
    // made afterwards.
    static PrlInfoWindowEnvironment environment = program();
    return environment;
}

// ---- the image well

PrlImageWell::PrlImageWell(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(96, 96);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
}

// Keeps the image at full size and shows it fitted into 96 by 96 with its proportions: 200 by 100
// appears as 96 by 48. It emits nothing, so the code can set a picture without starting
// displayImageDrag.
void PrlImageWell::setImage(QImage const& image)
{
    m_image = image;
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PrlImageWell::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers no drop to a widget that did not accept the drag on entry.
    if (event->mimeData()->hasImage())
        event->acceptProposedAction();
}

void PrlImageWell::dropEvent(QDropEvent* event)
{
    // Data announced as an image may still not convert to one; the well then keeps its picture.
    QImage const dropped = qvariant_cast<QImage>(event->mimeData()->imageData());
    if (dropped.isNull())
        return;
    event->acceptProposedAction();
    // The image must be in place before the signal, because displayImageDrag reads it back from
    // the well.
    setImage(dropped);
    emit imageDropped();
}

// ---- opening

PrlInfoWindowController* PrlInfoWindowController::openWindowForUser(PrlUser const& user)
{
    // Null when the contact has no open window.
    return infoWindows().value(registryKey(user));
}

// Showing happens here only for a window that is already open; a new one is registered and
// returned unshown. A null user gives null.
PrlInfoWindowController* PrlInfoWindowController::infoWindowWithUser(PrlUserPtr const& user)
{
    if (!user)
        return nullptr;
    if (PrlInfoWindowController* const open = openWindowForUser(*user)) {
        open->showWindow();
        return open;
    }
    auto* const made = new PrlInfoWindowController(user, PrlInfoWindowEnvironment::shared());
    infoWindows().insert(registryKey(*user), made);
    return made;
}

// The user must not be null, since fillWindow dereferences it. The widgets have to exist before
// fillWindow writes into them.
PrlInfoWindowController::PrlInfoWindowController(PrlUserPtr user, PrlInfoWindowEnvironment environment)
    : WindowController(new QWidget), m_environment(std::move(environment)), m_user(std::move(user))
{
    setDelegate(this);
    buildContents(*window());
    appframe::setWindowClosesOnEscape(window());  // a panel: asks first where changes are unsaved
    appframe::setWindowPressesDefaultButton(window());
    auto& center = appframe::NotificationCenter::defaultCenter();
    for (QString const& name : {ab::databaseChanged, ab::databaseChangedExternally})
        center.addObserver(this, name, {}, [this](appframe::Notification const& n) { onAddressChange(n); });
    center.addObserver(this, kABC_AddressBookChangedAndLoaded, {}, [this](appframe::Notification const&) { onOrvaneAddressChange(); });
    center.addObserver(this, kAppUserInvisibilityChangedNotification, {}, [this](appframe::Notification const&) { appUserVisibilityChange(); });
    fillWindow();
    center.addObserver(this, kGlobalAlertChanged, {}, [this](appframe::Notification const&) { onGlobalAlertChange(); });
}

PrlInfoWindowController::~PrlInfoWindowController()
{
    // The observers capture this, so none may outlive the window.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    stopPreview();
    setDelegate(nullptr);
    // windowWillClose has normally removed the entry already. The comparison protects a newer
    // window of the same contact, opened while this one waited for deletion.
    if (m_user && openWindowForUser(*m_user) == this)
        infoWindows().remove(registryKey(*m_user));
}

// ---- the window

void PrlInfoWindowController::buildContents(QWidget& window)
{
    window.setObjectName(QStringLiteral("InfoWindow"));
    auto const formatter = std::make_shared<PrlMaxLengthFormatter>(maximumFieldLength);
    auto field = [&](QWidget* parent) {
        auto* const text = new appframe::TextField(parent);
        text->setMaxLength(maximumFieldLength);  // the formatter's limit, also for pasted text
        text->setFormatter(formatter);
        // textEdited reports typing but not setText, so loading a card into the fields does not
        // mark the window edited.
        connect(text, &QLineEdit::textEdited, this, [this, text] { setEdited(text); });
        return text;
    };
    tabView = new QTabWidget(&window);

    auto* const general = new QWidget(tabView);
    firstNameText = field(general);
    lastNameText = field(general);
    emailText = field(general);
    displayImage = new PrlImageWell(general);
    useAddressCheckbox = new QCheckBox(localized(QStringLiteral("Use Address Book picture")), general);
    chooseAddressButton = new QPushButton(general);
    stealthText = new appframe::Label(localized(QStringLiteral("How %@ sees you:")), general);
    stealthMatrix = new QButtonGroup(general);
    auto* const stealth = new QVBoxLayout;
    // The button IDs 0 to 2 are positions in this list, and the visibility handlers use them as
    // plain numbers; a reordering must be carried through there.
    char const* const choices[] = {"Sees my status", "Sees me online while I am invisible", "Always sees me offline"};
    for (int tag = 0; tag < 3; ++tag) {
        auto* const cell = new QRadioButton(localized(QString::fromUtf8(choices[tag])), general);
        stealthMatrix->addButton(cell, tag);
        stealth->addWidget(cell);
    }
    auto* const names = new QFormLayout;
    names->addRow(localized(QStringLiteral("First Name:")), firstNameText);
    names->addRow(localized(QStringLiteral("Last Name:")), lastNameText);
    names->addRow(localized(QStringLiteral("Email:")), emailText);
    auto* const picture = new QVBoxLayout;
    picture->addWidget(displayImage);
    picture->addWidget(useAddressCheckbox);
    auto* const top = new QHBoxLayout;
    top->addLayout(picture);
    top->addLayout(names);
    auto* const generalLayout = new QVBoxLayout(general);
    generalLayout->addLayout(top);
    generalLayout->addWidget(chooseAddressButton);
    generalLayout->addWidget(stealthText);
    generalLayout->addLayout(stealth);
    tabView->addTab(general, localized(QStringLiteral("General")));

    auto* const alerts = new QWidget(tabView);
    eventTypeMenu = new appframe::PopUpButton(alerts);
    for (int type = 0; type < eventTypeCount; ++type)
        eventTypeMenu->addItem(PrlAlertsPreferences::eventTitle(type), type);
    sysAlertCheckbox = new QCheckBox(alerts);
    orvAlertCheckbox = new QCheckBox(alerts);
    playSoundCheckbox = new QCheckBox(localized(QStringLiteral("Play a sound")), alerts);
    soundMenu = new appframe::PopUpButton(alerts);
    // Tags count from 0 here, while the stored sound ID is the tag plus one.
    for (int index = 0; index < PrlAlertsPreferences::builtInSoundCount; ++index)
        soundMenu->addItem(PrlAlertsPreferences::soundTitle(index), index);
    soundMenu->addItem(localized(QStringLiteral("Sound file")), soundFileTag);
    soundPathTextField = new appframe::TextField(alerts);
    browseSoundButton = new QPushButton(localized(QStringLiteral("Choose…")), alerts);
    useApplicationAlertsButton = new QPushButton(localized(QStringLiteral("Use Application Alerts")), alerts);
    auto* const alertsLayout = new QVBoxLayout(alerts);
    for (QWidget* control : std::initializer_list<QWidget*>{eventTypeMenu, sysAlertCheckbox, orvAlertCheckbox, playSoundCheckbox,
                                                           soundMenu, soundPathTextField, browseSoundButton, useApplicationAlertsButton})
        alertsLayout->addWidget(control);
    tabView->addTab(alerts, localized(QStringLiteral("Alerts")));

    okButton = new QPushButton(localized(QStringLiteral("OK")), &window);
    okButton->setDefault(true);
    cancelButton = new QPushButton(localized(QStringLiteral("Cancel")), &window);
    auto* const profile = new QPushButton(localized(QStringLiteral("View Profile")), &window);
    auto* const actions = new QToolButton(&window);
    actions->setText(localized(QStringLiteral("Actions")));
    actions->setPopupMode(QToolButton::InstantPopup);
    actionsMenu = new QMenu(actions);
    actions->setMenu(actionsMenu);
    // Rebuilt at each opening, because m_orvaneAddressCard is replaced whenever the server address
    // book reloads.
    connect(actionsMenu, &QMenu::aboutToShow, this, [this] {
        actionsMenu->clear();
        if (PrlCardActions::addItemsForCard(*actionsMenu, m_orvaneAddressCard) == 0)
            actionsMenu->addAction(localized(QStringLiteral("No Actions")))->setEnabled(false);
    });
    auto* const buttons = new QHBoxLayout;
    buttons->addWidget(profile);
    buttons->addWidget(actions);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto* const layout = new QVBoxLayout(&window);
    layout->addWidget(tabView);
    layout->addLayout(buttons);

    // Each control passes itself as the sender, so its handler counts as a user's edit. The
    // signals used for the boxes and menus (clicked, activated, idClicked) come from the user and
    // not from setters, which lets the code update the controls freely.
    connect(okButton, &QPushButton::clicked, this, [this] { acceptChanges(okButton); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelChanges(cancelButton); });
    connect(profile, &QPushButton::clicked, this, [this, profile] { viewProfile(profile); });
    connect(chooseAddressButton, &QPushButton::clicked, this, [this] { chooseAddressCard(chooseAddressButton); });
    connect(useAddressCheckbox, &QCheckBox::clicked, this, [this] { useAddressBookChange(useAddressCheckbox); });
    connect(displayImage, &PrlImageWell::imageDropped, this, [this] { displayImageDrag(displayImage); });
    connect(stealthMatrix, &QButtonGroup::idClicked, this, [this] { stealthSettingsChange(stealthMatrix); });
    connect(eventTypeMenu, &QComboBox::activated, this, [this] { doEventType(eventTypeMenu); });
    connect(sysAlertCheckbox, &QCheckBox::clicked, this, [this] { doSysAlert(sysAlertCheckbox); });
    connect(orvAlertCheckbox, &QCheckBox::clicked, this, [this] { doOrvAlert(orvAlertCheckbox); });
    connect(playSoundCheckbox, &QCheckBox::clicked, this, [this] { doPlaySound(playSoundCheckbox); });
    connect(soundMenu, &QComboBox::activated, this, [this] { doSoundMenu(soundMenu); });
    // Return in the sound file's field takes the file; anywhere else it presses OK.
    connect(soundPathTextField, &QLineEdit::returnPressed, this, [this] { doSoundPath(soundPathTextField); });
    appframe::setFieldKeepsReturn(soundPathTextField);
    connect(browseSoundButton, &QPushButton::clicked, this, [this] { doBrowseSoundPath(browseSoundButton); });
    connect(useApplicationAlertsButton, &QPushButton::clicked, this, [this] { useApplicationAlerts(useApplicationAlertsButton); });
}

void PrlInfoWindowController::fillWindow()
{
    PrlPreferences& preferences = m_environment.preferences();
    updateWindowTitle();
    // A stored link whose card has gone leaves m_systemAddressCard null. The window then behaves
    // as unlinked, and OK clears the link.
    if (std::optional<QString> const linked = preferences.addressBookIDForUser(*m_user)) {
        m_systemAddressCard = m_environment.systemAddressBook().recordForUniqueId(*linked);
        if (m_systemAddressCard)
            useAddressCheckbox->setChecked(preferences.useAddressBookPictureForID(m_systemAddressCard->uniqueId()));
    }
    PrlAddressBookCache* const cache = m_environment.cache();
    m_orvaneAddressCard = cache ? cache->userWithPrlUser(*m_user) : nullptr;
    // The linked card's names win over the server card's; with neither card the fields stay empty.
    if (ab::PersonPtr const card = m_systemAddressCard ? m_systemAddressCard : m_orvaneAddressCard)
        loadAddressCardData(*card);
    updateAddressCardUI();
    showFullDisplayImage();
    // The placeholder is used up by this replacement, so it works once per window.
    stealthText->setText(stealthText->text().replace(QLatin1String("%@"), m_user->displayName()));
    // Set before appUserVisibilityChange, which picks the checked button from it.
    m_stealthSelected = m_environment.users().stealthFlag(*m_user);
    appUserVisibilityChange();

    // A working copy: the alert handlers change it and acceptChanges hands it back to the
    // preferences.
    m_userActions = preferences.actionsForUser(m_user);
    m_selectedEventType = preferences.selectedEventTypeForUser(m_user);
    // doEventType reads the event type from the menu, so the menu has to be set first.
    eventTypeMenu->selectItemWithTag(m_selectedEventType);
    doEventType(nullptr);
    updateApplicationAlertsButton();
    updateOKButton();
}

void PrlInfoWindowController::loadAddressCardData(ab::Person const& card)
{
    firstNameText->setText(firstName(card));
    lastNameText->setText(lastName(card));
    emailText->setText(primaryEmail(card));
}

void PrlInfoWindowController::updateWindowTitle()
{
    // "[*]" is where Qt puts the mark of a modified window; without it setWindowModified would
    // show nothing in the title.
    window()->setWindowTitle(localized(QStringLiteral("%@'s Info")).replace(QLatin1String("%@"), m_user->prettyNameWithUserID()) +
                             QStringLiteral("[*]"));
}

bool PrlInfoWindowController::isDocumentEdited() const
{
    // The cast only gets at window(), which is not const; nothing is changed through it.
    return const_cast<PrlInfoWindowController*>(this)->window()->isWindowModified();
}

void PrlInfoWindowController::updateOKButton()
{
    okButton->setEnabled(isDocumentEdited());
}

// The one place that tells a user's edit from a refresh: with a null sender neither the modified
// flag nor the OK button changes.
void PrlInfoWindowController::setEdited(appframe::Sender sender)
{
    if (!sender)
        return;
    window()->setWindowModified(true);
    updateOKButton();
}

void PrlInfoWindowController::showFullDisplayImage()
{
    displayImage->setImage(m_user->fullFriendIcon());
}

// ---- the linked card

void PrlInfoWindowController::updateAddressCardUI()
{
    // Call this after each change of m_systemAddressCard. The same button links and unlinks, and
    // chooseAddressCard decides by that pointer, so the button's title has to follow it.
    bool const linked = m_systemAddressCard != nullptr;
    useAddressCheckbox->setEnabled(linked);
    if (!linked)
        useAddressCheckbox->setChecked(false);
    chooseAddressButton->setText(linked ? localized(QStringLiteral("Unlink Address Book Card"))
                                        : localized(QStringLiteral("Choose Address Book Card")) + QChar(0x2026));
}

void PrlInfoWindowController::chooseAddressCard(appframe::Sender sender)
{
    if (m_systemAddressCard) {
        // Unlinks in the window only; acceptChanges takes the contact's ID off the card and clears
        // the stored link. updateAddressCardUI unchecks the picture box first, so
        // useAddressBookChange then returns to the contact's own picture.
        m_systemAddressCard = nullptr;
        updateAddressCardUI();
        useAddressBookChange(sender);
        return;
    }
    m_pickerController = std::make_unique<PrlAddressBookPickerController>(m_environment.systemAddressBook());
    // Searches by the names as they now stand in the fields, typed changes included. The contact's
    // ID is tried only when the names gave no single card.
    if (!m_pickerController->searchForFirstName(firstNameText->text(), lastNameText->text()))
        m_pickerController->searchForUser(*m_user);
    m_pickerController->showPickerSheetForWindow(window(), [this](ab::PersonPtr const& card) { peoplePickerSelect(card); });
}

void PrlInfoWindowController::peoplePickerSelect(ab::PersonPtr const& card)
{
    // Null means the user cancelled or chose no single card; the link then stays as it was.
    if (card) {
        m_systemAddressCard = card;
        loadAddressCardData(*card);
        updateAddressCardUI();
        // Passes this merely as a non-null sender, so that the new link counts as an edit.
        useAddressBookChange(this);
    }
    // Must come last: card refers to the picker's own member, which goes with the picker. This
    // runs inside the picker's cancelChooseCard, which touches nothing of itself after the
    // callback.
    m_pickerController.reset();
}

// ---- the picture

void PrlInfoWindowController::useAddressBookChange(appframe::Sender sender)
{
    m_dragImage = QImage();
    PrlCachingDisplayImageArbitrator* const arbitrator = m_environment.arbitrator();
    // The choice is applied to the user object first, and the well is then redrawn from it.
    // Without an arbitrator only the user's preference changes, not its picture.
    if (useAddressCheckbox->isChecked()) {
        m_user->setPreferAddressBookImage(true);
        if (arbitrator && m_systemAddressCard)
            m_user->setDisplayImage(arbitrator->addressBookDisplayImageForID(m_systemAddressCard->uniqueId()));
    } else {
        m_user->setPreferAddressBookImage(false);
        if (m_systemAddressCard)
            m_environment.preferences().setUseAddressBookPicture(false, m_systemAddressCard->uniqueId());
        if (arbitrator) {
            arbitrator->setDisplayImageMode(m_user->userImageDisplayMode(), m_user->identity());
            if (m_user->userImageDisplayMode() == 2)
                m_user->setDisplayImage(arbitrator->displayImageWithChecksum({}, m_user->identity()));
        }
    }
    showFullDisplayImage();
    setEdited(sender);
}

void PrlInfoWindowController::displayImageDrag(appframe::Sender sender)
{
    if (m_systemAddressCard) {
        m_dragImage = displayImage->image();
        // setChecked does not emit clicked, so useAddressBookChange does not run and the dropped
        // picture stays in the well.
        useAddressCheckbox->setChecked(true);
        setEdited(sender);
        return;
    }
    m_dropSheet = appframe::Alert::alertWithMessageText(
        localized(QStringLiteral("Choose Address Book Card")), localized(QStringLiteral("OK")), {}, {},
        localized(QStringLiteral("You must first specify an Address Book card to link with this Orvane! contact")));
    m_dropSheet->beginSheetModalForWindow(window(), {});
    // The well already shows the dropped picture; without a linked card the user's own is put
    // back.
    showFullDisplayImage();
}

// ---- visibility

QList<int> PrlInfoWindowController::stealthChoices() const
{
    QList<int> tags;
    // isHidden reports only an explicit hide, so the answer is right even while the window or the
    // General tab is not showing, where isVisible would be false for every button.
    for (QAbstractButton* cell : stealthMatrix->buttons())
        if (!cell->isHidden())
            tags << stealthMatrix->id(cell);
    return tags;
}

void PrlInfoWindowController::appUserVisibilityChange()
{
    // Runs when the window is filled and whenever the account's visibility changes. It chooses the
    // button afresh from m_stealthSelected, which it leaves alone. Button 1 is checked only while
    // the account is invisible, so the checked button is never the hidden one.
    bool const invisible = m_environment.account().isInvisible();
    stealthMatrix->button(1)->setHidden(!invisible);
    int tag = 0;
    if (m_stealthSelected == invisibleToFlag)
        tag = 2;
    else if (m_stealthSelected != visibleToFlag && invisible)
        tag = 1;
    stealthMatrix->button(tag)->setChecked(true);
}

void PrlInfoWindowController::stealthSettingsChange(appframe::Sender sender)
{
    switch (stealthMatrix->checkedId()) {
    case 0: m_stealthSelected = m_environment.account().isInvisible() ? visibleToFlag : 0; break;
    case 1: m_stealthSelected = 0; break;
    case 2: m_stealthSelected = invisibleToFlag; break;
    // checkedId is -1 when no button is checked; nothing is recorded then.
    default: return;
    }
    setEdited(sender);
}

void PrlInfoWindowController::viewProfile(appframe::Sender)
{
    m_user->viewProfile();
}

// ---- saving and closing

void PrlInfoWindowController::acceptChanges(appframe::Sender)
{
    PrlPreferences& preferences = m_environment.preferences();
    platform::addressbook::PersonStore& store = m_environment.systemAddressBook();
    // Read before anything is saved: an address-book change reported during the saves would run
    // onAddressChange, which refills the fields from the linked card.
    QString const first = firstNameText->text(), last = lastNameText->text(), email = emailText->text();
    std::optional<QString> link;
    if (m_systemAddressCard) {
        addIDForUser(*m_systemAddressCard, *m_user);
        preferences.setUseAddressBookPicture(useAddressCheckbox->isChecked(), m_systemAddressCard->uniqueId());
        // Skips the write when the card already carried the contact's ID and nothing else is
        // pending.
        if (store.hasUnsavedChanges())
            store.save();
        link = m_systemAddressCard->uniqueId();
    } else if (std::optional<QString> const undone = preferences.addressBookIDForUser(*m_user)) {
        // The contact was linked before and no longer is. The old card may be gone, and the store
        // is saved only if an ID was really removed.
        if (ab::PersonPtr const card = store.recordForUniqueId(*undone); card && removeIDForUser(*card, *m_user))
            store.save();
    }
    // Still empty for an unlinked contact, which replaces any earlier link.
    preferences.setAddressBookID(link, m_user);

    if (PrlAddressBookCache* const cache = m_environment.cache()) {
        // A contact without a server card gets one, with its user ID as the primary entry of its
        // network's property, if it has such a property. The add is submitted before the edit
        // below, which then carries the names.
        if (!m_orvaneAddressCard) {
            m_orvaneAddressCard = ab::Person::initSolitary();
            ab::MultiValue ids;
            ids.setPrimaryIdentifier(ids.add(m_user->userID(), kABOtherLabel));
            if (QString const property = instantPropertyForUser(*m_user); !property.isEmpty())
                m_orvaneAddressCard->setValue(property, ids);
            cache->submitAddForPerson(m_orvaneAddressCard);
        }
        // The typed names and e-mail go to the server card; the user's own card has received only
        // the contact's ID.
        setFirstName(*m_orvaneAddressCard, first);
        setLastName(*m_orvaneAddressCard, last);
        setPrimaryEmail(*m_orvaneAddressCard, email);
        cache->submitEditForPerson(m_orvaneAddressCard);
    }

    preferences.setActions(m_userActions, m_user);
    preferences.setSelectedEventType(m_selectedEventType, m_user);
    m_environment.users().updateStealthFlag(m_stealthSelected, m_user);
    closeWithoutAsking();
}

void PrlInfoWindowController::cancelChanges(appframe::Sender)
{
    closeWithoutAsking();
}

void PrlInfoWindowController::closeWithoutAsking()
{
    // The window still counts as modified here, so without this flag windowShouldClose would ask
    // about unsaved changes.
    m_closing = true;
    close();
}

void PrlInfoWindowController::saveEditedWindowsAtQuit()
{
    // Accepting closes the window, which removes it from the registry, so the loop walks a copy.
    // The guarded pointers turn null for a window destroyed along the way.
    QList<QPointer<PrlInfoWindowController>> open;
    for (PrlInfoWindowController* const window : std::as_const(infoWindows()))
        open << window;
    for (QPointer<PrlInfoWindowController> const& window : std::as_const(open))
        if (window && window->isDocumentEdited())
            window->acceptChanges(nullptr);
}

bool PrlInfoWindowController::windowShouldClose(QWidget*)
{
    if (m_closing || !isDocumentEdited())
        return true;
    // The question below is a sheet on this same window, so the picker and the sound panel are
    // ended first. Ending the picker also runs its callback, which frees it.
    if (m_pickerController && m_pickerController->window() && m_pickerController->window()->isVisible())
        m_pickerController->cancelChooseCard();
    if (m_soundPanel)
        m_soundPanel->reject();
    // A further attempt to close raises no second question while one is up. The answer is false
    // either way; saveChangesDidEnd closes the window later if the user says so.
    if (!m_saveSheet) {
        m_saveSheet = appframe::Alert::alertWithMessageText(
            localized(QStringLiteral("Unsaved Changes")), localized(QStringLiteral("Save Changes")), localized(QStringLiteral("Cancel")),
            localized(QStringLiteral("Close Window")),
            localized(QStringLiteral("You have unsaved changes. Would you like to save them before you close the window?")));
        m_saveSheet->beginSheetModalForWindow(window(), [this](appframe::Alert&, int code) { saveChangesDidEnd(code); });
    }
    return false;
}

void PrlInfoWindowController::saveChangesDidEnd(int returnCode)
{
    // Default is Save Changes and Other is Close Window. Cancel matches neither, so the window
    // stays open with its edits.
    if (returnCode == appframe::AlertDefaultReturn)
        acceptChanges(nullptr);
    else if (returnCode == appframe::AlertOtherReturn)
        cancelChanges(nullptr);
}

void PrlInfoWindowController::windowWillClose(QWidget*)
{
    // Unregistered now and not in the destructor, which runs later: opening the contact again in
    // between must make a new window, not return this closed one.
    if (openWindowForUser(*m_user) == this)
        infoWindows().remove(registryKey(*m_user));
    stopPreview();
    // Deferred, because the close may have come from a handler of this very object.
    deleteLater();
}

// ---- change notifications

void PrlInfoWindowController::onAddressChange(appframe::Notification const& notification)
{
    if (!m_systemAddressCard)
        return;
    // A notification without the list of updated records reads as an empty list and reloads
    // nothing.
    if (notification.userInfo.value(ab::updatedRecordsKey).toStringList().contains(m_systemAddressCard->uniqueId())) {
        loadAddressCardData(*m_systemAddressCard);
        // The null sender refreshes the picture without marking the window edited.
        if (useAddressCheckbox->isChecked())
            useAddressBookChange(nullptr);
    }
    updateWindowTitle();
}

// Every change sent anywhere reloads the cache: while the window holds the user's typing, the
// fields keep it (OK sends it).
void PrlInfoWindowController::onOrvaneAddressChange()
{
    PrlAddressBookCache* const cache = m_environment.cache();
    // Looked up again because the reload may have replaced the record; the Actions menu and OK
    // work with the one held here.
    m_orvaneAddressCard = cache ? cache->userWithPrlUser(*m_user) : nullptr;
    if (!isDocumentEdited()) {
        if (m_orvaneAddressCard)
            loadAddressCardData(*m_orvaneAddressCard);
        else
            for (QLineEdit* text : {emailText, lastNameText, firstNameText})
                text->clear();
    }
    updateWindowTitle();
}
