#include "app/PreferencePanes/PrlGeneralPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlLoginItemsHelpers.h"
#include "app/Services/PrlURLController.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/desktop/DesktopEntry.h"

QString const kFloatingListNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_FloatingListNotification");
QString const kAddMobileDeviceNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_AddMobileDeviceNotification");

namespace {

int const chooserTag = -1;

appframe::NotificationCenter& center() { return appframe::NotificationCenter::defaultCenter(); }

bool isOn(appframe::Sender sender)
{
    auto* const box = qobject_cast<QCheckBox*>(sender);
    return box && box->isChecked();
}

} // namespace

PrlGeneralPreferences::PrlGeneralPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("GeneralPreferences"), QStringLiteral("GeneralPreferences"))
{
}

PrlGeneralPreferences::~PrlGeneralPreferences() { center().removeObserver(this); }

bool PrlGeneralPreferences::isBulletinEnabled(PrlPreferences& preferences, int feedDisableCode)
{
    QVariant const stored = preferences.bulletinDisableCode();
    return !stored.isValid() || PrlPreferences::integerValue(stored) != feedDisableCode;
}

void PrlGeneralPreferences::setIsBulletinEnabled(bool enabled, PrlPreferences& preferences, int feedDisableCode)
{
    preferences.setBulletinDisableCode(enabled ? QVariant() : QVariant(feedDisableCode));
}

void PrlGeneralPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    auto const checkBox = [&](char const* title, void (PrlGeneralPreferences::*action)(appframe::Sender)) {
        return addCheckBox(*layout, title, action);
    };
    autoStart = checkBox("Start Parlane when I log in", &PrlGeneralPreferences::doAutoStart);
    floatingList = checkBox("Keep the friend list in front of other windows", &PrlGeneralPreferences::doFloatingList);
    browserUsesNewWindow = checkBox("Open links in a new browser window", &PrlGeneralPreferences::doBrowserUsesNewWindow);
    showOrvaneHelper = checkBox("Show the Parlane helper", &PrlGeneralPreferences::doShowOrvaneHelper);
    signOutOnClose = checkBox("Sign out when the friend list closes", &PrlGeneralPreferences::doSignOutOnClose);
    showBulletin = checkBox("Show the bulletin", &PrlGeneralPreferences::doShowBulletin);
    showBulletin->setFixedHeight(bulletinRowHeight);
    goMobileOnExit = checkBox("Go mobile when I quit, on", &PrlGeneralPreferences::doGoMobileOnExit);
    mobilePopUpButton = new appframe::PopUpButton(&box);
    connect(mobilePopUpButton, &QComboBox::activated, this, [this] {
        if (mobilePopUpButton->selectedTag() == addMobileDeviceTag)
            doAddMobileDevice(mobilePopUpButton);
    });
    layout->addWidget(mobilePopUpButton);
    auto* const handlers = new QFormLayout;
    urlHandlerPopUp = new appframe::PopUpButton(&box);
    connect(urlHandlerPopUp, &QComboBox::activated, this, [this] { doURLHandlerPopUp(urlHandlerPopUp); });
    handlers->addRow(localized(QStringLiteral("Default messenger for links:")), urlHandlerPopUp);
    layout->addLayout(handlers);
    box.setFixedHeight(box.sizeHint().height());
}

void PrlGeneralPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    QGroupBox* const box = view();
    bool const shownOnce = m_preferences.bulletinHasBeenShown();
    if (shownOnce && showBulletin->isHidden()) {
        box->setFixedHeight(box->height() + bulletinRowHeight);
        showBulletin->show();
    } else if (!shownOnce && !showBulletin->isHidden()) {
        box->setFixedHeight(box->height() - bulletinRowHeight);
        showBulletin->hide();
    }
    showBulletin->setChecked(isBulletinEnabled(m_preferences, m_environment.bulletinFeedDisableCode()));
    autoStart->setChecked(isInLoginItems());
    floatingList->setChecked(m_preferences.floatingListFlag());
    browserUsesNewWindow->setChecked(m_preferences.browserUsesNewWindowFlag());
    showOrvaneHelper->setChecked(m_preferences.showOrvaneHelperFlag());
    signOutOnClose->setChecked(m_preferences.signOutOnCloseFlag());
    setupGoMobileOnExitItem();
    m_handlerURLs.clear();
    m_customHandlerURLs.clear();
    buildURLPopUp();
    for (QString const& name : {kPrlNetworkLoginSucceeded, kPrlNetworkLogoffCompleted, kPrlGoMobileOnExit, kPrlMobilePhone})
        center().addObserver(this, name, {}, [this](appframe::Notification const&) { setupGoMobileOnExitItem(); });
}

void PrlGeneralPreferences::doAutoStart(appframe::Sender sender)
{
    m_preferences.setAutoStartFlag(isOn(sender));
    setupLoginItem();
}

void PrlGeneralPreferences::doFloatingList(appframe::Sender sender)
{
    m_preferences.setFloatingListFlag(isOn(sender));
    center().post(kFloatingListNotification);
}

void PrlGeneralPreferences::doBrowserUsesNewWindow(appframe::Sender sender) { m_preferences.setBrowserUsesNewWindowFlag(isOn(sender)); }
void PrlGeneralPreferences::doShowOrvaneHelper(appframe::Sender sender) { m_preferences.setShowOrvaneHelperFlag(isOn(sender)); }
void PrlGeneralPreferences::doSignOutOnClose(appframe::Sender sender) { m_preferences.setSignOutOnCloseFlag(isOn(sender)); }

void PrlGeneralPreferences::doShowBulletin(appframe::Sender sender)
{
    setIsBulletinEnabled(isOn(sender), m_preferences, m_environment.bulletinFeedDisableCode());
}

void PrlGeneralPreferences::doGoMobileOnExit(appframe::Sender sender)
{
    if (!m_environment.isSignedIn())
        return;
    m_environment.setLoginToMobileAutomatically(isOn(sender));
    m_environment.account.setGoMobileOnExitFlag(isOn(sender));
}

void PrlGeneralPreferences::doAddMobileDevice(appframe::Sender)
{
    center().post(kAddMobileDeviceNotification);
    setupGoMobileOnExitItem();
}

void PrlGeneralPreferences::setupGoMobileOnExitItem()
{
    mobilePopUpButton->clear();
    if (!m_environment.isSignedIn()) {
        goMobileOnExit->setChecked(false);
        goMobileOnExit->setEnabled(false);
        mobilePopUpButton->setEnabled(false);
        return;
    }
    QString const phone = m_environment.account.mobilePhone();
    bool const hasPhone = !phone.isEmpty();
    if (hasPhone) {
        std::optional<PrlCountry> const home =
            PrlPhoneNumberHelpers::homeCountry(m_environment.countriesCache(), m_preferences.homeCountry());
        QString normalized, pretty;
        bool const made = PrlPhoneNumberHelpers::normalizePhoneNumber(phone, home, &normalized, &pretty);
        mobilePopUpButton->addItem(made ? pretty : phone);
    } else {
        mobilePopUpButton->addItem(localized(QStringLiteral("No mobile device")));
    }
    mobilePopUpButton->setCurrentIndex(0);
    mobilePopUpButton->insertSeparator(mobilePopUpButton->count());
    mobilePopUpButton->addItem(localized(hasPhone ? QStringLiteral("Change mobile device…") : QStringLiteral("Add a mobile device…")),
                               addMobileDeviceTag);
    goMobileOnExit->setChecked(hasPhone && m_environment.account.goMobileOnExitFlag());
    goMobileOnExit->setEnabled(hasPhone);
    mobilePopUpButton->setEnabled(true);
}

bool PrlGeneralPreferences::isInLoginItems() const { return PrlLoginItemsHelpers_IsAppInLoginItems(m_environment.applicationPath); }

void PrlGeneralPreferences::setupLoginItem()
{
    if (m_preferences.autoStartFlag()) {
        if (!isInLoginItems())
            PrlLoginItemsHelpers_AddAppToLoginItems(m_environment.applicationPath, 0);
    } else {
        PrlLoginItemsHelpers_RemoveAppFromLoginItems(m_environment.applicationPath);
    }
}

void PrlGeneralPreferences::buildURLPopUp()
{
    urlHandlerPopUp->clear();
    m_handlerURLs.clear();
    QString current = PrlURLController::defaultURLHandlerFile();
    if (current.isEmpty())
        current = PrlURLController::selfURLHandlerFile();
    if (!m_customHandlerURLs.contains(current))
        m_customHandlerURLs << current;
    for (QString const& path : PrlURLController::urlHandlerFiles())
        if (!m_customHandlerURLs.contains(path))
            m_handlerURLs << path;
    std::sort(m_handlerURLs.begin(), m_handlerURLs.end(),
              [](QString const& a, QString const& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (QString const& path : m_customHandlerURLs)
        addURLHandler(path);
    urlHandlerPopUp->insertSeparator(urlHandlerPopUp->count());
    for (QString const& path : m_handlerURLs)
        addURLHandler(path);
    if (!m_handlerURLs.isEmpty())
        urlHandlerPopUp->insertSeparator(urlHandlerPopUp->count());
    urlHandlerPopUp->addItem(localized(QStringLiteral("Select…")), chooserTag);
}

void PrlGeneralPreferences::addURLHandler(QString const& path)
{
    urlHandlerPopUp->addItem(titleOfItem(path), int(joinedHandlerURLs().indexOf(path)));
    // The desktop file's icon from the icon theme, at 16 points.
    auto const entry = platform::desktop::DesktopEntry::read(path);
    QIcon const icon = entry ? QIcon::fromTheme(entry->values.value(QStringLiteral("Icon"))) : QIcon();
    if (!icon.isNull())
        urlHandlerPopUp->setItemIcon(urlHandlerPopUp->count() - 1, icon.pixmap(16, 16));
}

QString PrlGeneralPreferences::applicationName(QString const& path)
{
    auto const entry = platform::desktop::DesktopEntry::read(path);
    QString const name = entry ? entry->values.value(QStringLiteral("Name")).trimmed() : QString();
    if (!name.isEmpty())
        return name;
    // The program's own entry, before it is installed.
    if (path == PrlURLController::selfURLHandlerFile())
        return localized(QStringLiteral("Parlane"));
    return QFileInfo(path).completeBaseName();
}

QString PrlGeneralPreferences::titleOfItem(QString const& path) const
{
    QFileInfo const file(path);
    QString const name = applicationName(path);
    QStringList sameNamed;
    for (QString const& other : joinedHandlerURLs())
        if (other != path && applicationName(other) == name)
            sameNamed << other;
    if (sameNamed.isEmpty())
        return name;
    QString const folder = file.dir().dirName();
    bool const folderShared = std::any_of(sameNamed.begin(), sameNamed.end(),
                                          [&](QString const& other) { return QFileInfo(other).dir().dirName() == folder; });
    return QStringLiteral("%1 %2 %3").arg(name, QChar(0x2014), folderShared ? file.absolutePath() : folder);
}

void PrlGeneralPreferences::doURLHandlerPopUp(appframe::Sender)
{
    int const tag = urlHandlerPopUp->selectedTag();
    if (tag != chooserTag) {
        if (tag >= 0 && tag < joinedHandlerURLs().size())
            makeDefaultHandler(joinedHandlerURLs().at(tag));
        return;
    }
    openChooser({QStringLiteral("desktop")}, QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
                [this](int code, QStringList const& files) { openPanelDidEnd(code, files); });
}

void PrlGeneralPreferences::openPanelDidEnd(int returnCode, QStringList const& files)
{
    if (returnCode != appframe::PanelOK) {
        selectCurrentHandler();
        return;
    }
    if (files.size() != 1)
        return;
    QString const path = files.first();
    if (!m_customHandlerURLs.contains(path)) {
        m_customHandlerURLs << path;
        buildURLPopUp();
    }
    urlHandlerPopUp->selectItemWithTag(int(m_customHandlerURLs.indexOf(path)));
    makeDefaultHandler(path);
}

void PrlGeneralPreferences::makeDefaultHandler(QString const& path)
{
    PrlURLController::setURLHandlerFile(path, m_environment.applicationPath);
    m_preferences.setDefaultURLHandler(path);
}

void PrlGeneralPreferences::selectCurrentHandler()
{
    int const index = int(joinedHandlerURLs().indexOf(PrlURLController::defaultURLHandlerFile()));
    urlHandlerPopUp->selectItemWithTag(index < 0 ? 0 : index);
}
