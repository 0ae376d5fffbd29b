#pragma once
// The address-book actions the other windows start: the web address book and a contact's detail
// page opened signed in, and a server card for a contact who accepted an add request. The
// controller also carries the address-book window: the server contacts by name, the card editor
// of the selected one and a toolbar with Add and Remove, its selection kept across data changes.
// One controller, installed from construction until destroyed. Main thread only.

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/AddressBook/PrlAddressBookEditDataSource.h"
#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "platform/appframe/DataSourceModels.h"
#include "platform/appframe/ItemViews.h"
#include "platform/appframe/Toolbar.h"

class PrlAddressBookCache;
namespace appframe {
class Alert;
}
class PrlPreferences;

// The server contacts in the cache's order, read anew on every call.
class PrlAddressBookDataSource : public appframe::TableDataSource {
public:
    explicit PrlAddressBookDataSource(std::function<PrlAddressBookCache*()> cache) : m_cache(std::move(cache)) {}

    // "first last", the one present, else the primary own-network ID, else the primary MSN ID.
    static QString displayNameForPerson(ab::Person const& person);

    int numberOfRows() override;
    QVariant objectValueForTableColumn(QString const& column, int row) override;
    ab::PersonPtr personForRow(int row) const;
    // Empty when the row's person has none.
    QString abuidIDForRow(int row) const;
    // -1 when no person carries it.
    int rowForABUID(QString const& abuid) const;
    QString abuidForPreviousABUID(QString const& abuid) const;
    // Empty when the user has no card.
    QString abuidForUser(PrlUser const& user) const;
    PrlAddressBookCache* cache() const { return m_cache(); }

private:
    std::function<PrlAddressBookCache*()> m_cache;
};

class PrlAddressBookController : public QObject,
                                 public appframe::Responder,
                                 public appframe::ToolbarDelegate,
                                 public appframe::ItemViewDelegate,
                                 public PrlAddressBookSync {
    Q_OBJECT
public:
    static QString const toolbarIdentifier;
    // The web pages, keys of the strings table "URLs" ("%@" the server, then the card's id).
    static QString const addressBookPage;
    static QString const contactDetailsPage;
    // The window's first size, the name list's width in it.
    static constexpr QSize windowSize{720, 520};
    static constexpr int nameListWidth = 200;

    // Over the cache (null while there is none) and the preferences.
    PrlAddressBookController(std::function<PrlAddressBookCache*()> cache, PrlPreferences& preferences);
    ~PrlAddressBookController() override;
    // The installed controller; null when none.
    static PrlAddressBookController* sharedController();
    // The program's address-book cache, the content controller's; null when it has none.
    static PrlAddressBookCache* programCache();

    void show();
    void showContactDetailsForUser(PrlUserPtr const& user);
    // The window with the user's card chosen for editing; for a user without a card the window
    // says so and offers to make one (a sheet, "Make a Card" or "Cancel"). The sheet, or null.
    appframe::Alert* showCardForUser(PrlUserPtr const& user);
    void addNewBuddyWithUser(PrlUserPtr const& user) override;
    PrlAddressBookDataSource& dataSource() { return m_nameDataSource; }

    // ---- the window, made on first use
    QMainWindow* window();
    void showWindow();
    void hide();
    appframe::TableView* nameTable() { return window() ? m_nameTable : nullptr; }
    appframe::TableView* editView() { return window() ? m_editView : nullptr; }
    appframe::Toolbar* toolbar() { return window() ? m_toolbar : nullptr; }
    PrlAddressBookEditDataSource* editDataSource() const { return m_editDataSource.get(); }
    QString lastSelectedABUID() const { return m_lastSelectedABUID; }

    void addContact(appframe::Sender sender);
    // Asks first; the card goes only on "Remove".
    void removeContact(appframe::Sender sender);
    // The row now selected, -1 when no person carries the id.
    int selectRowWithABUID(QString const& abuid);
    void tableViewSelectionDidChange();
    void onAddressBookDataChanged();

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar&) override { return m_toolbarIdentifiers; }
    QStringList defaultItemIdentifiers(appframe::Toolbar&) override { return m_toolbarIdentifiers; }

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    void setupToolbar();
    // For a test driving the program: the names the list shows, in order, as it shows them.
    void reportNames();
    void reloadCardEditor();
    void selectionDidChange() override { tableViewSelectionDidChange(); }
    void openWithLogin(QUrl const& url) const;
    void showRefusal(QString const& name, QString const& reason);
    void showAlert(QString const& message, QString const& information);

    std::function<PrlAddressBookCache*()> m_cache;
    PrlPreferences& m_preferences;
    PrlAddressBookDataSource m_nameDataSource;
    std::unique_ptr<PrlAddressBookEditDataSource> m_editDataSource;
    QString m_lastSelectedABUID;
    bool m_refreshingNames = false;  // the names table is read again: its selection passes
    QStringList m_toolbarIdentifiers;
    std::unique_ptr<QMainWindow> m_window;
    appframe::TableView* m_nameTable = nullptr;
    appframe::TableView* m_editView = nullptr;
    appframe::Toolbar* m_toolbar = nullptr;
};
