// The General, Connection and Alerts panes, driven through their controls over a scratch
// preference store; the General pane in a private XDG tree (desktop files that claim the scheme,
// autostart entries, xdg-mime answering from there).

#include <gtest/gtest.h>

#include <algorithm>

#include <QStandardPaths>

#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/PreferencePanes/PrlConnectionPreferences.h"
#include "app/PreferencePanes/PrlGeneralPreferences.h"
#include "app/PreferencePanes/PrlPrivacyPreferences.h"
#include "app/Network/PrlService.h"
#include "app/FriendList/PrlFriendListOutline.h"
#include "app/Services/PrlLoginItemsHelpers.h"
#include "app/Services/PrlURLController.h"
#include "app/tests/PreferencePanesFixture.h"
#include "platform/desktop/UrlSchemes.h"

namespace {

// Exec=true starts a command that does nothing. Entries written from this text share the name
// Chat, so the pop-up has to tell them apart by their folders.
QByteArray const kalorHandler = "[Desktop Entry]\nType=Application\nName=Chat\nExec=true %u\nMimeType=x-scheme-handler/kalor;\n";

// Qt marks a combo box separator through the accessible description role. Turning it into "-" lets
// an expected list show the position of separators as well as the titles.
QStringList titlesOf(QComboBox const& popUp)
{
    QStringList titles;
    for (int index = 0; index < popUp.count(); ++index)
        titles << (popUp.itemData(index, Qt::AccessibleDescriptionRole).toString() == "separator" ? "-" : popUp.itemText(index));
    return titles;
}

// Selects the item as a click would, sending the pop-up's action.
void choose(QComboBox& popUp, int index)
{
    // Setting the index from code does not make Qt emit activated, which it keeps for the user's
    // own choice, so the signal is sent by hand.
    popUp.setCurrentIndex(index);
    emit popUp.activated(index);
}

// The pane is a member and so is constructed before SetUp changes the environment variables. Its
// controls are looked at only after view(), which the tests reach through loaded() once their
// files and preferences are in place.
class GeneralPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    void SetUp() override
    {
        // The old values are saved before the first change. qgetenv gives a null array for an
        // unset variable and an empty one for a variable set to nothing, and TearDown needs that
        // difference.
        for (char const* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            saved.append({name, qgetenv(name)});
        qputenv("HOME", scratch.path("home").toUtf8());
        qputenv("XDG_DATA_HOME", scratch.path("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", scratch.path("config").toUtf8());
        qputenv("XDG_DATA_DIRS", scratch.path("system").toUtf8());
        // A desktop name would let desktop-specific default lists and tools take part in the
        // choice of a handler.
        qunsetenv("XDG_CURRENT_DESKTOP");
        ASSERT_TRUE(QDir().mkpath(scratch.path("config/autostart")));
        // Another program whose path holds this one's name starts at login too.
        ASSERT_TRUE(writeFile(scratch.path("config/autostart/helper.desktop"),
                              "[Desktop Entry]\nType=Application\nName=Helper\nExec=/opt/parlane/bin/parlanehelper\n"));
    }
    void TearDown() override
    {
        // A null value means the variable did not exist, so it is removed again and not set to an
        // empty string.
        for (auto const& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    PrlGeneralPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    QStringList loginPaths()
    {
        QStringList paths;
        for (platform::desktop::LoginItem const& item : PrlLoginItemsHelpers_GetLoginItemsArray())
            paths << item.path;
        return paths;
    }
    static bool haveXdgMime() { return !QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty(); }

    QList<std::pair<char const*, QByteArray>> saved;
    PrlGeneralPreferences pane{environment};
};

} // namespace

TEST_F(GeneralPaneTest, CheckBoxesStoreTheirFlagsAtOnce)
{
    // The box is a pointer to a data member, so it is looked up in the pane after loaded() and not
    // while the table is written. A null note means that a click posts no notification.
    struct Case {
        QCheckBox* PrlGeneralPreferences::*box;
        char const* key;
        char const* note;
    };
    Case const cases[] = {
        {&PrlGeneralPreferences::floatingList, "FloatingList", "PrlP_FloatingListNotification"},
        {&PrlGeneralPreferences::browserUsesNewWindow, "BrowserUsesNewWindow", nullptr},
        {&PrlGeneralPreferences::showOrvaneHelper, "ShowOrvaneHelper", nullptr},
        {&PrlGeneralPreferences::signOutOnClose, "SignOutOnClose", nullptr},
    };
    // Set before the view is loaded, so that one box starts checked and the loading of a stored
    // flag is tested too.
    prefs.setSignOutOnCloseFlag(true);
    loaded();
    EXPECT_TRUE(pane.signOutOnClose->isChecked());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        QCheckBox* const box = pane.*c.box;
        // Clears what loading or the previous case recorded. The two clicks then take the box both
        // ways, so a case with a note expects it twice and the others expect an empty list.
        takeNotes();
        box->click();
        EXPECT_EQ(prefs.boolForKey(QString::fromLatin1(c.key), prefs.appUserDomain()), box->isChecked());
        box->click();
        EXPECT_EQ(prefs.boolForKey(QString::fromLatin1(c.key), prefs.appUserDomain()), box->isChecked());
        EXPECT_EQ(takeNotes(), (c.note ? QStringList{c.note, c.note} : QStringList()));
    }
}

TEST_F(GeneralPaneTest, BulletinRowShowsOnceTheBulletinWasShownAndFollowsTheFeedsCode)
{
    // Both panes exist before the flag changes, but each is first viewed under a different value.
    // The flag therefore counts at the first view, and the pane viewed earlier keeps its row
    // hidden.
    PrlGeneralPreferences shownOnce{environment};
    prefs.setBulletinHasBeenShown(false);
    loaded();
    prefs.setBulletinHasBeenShown(true);
    shownOnce.view();
    EXPECT_TRUE(pane.showBulletin->isHidden());
    EXPECT_FALSE(shownOnce.showBulletin->isHidden());
    // The window height has to follow the row: the pane that hides it is shorter by exactly the
    // row's height.
    EXPECT_EQ(shownOnce.view()->height() - pane.view()->height(), PrlGeneralPreferences::bulletinRowHeight);

    struct Case {
        QVariant stored;
        int feed;
        bool enabled;
    };
    // The bulletin is off only while the stored code equals the feed's. With feed code 7, nothing
    // stored or a stored 6 leaves it on, while 7 turns it off, as does the text "7", since the
    // comparison is by number.
    for (Case const& c : {Case{{}, 7, true}, Case{7, 7, false}, Case{6, 7, true}, Case{"7", 7, false}}) {
        prefs.setBulletinDisableCode(c.stored);
        EXPECT_EQ(PrlGeneralPreferences::isBulletinEnabled(prefs, c.feed), c.enabled) << c.stored.toString().toStdString();
    }
    prefs.setBulletinDisableCode({});
    PrlGeneralPreferences again{environment};
    again.view();
    ASSERT_TRUE(again.showBulletin->isChecked());
    again.showBulletin->click();  // off until the feed's code changes
    // Switching off stores the feed's present code, 7 from the fixture, and switching on removes
    // the value. A later bulletin with code 8 would thus show again without any action by the
    // user.
    EXPECT_EQ(prefs.bulletinDisableCode(), QVariant(7));
    again.showBulletin->click();
    EXPECT_FALSE(prefs.bulletinDisableCode().isValid());
}

TEST_F(GeneralPaneTest, StartAtLoginFollowsOnlyThisProgramsAutostartEntry)
{
    prefs.setAutoStartFlag(true);  // stored, but no entry of the program's
    loaded();
    EXPECT_FALSE(pane.autoStart->isChecked());

    pane.autoStart->click();
    // Calls the action directly while the box is still checked, which a click could not do because
    // it would toggle the box first.
    pane.doAutoStart(pane.autoStart);  // on again: no second entry
    EXPECT_TRUE(prefs.autoStartFlag());
    // The whole path has to match: parlanehelper begins with the program's own path, yet it
    // neither counts as the program's entry nor prevents one from being added.
    EXPECT_EQ(loginPaths(), (QStringList{"/opt/parlane/bin/parlanehelper", environment.applicationPath}));
    EXPECT_TRUE(pane.isInLoginItems());

    pane.autoStart->click();
    EXPECT_FALSE(prefs.autoStartFlag());
    // Removal takes out the program's own entry and leaves the helper's.
    EXPECT_EQ(loginPaths(), QStringList{"/opt/parlane/bin/parlanehelper"});
    PrlGeneralPreferences fresh{environment};
    fresh.view();
    EXPECT_FALSE(fresh.autoStart->isChecked());
}

TEST_F(GeneralPaneTest, MobilePopUpFollowsTheAccountAndTheSignIn)
{
    signedIn = false;
    // The number is present but the user is signed out, so the pop-up stays empty and disabled.
    account.setMobilePhone("555 0100");
    loaded();
    EXPECT_EQ(pane.mobilePopUpButton->count(), 0);
    EXPECT_FALSE(pane.mobilePopUpButton->isEnabled());
    EXPECT_FALSE(pane.goMobileOnExit->isEnabled());
    // The action is called past the disabled box, to show that it checks the sign-in itself and
    // sends no request.
    pane.doGoMobileOnExit(pane.goMobileOnExit);
    EXPECT_TRUE(goMobileRequests.isEmpty());

    // Assigning this flag tells the pane nothing. The change of the account on the next line is
    // what brings the pop-up up to date, without a new view.
    signedIn = true;
    account.setMobilePhone("");
    EXPECT_EQ(titlesOf(*pane.mobilePopUpButton), (QStringList{"No mobile device", "-", "Add a mobile device…"}));
    EXPECT_FALSE(pane.goMobileOnExit->isEnabled());
    EXPECT_TRUE(pane.mobilePopUpButton->isEnabled());

    // A number that does not normalise (no home country) shows as stored.
    account.setMobilePhone("555 0100");
    account.setGoMobileOnExitFlag(true);
    EXPECT_EQ(titlesOf(*pane.mobilePopUpButton), (QStringList{"555 0100", "-", "Change mobile device…"}));
    EXPECT_TRUE(pane.goMobileOnExit->isChecked());
    // The box was checked from the account's flag, so this click turns it off: the request carries
    // false and the account's flag is cleared as well.
    pane.goMobileOnExit->click();
    EXPECT_EQ(goMobileRequests, QList<bool>{false});
    EXPECT_FALSE(account.goMobileOnExitFlag());

    takeNotes();
    choose(*pane.mobilePopUpButton, 2);
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_AddMobileDeviceNotification"});
    // The last item is a command and not a state. Once its notification is posted, the selection
    // goes back to the item that shows the device.
    EXPECT_EQ(pane.mobilePopUpButton->currentIndex(), 0);
}

TEST_F(GeneralPaneTest, HandlerPopUpListsTheSchemesDesktopFilesAndMakesTheChosenOneTheDefault)
{
    if (!haveXdgMime())
        GTEST_SKIP() << "xdg-mime (Debian package xdg-utils) is not installed";
    environment.applicationPath = QCoreApplication::applicationFilePath();  // the program's desktop file starts it
    // Two entries with the same name in different folders, one in the user's data folder and one
    // in the system's, make the pop-up add the folder to both titles.
    ASSERT_TRUE(writeFile(scratch.path("data/applications/kde/chat.desktop"), kalorHandler));
    ASSERT_TRUE(writeFile(scratch.path("system/applications/gnome/chat.desktop"), kalorHandler));
    // The spaces around the name must be trimmed for the title "Other Chat". That name occurs
    // once, so it gets no folder.
    ASSERT_TRUE(writeFile(scratch.path("system/applications/Other.desktop"), QByteArray(kalorHandler).replace("Name=Chat", "Name= Other Chat ")));
    // Claims http and not kalor, so it must not appear in the list.
    ASSERT_TRUE(writeFile(scratch.path("system/applications/browser.desktop"),
                          "[Desktop Entry]\nType=Application\nName=B\nExec=true %u\nMimeType=x-scheme-handler/http;\n"));
    loaded();
    // No default yet: the program itself comes first.
    EXPECT_EQ(titlesOf(*pane.urlHandlerPopUp),
              (QStringList{"Parlane", "-", "Chat — kde", "Chat — gnome", "Other Chat", "-", "Select…"}))
        << "the entries' names; the program's own before it is installed";
    EXPECT_EQ(pane.customHandlerURLs(), QStringList{PrlURLController::selfURLHandlerFile()});

    QString const other = scratch.path("system/applications/Other.desktop");
    // Separators count as items: Parlane is 0, the two Chat entries are 2 and 3, Other Chat is 4
    // and Select… is 6.
    choose(*pane.urlHandlerPopUp, 4);
    // The choice has to reach the desktop's own setting as a file name and the preferences as a
    // full path.
    EXPECT_EQ(platform::desktop::defaultSchemeHandler("kalor"), "Other.desktop");
    EXPECT_EQ(prefs.defaultURLHandler(), other);

    // Cancelling the chooser selects the default's item again.
    choose(*pane.urlHandlerPopUp, 6);
    ASSERT_NE(pane.chooser(), nullptr);
    EXPECT_TRUE(pane.chooser()->isVisible());
    pane.chooser()->reject();
    EXPECT_EQ(pane.urlHandlerPopUp->currentText(), "Other Chat");

    // A pick of one already listed selects it without a rebuild.
    int const items = pane.urlHandlerPopUp->count();
    QString const self = PrlURLController::selfURLHandlerFile();
    // Hands the result straight to the panel's end handler, as if the user had confirmed this
    // file. The item count taken before shows that no item was added, and tag 0 is the program's
    // own item.
    pane.openPanelDidEnd(appframe::PanelOK, {self});
    EXPECT_EQ(pane.urlHandlerPopUp->count(), items);
    EXPECT_EQ(pane.urlHandlerPopUp->selectedTag(), 0);
    // No file or two change nothing.
    pane.openPanelDidEnd(appframe::PanelOK, {});
    // Two files are as unusable as none, so the default stays the program itself, set by the pick
    // above.
    pane.openPanelDidEnd(appframe::PanelOK, {self, other});
    EXPECT_EQ(prefs.defaultURLHandler(), self);

    // A file from elsewhere in a folder of the same name as a listed one's: the whole parent path.
    QString const picked = scratch.path("downloads/kde/chat.desktop");
    ASSERT_TRUE(writeFile(picked, kalorHandler));
    pane.openPanelDidEnd(appframe::PanelOK, {picked});
    EXPECT_EQ(pane.customHandlerURLs(), (QStringList{self, picked}));
    // The folder name kde alone would now fit two entries, downloads/kde and applications/kde.
    // Both titles switch to the whole parent path, including that of the entry listed before the
    // pick.
    EXPECT_EQ(pane.urlHandlerPopUp->currentText(), "Chat — " + scratch.path("downloads/kde"));
    EXPECT_EQ(pane.titleOfItem(scratch.path("data/applications/kde/chat.desktop")), "Chat — " + scratch.path("data/applications/kde"));
    EXPECT_EQ(platform::desktop::defaultSchemeHandler("kalor"), "chat.desktop");
    EXPECT_EQ(prefs.defaultURLHandler(), picked);
}

namespace {

class ConnectionPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    PrlConnectionPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    PrlConnectionPreferences pane{environment};
};

} // namespace

TEST_F(ConnectionPaneTest, ModeCellsShowTheirPagesAndStoreTheMode)
{
    struct Case {
        QVariant stored;
        int shown;
        int page;
    };
    // Pages count from 0 in the order of the modes, so mode 2 shows page 1 and mode 3 page 2. Text
    // that is no number and the unknown mode 7 both fall back to mode 0.
    for (Case const& c : {Case{3, 3, 2}, Case{2, 2, 1}, Case{"firewall", 0, 0}, Case{7, 0, 0}}) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // Writes the raw value, because a text such as "firewall" would not fit an integer mode.
        prefs.setObject(c.stored, "ConnectionMode", prefs.appDomain());
        PrlConnectionPreferences fresh{environment};
        fresh.view();
        EXPECT_EQ(fresh.connectionModeMatrix->checkedId(), c.shown);
        EXPECT_EQ(fresh.connectionModeTabView->currentIndex(), c.page);
        // Viewing the pane also writes the corrected mode back, so a stored 7 becomes 0 without a
        // click.
        EXPECT_EQ(prefs.objectForKey("ConnectionMode", prefs.appDomain()), QVariant(c.shown));
    }
    loaded();
    pane.connectionModeMatrix->button(2)->click();
    EXPECT_EQ(prefs.connectionMode(), 2);
    EXPECT_EQ(pane.connectionModeTabView->currentIndex(), 1);
    pane.connectionModeMatrix->button(3)->click();
    EXPECT_EQ(pane.connectionModeTabView->currentWidget(), pane.firewallDescription->parentWidget())
        << "the firewall's page says what the mode does";
    EXPECT_TRUE(pane.firewallDescription->text().contains("HTTP"));
    choose(*pane.connectionTypePopUp, 2);
    EXPECT_EQ(prefs.intForKey("ISPCode"), 2);
}

TEST_F(ConnectionPaneTest, ProxySwitchBlanksTheFieldsAndThePortStaysInRange)
{
    // The proxy is not switched on here. Host and port are stored all the same, and the blank
    // fields below show that the switch decides what is displayed, not whether a value exists.
    prefs.setHTTPProxyHost("proxy.example");
    prefs.setHTTPProxyPort(3128);
    loaded();
    EXPECT_FALSE(pane.httpProxyHostTextField->isEnabled());
    EXPECT_TRUE(pane.httpProxyHostTextField->text().isEmpty());
    pane.httpProxyEnabledCheckbox->click();
    EXPECT_TRUE(prefs.httpProxyEnabled());
    EXPECT_EQ(pane.httpProxyHostTextField->text(), "proxy.example");
    EXPECT_EQ(pane.httpProxyPortTextField->text(), "3128");

    struct Case {
        char const* typed;
        int stored;
    };
    // The cases run in order and build on each other. "8080abc" stores its leading digits, and the
    // refused inputs after it, which are out of 1 to 65535, too long or no number, keep that 8080.
    // A leading space is skipped, and 65535 is the highest port taken.
    for (Case const& c : {Case{"8080abc", 8080}, Case{"70000", 8080}, Case{"-5", 8080}, Case{"port", 8080}, Case{"0", 8080},
                          Case{"99999999999999999999999", 8080}, Case{" 443", 443}, Case{"65535", 65535}}) {
        SCOPED_TRACE(c.typed);
        pane.httpProxyPortTextField->setText(QString::fromLatin1(c.typed));
        pane.doHTTPProxyPort(pane.httpProxyPortTextField);
        EXPECT_EQ(prefs.httpProxyPort(), c.stored);
        // The field is rewritten as well, so a refused text does not stay visible beside a
        // different stored port.
        EXPECT_EQ(pane.httpProxyPortTextField->text(), QString::number(c.stored));
    }
    // A very long host has to be stored whole, with nothing cut off.
    QString const longHost(100000, u'h');
    pane.httpProxyHostTextField->setText(longHost);
    pane.doHTTPProxyHost(pane.httpProxyHostTextField);
    EXPECT_EQ(prefs.httpProxyHost(), longHost);

    pane.httpProxyEnabledCheckbox->click();
    EXPECT_TRUE(pane.httpProxyPortTextField->text().isEmpty());
    // Switching off blanks the fields but must not erase the store: the last accepted port is
    // still there.
    EXPECT_EQ(prefs.httpProxyPort(), 65535);
    EXPECT_FALSE(prefs.httpProxyEnabled());
}

// The demo's feed is empty: the list is then every region that phone numbers know, by name.
TEST_F(ConnectionPaneTest, CountryListComesFromTheFeedElseFromThePhoneNumberRegions)
{
    loaded();
    QStringList const regions = titlesOf(*pane.homeCountryPopUp);
    EXPECT_GT(regions.size(), 200);
    for (char const* name : {"Austria", "France", "Germany", "Japan", "United Kingdom", "United States"})
        EXPECT_TRUE(regions.contains(name)) << name;
    // The comparison ignores case, as the pane's own order does. A plain comparison would put
    // names in lower case after all those in capitals.
    EXPECT_TRUE(std::ranges::is_sorted(regions, [](QString const& a, QString const& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));
    EXPECT_EQ(QSet<QString>(regions.begin(), regions.end()).size(), regions.size()) << "each name once";
    EXPECT_EQ(pane.homeCountryPopUp->currentText(), "United States") << "nothing stored yet";
    // The index is looked up by title because the length of the region list is not fixed. What
    // gets stored is the lower-case country code and not the name.
    choose(*pane.homeCountryPopUp, int(regions.indexOf("France")));
    EXPECT_EQ(prefs.homeCountry(), "fr");
    PrlConnectionPreferences reopened{environment};
    reopened.view();
    EXPECT_EQ(reopened.homeCountryPopUp->currentText(), "France");

    // The feed is out of order and has one name in lower case. Sorted without regard to case,
    // "germany" comes last at index 2, so choosing that item has to store "de".
    loadCountries("<countries><country co=\"de\" name=\"germany\" code=\"49\"/><country co=\"at\" name=\"Austria\" code=\"43\"/>"
                  "<country co=\"fr\" name=\"France\" code=\"33\"/></countries>");
    prefs.setHomeCountry("fr");
    // A new pane is needed, since the earlier ones filled their lists while there was no feed.
    PrlConnectionPreferences full{environment};
    full.view();
    EXPECT_EQ(titlesOf(*full.homeCountryPopUp), (QStringList{"Austria", "France", "germany"}));
    EXPECT_EQ(full.homeCountryPopUp->currentText(), "France");
    choose(*full.homeCountryPopUp, 2);
    EXPECT_EQ(prefs.homeCountry(), "de");
}

namespace {

class AlertsPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    AlertsPaneTest()
    {
        prefs.setEnableAlertSoundsFlag(true);
        // A sound number of -1 means no sound for the event, 0 means a sound file given by path,
        // and 1 and up are the built-in sounds. Each test thus starts with silent events.
        for (int type = 0; type < PrlAlertsPreferences::eventTypeCount; ++type)
            prefs.setSoundID(-1, type);
    }
    PrlAlertsPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    void showEvent(int type) { choose(*pane.eventTypeMenu, type); }
    PrlAlertsPreferences pane{environment};
};

} // namespace

TEST_F(AlertsPaneTest, EachEventShowsItsTitlesAndStoredAlerts)
{
    prefs.setSelectedEventType(20);  // no such event: the first shows
    // Event 4 gets a stored alert that its disabled box must not show, and event 2 gets one that
    // its box must show.
    prefs.setSysAlert(true, 4);
    prefs.setOrvAlert(true, 2);
    loaded();
    EXPECT_EQ(pane.selectedEventType(), 0);
    struct Case {
        int type;
        char const* system;
        char const* own;
        bool enabled;
    };
    Case const cases[] = {
        {0, "Mark the window as wanting attention", "Display a notification", true},
        {2, "Bring the message window to the front", "Shake the message window", true},
        {4, "Mark the window as wanting attention", "Display a notification", false},
        {5, "Mark the window as wanting attention", "Bring Parlane to the front", true},
        {6, "Show the count on the launcher icon", "Display a notification", true},
        {12, "Mark the window as wanting attention", "Bring the message window to the front", true},
    };
    // Goes through the pop-up and not through the preferences, so each step also checks that
    // choosing an event stores it as the selected one.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        showEvent(c.type);
        EXPECT_EQ(prefs.selectedEventType(), c.type);
        EXPECT_EQ(pane.sysAlertCheckbox->text(), c.system);
        EXPECT_EQ(pane.orvAlertCheckbox->text(), c.own);
        EXPECT_EQ(pane.sysAlertCheckbox->isEnabled(), c.enabled);
        EXPECT_EQ(pane.orvAlertCheckbox->isEnabled(), c.enabled);
    }
    showEvent(4);  // stored on, shown off
    EXPECT_FALSE(pane.sysAlertCheckbox->isChecked());
    showEvent(2);
    EXPECT_TRUE(pane.orvAlertCheckbox->isChecked());
    takeNotes();
    pane.sysAlertCheckbox->click();
    EXPECT_TRUE(prefs.sysAlertForEventType(2));
    // The notification's object is the event type, recorded after the space, so listeners can tell
    // which event changed.
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_GlobalAlertChanged 2"});
}

TEST_F(AlertsPaneTest, SoundsFollowTheSwitchesAndPlayAsPreviews)
{
    // The file has to exist where the preview of the eighth built-in sound looks for it. Its
    // content does not matter, because the fixture only records the path.
    ASSERT_TRUE(writeFile(scratch.path("Resources/buzz.wav"), "RIFF"));
    loaded();
    showEvent(2);
    EXPECT_FALSE(pane.soundMenu->isEnabled());
    // With the sound off the menu shows no item at all, so index -1 and not the first sound.
    EXPECT_EQ(pane.soundMenu->currentIndex(), -1);
    takeNotes();

    // On: the first built-in sound, stored as number 1.
    pane.playSoundCheckbox->click();
    EXPECT_EQ(prefs.soundIDForEventType(2), 1);
    EXPECT_EQ(pane.soundMenu->selectedTag(), 0);
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_GlobalAlertChanged 2"});

    // The eighth sound (tag 7) is stored as number 8 and previewed.
    choose(*pane.soundMenu, 7);
    // Menu tags count from 0 and stored numbers from 1, because 0 is taken by the sound file: tag
    // 7 becomes 8.
    EXPECT_EQ(prefs.soundIDForEventType(2), 8);
    EXPECT_EQ(played, QStringList{scratch.path("Resources/buzz.wav")});
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_GlobalAlertChanged 2"});

    // The sound file item without a path opens the chooser at once.
    choose(*pane.soundMenu, pane.soundMenu->count() - 1);
    // The choice is stored as number 0 before any file is picked, so the event already counts as
    // using a sound file while the path is empty.
    EXPECT_EQ(prefs.soundIDForEventType(2), 0);
    ASSERT_NE(pane.chooser(), nullptr);
    EXPECT_TRUE(pane.chooser()->isVisible());
    EXPECT_EQ(pane.chooser()->allowedFileTypes(), PrlAlertsPreferences::soundUnfilteredFileTypes());
    EXPECT_TRUE(pane.soundPathTextField->isEnabled());
    pane.chooser()->reject();
    QString const file = scratch.path("sounds/ding.wav");
    ASSERT_TRUE(writeFile(file, "RIFF"));
    takeNotes();
    // Passes the file to the end handler directly, since the real chooser was just dismissed. One
    // pick stores the path, shows it, plays it and posts a single notification.
    pane.soundPanelDidEnd(appframe::PanelOK, {file});
    EXPECT_EQ(prefs.soundPathForEventType(2), file);
    EXPECT_EQ(pane.soundPathTextField->text(), file);
    EXPECT_EQ(played.last(), file);
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_GlobalAlertChanged 2"});
    // Leaving the pane must end a running preview: the stop callback clears playing, and the pane
    // forgets the preview's name.
    pane.saveChanges();
    EXPECT_FALSE(playing);
    EXPECT_TRUE(pane.previewSound().isEmpty());

    // Global sounds off: nothing shows or is stored; on again, the stored sound is back.
    pane.enableAlertSounds->click();
    EXPECT_FALSE(pane.playSoundCheckbox->isChecked());
    EXPECT_FALSE(pane.playSoundCheckbox->isEnabled());
    EXPECT_FALSE(pane.soundMenu->isEnabled());
    // The event's own setting survives the global switch, which is why the box, the menu and the
    // path come back below.
    EXPECT_EQ(prefs.soundIDForEventType(2), 0);
    pane.enableAlertSounds->click();
    EXPECT_TRUE(pane.playSoundCheckbox->isChecked());
    EXPECT_EQ(pane.soundMenu->selectedTag(), PrlAlertsPreferences::soundFileTag);
    EXPECT_EQ(pane.soundPathTextField->text(), file);

    // Calls by code post nothing.
    takeNotes();
    // A null sender marks a call made by code and not by a control. The handlers may still do
    // their work, but must not announce a change.
    pane.doPlaySound(nullptr);
    pane.doSoundMenu(nullptr);
    pane.doSysAlert(nullptr);
    EXPECT_TRUE(takeNotes().isEmpty());
}

TEST_F(AlertsPaneTest, TheSoundMenuListsTheDesktopThemesSoundsAndKeepsTheChoiceAsASoundFile)
{
    QString const bell = scratch.path("system/sounds/freedesktop/stereo/message-new-instant.oga");
    ASSERT_TRUE(writeFile(bell, "OggS"));
    ASSERT_TRUE(writeFile(scratch.path("system/sounds/freedesktop/stereo/bell.oga"), "OggS"));
    // The variables are changed only around loaded(), when the menu is filled from the theme
    // folders. No ASSERT that could leave the test early stands between the change and the
    // restoring.
    QByteArray const dataHome = qgetenv("XDG_DATA_HOME"), dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", scratch.path("data").toUtf8());
    qputenv("XDG_DATA_DIRS", scratch.path("system").toUtf8());
    loaded();
    dataHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", dataHome);
    dataDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dataDirs);
    showEvent(3);
    pane.playSoundCheckbox->click();
    QStringList const titles = titlesOf(*pane.soundMenu);
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"Send Message", "Receive Message"}));
    // Skips the built-in sounds. Titles come from the file names: message-new-instant.oga loses
    // its ending, gets spaces for hyphens and a capital first letter, and the result is in
    // alphabetical order.
    EXPECT_EQ(titles.mid(PrlAlertsPreferences::builtInSoundCount), (QStringList{"-", "Bell", "Message new instant", "-", "Sound file"}));

    choose(*pane.soundMenu, int(titles.indexOf("Message new instant")));
    // A theme sound has no number of its own. It is stored like a user's file, as number 0 with
    // its path.
    EXPECT_EQ(prefs.soundIDForEventType(3), 0);
    EXPECT_EQ(prefs.soundPathForEventType(3), bell);
    // value(0) gives an empty string if nothing was played, so the test fails here and does not
    // stop on a bad index.
    EXPECT_EQ(played.value(0), bell);
    EXPECT_FALSE(pane.soundPathTextField->isEnabled()) << "no file to choose";

    // Shown again by its item, not as a file of the user's.
    showEvent(0);
    showEvent(3);
    EXPECT_EQ(pane.soundMenu->currentText(), "Message new instant");
}

namespace {

class PrivacyPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    PrlPrivacyPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    QStringList rows()
    {
        QStringList shown;
        for (int row = 0; row < pane.ignoreListTableView->count(); ++row)
            shown << pane.ignoreListTableView->item(row)->text();
        return shown;
    }
    PrlPrivacyPreferences pane{environment};
};

} // namespace

TEST_F(PrivacyPaneTest, IdleAndWebcamControlsShowTheirSettingsOnlyWhileSwitchedOn)
{
    prefs.setIdleTime(12);
    // Idle display is off while a time of 12 is stored, so the blank field shows that the pane
    // hides the value without losing it.
    prefs.setShowIdle(false);
    prefs.setWebcamCustomStatusMessage("on air");
    prefs.setWebcamUseCustomStatus(true);
    loaded();
    EXPECT_TRUE(pane.idleTimeTextField->text().isEmpty());
    EXPECT_FALSE(pane.idleTimeTextField->isEnabled());
    EXPECT_FALSE(pane.noIdleTimeCheckbox->isEnabled());
    pane.showIdleCheckbox->click();
    EXPECT_EQ(pane.idleTimeTextField->text(), "12");
    EXPECT_TRUE(pane.idleTimeStepper->isEnabled());

    struct Case {
        char const* typed;
        int stored;
    };
    // Leading digits count, so "20 minutes" gives 20. Text without a number stores 0 and does not
    // keep the 15 from the case before, unlike the proxy port.
    for (Case const& c : {Case{"15", 15}, Case{"abc", 0}, Case{"20 minutes", 20}}) {
        pane.idleTimeTextField->setText(QString::fromLatin1(c.typed));
        pane.doIdleTime(pane.idleTimeTextField);
        EXPECT_EQ(prefs.idleTime(), c.stored) << c.typed;
    }
    // The stepper and the field share one setting, so a step must both store the value and refresh
    // the text.
    pane.idleTimeStepper->setValue(30);
    EXPECT_EQ(prefs.idleTime(), 30);
    EXPECT_EQ(pane.idleTimeTextField->text(), "30");

    EXPECT_EQ(pane.webcamCustomMessageTextField->text(), "on air");
    takeNotes();
    pane.webcamCustomStatusCheckbox->click();
    EXPECT_TRUE(pane.webcamCustomMessageTextField->text().isEmpty());
    EXPECT_EQ(prefs.webcamCustomStatusMessage(), "on air");
    pane.webcamCustomStatusCheckbox->click();
    pane.webcamCustomMessageTextField->setText("back soon");
    pane.doWebcamCustomMessage(pane.webcamCustomMessageTextField);
    EXPECT_EQ(prefs.webcamCustomStatusMessage(), "back soon");
    // Switching off announces an empty message, hence the trailing space, while the stored text
    // remains. Switching on announces that stored text, and an edit announces the new one.
    EXPECT_EQ(takeNotes(), (QStringList{"PrlP_WebcamCustomMessageChanged ", "PrlP_WebcamCustomMessageChanged on air",
                                        "PrlP_WebcamCustomMessageChanged back soon"}));

    pane.invisibleConnectCheckbox->click();
    EXPECT_TRUE(prefs.invisibleSignInFlagForUser(alice));
    pane.gamesAutoStatusCheckbox->click();
    EXPECT_TRUE(prefs.gamesAutoStatus());
    // Only the games switch shows up here, so the change to invisible sign-in was stored for alice
    // without a notification.
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_GamesAutoStatusChanged 1"});
}

TEST_F(PrivacyPaneTest, TheIgnoreListChangesThroughTheServiceAndShowsWhatItConfirmed)
{
    // The pane looks typed names up in the same registry, so the friend flag set on this object is
    // what it finds for "fred".
    PrlUserPtr const friendly = registry.userWithID("fred", 0);
    friendly->setIsFriend(true);
    account.setProfiles({alice});
    prefs.setIgnoreMode(0);
    prefs.setIgnoreList({registry.userWithID("ann", 0), registry.userWithID("cy", 0), registry.userWithID("dee", 0)});
    loaded();
    EXPECT_EQ(rows(), (QStringList{"ann", "cy", "dee"}));
    EXPECT_FALSE(pane.addUesrTextField->isEnabled());
    EXPECT_FALSE(pane.ignoreListAddButton->isEnabled());

    takeNotes();
    pane.ignoreModeMatrix->button(1)->click();
    EXPECT_EQ(prefs.ignoreMode(), 1);
    // The callback's flag is the reverse of the mode number: mode 1, which uses the list, sends
    // block 0, and mode 0 sends block 1.
    EXPECT_EQ(serviceRequests, QStringList{"block 0"});
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_IgnoreListChangedNotification"});
    EXPECT_TRUE(pane.addUesrTextField->isEnabled());

    // Oneself and friends are refused; anybody else is asked of the service, and shows once it confirmed.
    struct Case {
        char const* typed;
        char const* error;
    };
    for (Case const& c : {Case{"alice", "You can't ignore yourself."},
                          Case{"fred", "You must first remove fred from your friend list before you can ignore them."}}) {
        pane.addUesrTextField->setText(QString::fromLatin1(c.typed));
        ASSERT_TRUE(pane.ignoreListAddButton->isEnabled()) << c.typed;
        pane.ignoreListAddButton->click();
        EXPECT_EQ(pane.lastIgnoreError(), c.error);
    }
    // Neither refused name reached the service, so the request from the mode change is still the
    // only one.
    EXPECT_EQ(serviceRequests, QStringList{"block 0"});
    pane.addUesrTextField->setText("bob");
    pane.ignoreListAddButton->click();
    EXPECT_EQ(serviceRequests.last(), "ignore bob");
    EXPECT_TRUE(pane.addUesrTextField->text().isEmpty());
    // The request is sent and the field emptied, yet the list still has its three rows, because
    // the service has not answered.
    EXPECT_EQ(rows().size(), 3);
    // Stands in for the service's answer. The list has to be stored before the notification goes
    // out, because the pane reads it again when that arrives.
    prefs.setIgnoreList({registry.userWithID("ann", 0), registry.userWithID("bob", 0), registry.userWithID("cy", 0),
                         registry.userWithID("dee", 0)});
    appframe::NotificationCenter::defaultCenter().post(kIgnoreListChangedNotification);
    EXPECT_EQ(rows(), (QStringList{"ann", "bob", "cy", "dee"}));

    // Removing sends one request a row, the highest first; the rows wait for the confirmation.
    pane.ignoreListTableView->item(0)->setSelected(true);
    pane.ignoreListTableView->item(2)->setSelected(true);
    ASSERT_TRUE(pane.ignoreListRemoveButton->isEnabled());
    serviceRequests.clear();
    pane.ignoreListRemoveButton->click();
    // Rows 0 and 2 are ann and cy. Going from the highest row down keeps the lower indexes valid
    // even if a row were to go away in between.
    EXPECT_EQ(serviceRequests, (QStringList{"unignore cy", "unignore ann"}));
    EXPECT_EQ(rows().size(), 4);

    pane.ignoreModeMatrix->button(0)->click();
    EXPECT_EQ(serviceRequests.last(), "block 1");
    EXPECT_FALSE(pane.ignoreListRemoveButton->isEnabled());
}

TEST_F(PrivacyPaneTest, DroppedFriendsAreRefusedAndTheOthersAddedAtTheRow)
{
    PrlUserPtr const fred = registry.userWithID("fred", 0);
    registry.addFriend(fred);
    prefs.setIgnoreMode(0);  // the add field is off, the list still takes drops
    prefs.setIgnoreList({registry.userWithID("ann", 0), registry.userWithID("cy", 0)});
    loaded();
    // A group's drag carries only its name under another type, so there is nobody to ignore and
    // the drag is turned down on entry.
    appframe::Pasteboard groups;
    groups.setPropertyList(PrlFriendListGroupPboardType, QStringList{"Family"});
    EXPECT_EQ(pane.draggingEntered(groups, {}), appframe::DragOperation::None) << "a group without friends' identities";

    QString const gus = registry.userWithID("gus", 0)->identity()->stringValue();
    appframe::Pasteboard friends;
    friends.setPropertyList(PrlFriendListBuddiesPboardType,
                            QVariantMap{{"UserIdentities", QStringList{gus, fred->identity()->stringValue(),
                                                                       registry.userWithID("ann", 0)->identity()->stringValue(), ""}}});
    // One usable identity is enough for the drag to be accepted. The friend, the user already
    // listed and the empty text are sorted out only at the drop.
    EXPECT_EQ(pane.draggingEntered(friends, {}), appframe::DragOperation::Copy);
    // Row 1 lies between ann and cy, and gus goes in there. Fred is refused as a friend, ann is
    // already listed, and neither the empty text nor "::" names a user, so one request remains.
    pane.acceptDrop({gus, fred->identity()->stringValue(), registry.userWithID("ann", 0)->identity()->stringValue(), "", "::"}, 1);
    // Unlike a typed name, a dropped one shows at once, before any confirmation.
    EXPECT_EQ(rows(), (QStringList{"ann", "gus", "cy"}));
    EXPECT_EQ(serviceRequests, QStringList{"ignore gus"});
    // A drop can hold several friends, so the message speaks of friends in general and does not
    // name fred.
    EXPECT_EQ(pane.lastIgnoreError(), "You must first remove friends from your list before you can ignore them.");
}
