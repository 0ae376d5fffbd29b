/*
 * Shows the contacts of the address-book cache by name beside a field editor for the chosen card,
 * and opens a contact's web pages. The name table asks a data source that reads the cache on each
 * call; a selection, made by hand or by ABUID, gives the editor table a data source for that card.
 * Additions and removals are submitted to the cache, and its change notification leads back to
 * reload the names and restore the selection by ABUID. The window is built on first use, so entry
 * points that need the tables call window() first, while hiding, reporting and alerts leave an
 * unbuilt window alone.
 */
#include "app/AddressBook/PrlAddressBookController.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QUrl>

#include "app/AddressBook/PrlCardActions.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlAddressBookCache.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlAlert.h"
#include "app/UI/PrlTestReport.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Values.h"
#include "platform/desktop/Workspace.h"

QString const PrlAddressBookController::toolbarIdentifier APPFRAME_CONSTANT = QStringLiteral("addressBookToolbar");
QString const PrlAddressBookController::addressBookPage APPFRAME_CONSTANT = QStringLiteral("http://%@");
QString const PrlAddressBookController::contactDetailsPage APPFRAME_CONSTANT = QStringLiteral("http://%@/?VPC=detailed&id=%@");

using namespace PrlABPerson;

namespace {

// Hands out a reference to the pointer itself, so the constructor and destructor can assign
// through it; it is null until a controller is constructed.
PrlAddressBookController*& installed()
{
    static PrlAddressBookController* controller = nullptr;
    return controller;
}

QString localized(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, QString());
}

// A page of the strings table "URLs" with its "%@" filled in order: the server, then the rest.
QUrl webPage(QString const& format, QStringList const& fillers)
{
    // The format is also the lookup key, so the strings table can supply a whole different URL.
    QString text = appframe::Bundle::main().localizedString(format, QString(), QStringLiteral("URLs"));
    for (QString const& filler : fillers) {
        qsizetype const at = text.indexOf(QLatin1String("%@"));
        // Each filler takes the first placeholder still left, so the list order must match the
        // order in the text. Fillers beyond the last placeholder are dropped.
        if (at < 0)
            break;
        text.replace(at, 2, filler);
    }
    // Strict parsing turns malformed text into an invalid URL, which openWithLogin then ignores.
    return QUrl(text, QUrl::StrictMode);
}

} // namespace

// ---- the people data source

QString PrlAddressBookDataSource::displayNameForPerson(ab::Person const& person)
{
    QString const first = firstName(person), last = lastName(person);
    if (!first.isEmpty() && !last.isEmpty())
        return first + QLatin1Char(' ') + last;
    // At most one of the two parts has text here, so joining them gives that part without a stray
    // space.
    if (!first.isEmpty() || !last.isEmpty())
        return first + last;
    // An ID list whose primary value is empty does not end the search; the next property is tried.
    // A person with neither name nor ID gets an empty text, for which removeContact has its own
    // wording.
    for (QString const* property : {&kABOrvaneInstantProperty, &kABMSNInstantProperty}) {
        ab::MultiValue const ids = person.multiValue(*property);
        if (!ids.isEmpty())
            if (QString const id = primaryValue(ids).toString(); !id.isEmpty())
                return id;
    }
    return {};
}

int PrlAddressBookDataSource::numberOfRows()
{
    PrlAddressBookCache* const cache = m_cache();
    return cache ? int(cache->sortedPeople().size()) : 0;
}

// The column is ignored, which lets reportNames pass an empty one. A row outside the list gives an
// empty string.
QVariant PrlAddressBookDataSource::objectValueForTableColumn(QString const&, int row)
{
    ab::PersonPtr const person = personForRow(row);
    return person ? displayNameForPerson(*person) : QString();
}

ab::PersonPtr PrlAddressBookDataSource::personForRow(int row) const
{
    PrlAddressBookCache* const cache = m_cache();
    // Row -1 is an ordinary input: the context menu passes it on when the click lies below the
    // last name. It ends here as a null person.
    if (!cache || row < 0 || std::size_t(row) >= cache->sortedPeople().size())
        return nullptr;
    return cache->sortedPeople()[std::size_t(row)];
}

QString PrlAddressBookDataSource::abuidIDForRow(int row) const
{
    ab::PersonPtr const person = personForRow(row);
    return person ? person->text(kOrvaneABUIDProperty) : QString();
}

int PrlAddressBookDataSource::rowForABUID(QString const& abuid) const
{
    PrlAddressBookCache* const cache = m_cache();
    // An empty id is turned away before the search, because a person without an ABUID also reads
    // as empty text and would match.
    if (!cache || abuid.isEmpty())
        return -1;
    std::vector<ab::PersonPtr> const& people = cache->sortedPeople();
    // A linear search in list order; should two people carry the same id, the first row wins.
    for (std::size_t row = 0; row < people.size(); ++row)
        if (people[row]->text(kOrvaneABUIDProperty) == abuid)
            return int(row);
    return -1;
}

QString PrlAddressBookDataSource::abuidForPreviousABUID(QString const& abuid) const
{
    PrlAddressBookCache* const cache = m_cache();
    // Without a cache there is nothing to translate with, so the id comes back unchanged and
    // callers can still compare it.
    return cache ? cache->abuidForPreviousABUID(abuid) : abuid;
}

QString PrlAddressBookDataSource::abuidForUser(PrlUser const& user) const
{
    PrlAddressBookCache* const cache = m_cache();
    ab::PersonPtr const person = cache ? cache->userWithPrlUser(user) : nullptr;
    return person ? person->text(kOrvaneABUIDProperty) : QString();
}

// ---- the controller

PrlAddressBookController::PrlAddressBookController(std::function<PrlAddressBookCache*()> cache, PrlPreferences& preferences)
    : m_cache(cache), m_preferences(preferences), m_nameDataSource(std::move(cache))
{
    // The newest controller takes the place of an earlier one. m_cache was copied from the
    // parameter before the data source moved it away, which holds because m_cache is declared
    // first.
    installed() = this;
    PrlAddressBookSync::setShared(this);
    // Registered here and not with the window, so a refusal is reported even when the address book
    // has not been opened.
    appframe::NotificationCenter::defaultCenter().addObserver(this, kABC_AddressBookChangeRefused, {}, [this](appframe::Notification const& n) {
        showRefusal(n.userInfo.value(QStringLiteral("name")).toString(), n.userInfo.value(QStringLiteral("reason")).toString());
    });
    appframe::NotificationCenter::defaultCenter().addObserver(this, kABC_AddressBookCacheNotKept, {}, [this](appframe::Notification const& n) {
        showAlert(localized(QStringLiteral("The address book could not be saved on this computer.")),
                  appframe::format(localized(QStringLiteral("Changes the server has not confirmed yet are kept while Parlane runs and "
                                                            "saved as soon as the disk allows (%@).")),
                                   n.userInfo.value(QStringLiteral("reason")).toString()));
    });
}

PrlAddressBookController::~PrlAddressBookController()
{
    // The observers' lambdas hold this as a plain pointer, so they must be gone before the members
    // they use.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    // The comparison keeps a controller that was installed after this one in place; the same goes
    // for the shared sync below.
    if (installed() == this)
        installed() = nullptr;
    if (PrlAddressBookSync::shared() == this)
        PrlAddressBookSync::setShared(nullptr);
    // The view lets go of its data source while both still exist. m_editView is null when the
    // window was not built.
    if (m_editView)
        m_editView->setDataSource(nullptr, {});
}

PrlAddressBookController* PrlAddressBookController::sharedController()
{
    return installed();
}

PrlAddressBookCache* PrlAddressBookController::programCache()
{
    // The cast gives null both when no cache is kept under that name and when the one kept there
    // is of another type.
    return dynamic_cast<PrlAddressBookCache*>(OrvContentController::sharedController().cache(QStringLiteral("addressbook")));
}

void PrlAddressBookController::openWithLogin(QUrl const& url) const
{
    // With the page formats as written above, an empty server name leaves a URL without a host,
    // and the request ends here quietly.
    if (!url.isValid() || url.host().isEmpty())
        return;
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
        main->launchOrvaneURLWithLogin(url);
}

void PrlAddressBookController::show()
{
    openWithLogin(webPage(addressBookPage, {m_preferences.defaultAddressBookServer()}));
}

void PrlAddressBookController::showContactDetailsForUser(PrlUserPtr const& user)
{
    // Users of other networks have no page on this server, and a user without a card has no id to
    // ask for; both cases return without a message.
    if (!user || !user->isOrvane())
        return;
    QString const abuid = m_nameDataSource.abuidForUser(*user);
    if (abuid.isEmpty())
        return;
    // The id is the server's, but as a query value it may hold nothing that adds a parameter.
    QString const id = QString::fromLatin1(QUrl::toPercentEncoding(abuid));
    // An id of 7&x=1 arrives here as 7%26x%3D1 and so stays within the id parameter. The server
    // comes first, as in the format.
    openWithLogin(webPage(contactDetailsPage, {m_preferences.defaultAddressBookServer(), id}));
}

appframe::Alert* PrlAddressBookController::showCardForUser(PrlUserPtr const& user)
{
    // The window comes up before anything else because the sheet below is attached to it.
    showWindow();
    if (!user || !m_cache())
        return nullptr;
    // Both conditions are needed: a card may be known for the user and yet have no row in the
    // list, in which case the offer below is made.
    if (QString const abuid = m_nameDataSource.abuidForUser(*user); !abuid.isEmpty() && selectRowWithABUID(abuid) >= 0)
        return nullptr;
    auto* const sheet = appframe::Alert::alertWithMessageText(
        appframe::format(localized(QStringLiteral("%@ has no card in your address book yet.")), user->displayName()),
        localized(QStringLiteral("Make a Card")), localized(QStringLiteral("Cancel")), {},
        localized(QStringLiteral("A card keeps the contact's names, numbers and addresses; it is saved on the server.")));
    // The user is captured as a shared pointer, so it is still there when the sheet is answered,
    // after this method has returned.
    sheet->beginSheetModalForWindow(window(), [this, user](appframe::Alert&, int code) {
        if (code != appframe::AlertDefaultReturn)
            return;
        addNewBuddyWithUser(user);
        // The id is looked up afresh. If a card for the user turned up while the sheet was open,
        // addNewBuddyWithUser added nothing and this selects the existing card.
        if (QString const abuid = m_nameDataSource.abuidForUser(*user); !abuid.isEmpty())
            selectRowWithABUID(abuid);
    });
    return sheet;
}

void PrlAddressBookController::addNewBuddyWithUser(PrlUserPtr const& user)
{
    PrlAddressBookCache* const cache = m_cache();
    // A user who already has a card is left alone, so repeated calls do not make duplicates.
    if (!user || !cache || cache->userWithPrlUser(*user))
        return;
    ab::PersonPtr const person = ab::Person::initSolitary();
    ab::MultiValue ids;
    // The ID is filed under the label from which the editor's first row reads, and made primary
    // because displayNameForPerson takes the primary value.
    ids.setPrimaryIdentifier(ids.add(user->userID(), kABOtherLabel));
    // When the user's network has no matching property, the card is still submitted, but without
    // an ID.
    if (QString const property = instantPropertyForUser(*user); !property.isEmpty())
        person->setValue(property, ids);
    // The order matters: the card must be entered before it can be edited, and the edit is what
    // sends it. addContact stops after the first step and leaves the second to the user's typing.
    cache->submitAddForPerson(person);
    cache->submitEditForPerson(person);
}

// ---- the window

QMainWindow* PrlAddressBookController::window()
{
    if (m_window)
        return m_window.get();
    // m_window is set before the tables are built, so a call back into window() during the setup
    // finds it and does not start a second window.
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("AddressBookWindow"));
    m_window->setWindowTitle(localized(QStringLiteral("Address Book")));
    // The splitter belongs to the window and the tables to the splitter; the raw table pointers
    // stay valid as long as m_window does.
    auto* const split = new QSplitter(m_window.get());
    m_nameTable = new appframe::TableView(split);
    m_nameTable->setObjectName(QStringLiteral("nameTable"));
    m_nameTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_nameTable->setDataSource(&m_nameDataSource, {{QStringLiteral("name"), localized(QStringLiteral("Name"))}});
    // As delegate, the controller hears of selection changes through selectionDidChange, which
    // forwards to tableViewSelectionDidChange.
    m_nameTable->setDelegate(this);
    m_nameTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is in viewport coordinates, as indexAt expects, and is mapped to the screen for
    // the menu. No menu opens when no item was added.
    connect(m_nameTable, &QWidget::customContextMenuRequested, this, [this](QPoint const& at) {
        QMenu menu;
        if (PrlCardActions::addItemsForCard(menu, m_nameDataSource.personForRow(m_nameTable->indexAt(at).row())) > 0)
            menu.exec(m_nameTable->viewport()->mapToGlobal(at));
    });
    m_editView = new appframe::TableView(split);
    m_editView->setObjectName(QStringLiteral("editView"));
    m_editView->setDataSource(nullptr, {});
    // The names and the values take their panes' widths.
    for (appframe::TableView* const table : {m_nameTable, m_editView})
        table->horizontalHeader()->setStretchLastSection(true);
    m_window->setCentralWidget(split);
    setupToolbar();
    // Room for the names and for a card's fields beside them.
    m_window->resize(windowSize);
    // The first split is 200 for the names and 720 - 200 = 520 for the card.
    split->setSizes({nameListWidth, windowSize.width() - nameListWidth});
    // Observed from here because the handler works on the tables. The early return at the top
    // keeps it from being registered twice.
    appframe::NotificationCenter::defaultCenter().addObserver(this, kABC_AddressBookChangedAndLoaded, {},
                                                              [this](appframe::Notification const&) { onAddressBookDataChanged(); });
    return m_window.get();
}

// The window opens on a card: the one chosen last, else the first; the row framed is the row
// whose card is shown.
void PrlAddressBookController::showWindow()
{
    if (QMainWindow* const shown = window()) {
        // A selection that survived from the last showing is left as it is.
        if (m_nameTable->selectedRow() < 0 && m_nameDataSource.numberOfRows() > 0) {
            // The remembered id is translated first, since the card may have a new id by now. If
            // it has no row, rowForABUID gives -1 and std::max turns that into row 0, the first
            // card.
            int const last = m_nameDataSource.rowForABUID(m_nameDataSource.abuidForPreviousABUID(m_lastSelectedABUID));
            selectRowWithABUID(m_nameDataSource.abuidIDForRow(std::max(last, 0)));
        }
        shown->show();
        shown->raise();
        shown->activateWindow();
        // Comes after show(), because reportNames does nothing while the window is hidden.
        reportNames();
    }
}

void PrlAddressBookController::reportNames()
{
    if (!PrlTestReport::enabled() || !m_window || !m_window->isVisible())
        return;
    int const rows = m_nameDataSource.numberOfRows();
    PrlTestReport::Block const block;
    PrlTestReport::count("cards", rows);
    for (int row = 0; row < rows; ++row) {
        // visualRect answers in viewport coordinates, so the corner is mapped to the screen and
        // the size kept.
        QRect const place = m_nameTable->visualRect(m_nameTable->model()->index(row, 0));
        PrlTestReport::rect("listed", m_nameDataSource.objectValueForTableColumn({}, row).toString(),
                            QRect(m_nameTable->viewport()->mapToGlobal(place.topLeft()), place.size()));
    }
}

void PrlAddressBookController::hide()
{
    // Closing hides the window without destroying it, so the tables, the selection and the editor
    // are there for the next showWindow.
    if (m_window)
        m_window->close();
}

void PrlAddressBookController::setupToolbar()
{
    // Filled in before the delegate is set, since the toolbar gets its allowed and default items
    // from this list.
    m_toolbarIdentifiers = {QStringLiteral("Add"), QStringLiteral("Remove")};
    m_toolbar = new appframe::Toolbar(toolbarIdentifier, m_window.get());
    m_toolbar->setAllowsUserCustomization(false);
    m_toolbar->setAutosavesConfiguration(false);
    m_window->addToolBar(m_toolbar);
    m_toolbar->setDelegate(this);
}

appframe::ToolbarItem* PrlAddressBookController::itemForItemIdentifier(appframe::Toolbar&, QString const& identifier, bool)
{
    // One entry for each identifier listed in setupToolbar; an identifier without an entry yields
    // no item. A new button needs both, plus its action in actionTable.
    struct Entry {
        QString identifier, image, label;
        char const* action;
    } const entries[] = {
        {QStringLiteral("Add"), QStringLiteral("AddFriend"), QStringLiteral("Add Contact"), "addContact:"},
        {QStringLiteral("Remove"), QStringLiteral("remove"), QStringLiteral("Remove Contact"), "removeContact:"},
    };
    for (Entry const& entry : entries)
        if (entry.identifier == identifier) {
            auto* const item = new appframe::ToolbarItem(identifier);
            item->setLabel(localized(entry.label));
            item->setImage(QIcon(QPixmap::fromImage(appframe::imageNamed(entry.image))));
            // The click comes back to this controller by action name, so the string must match a
            // key in actionTable exactly.
            item->setTarget(this);
            item->setAction(entry.action);
            return item;
        }
    return nullptr;
}

appframe::ActionTableBase const* PrlAddressBookController::actionTable() const
{
    static appframe::ActionTable<PrlAddressBookController> const actions{
        {"addContact:", &PrlAddressBookController::addContact},
        {"removeContact:", &PrlAddressBookController::removeContact},
    };
    return &actions;
}

void PrlAddressBookController::addContact(appframe::Sender)
{
    PrlAddressBookCache* const cache = m_cache();
    if (!cache || !window())
        return;
    ab::PersonPtr const person = ab::Person::initSolitary();
    cache->submitAddForPerson(person);  // sent with its first edit
    QString const abuid = person->text(kOrvaneABUIDProperty);
    // The card needs an id and a row before its editor can be opened.
    if (abuid.isEmpty() || selectRowWithABUID(abuid) < 0)
        return;
    m_editView->selectRow(0);
    // selectRowWithABUID has already filled the editor, so row 0 exists. Column 0 holds the field
    // name and column 1 the value.
    QModelIndex const value = m_editView->model()->index(0, 1);
    // Made current before editing starts, because reloadCardEditor spares the current row while
    // the user types.
    m_editView->setCurrentIndex(value);
    m_editView->edit(value);
}

void PrlAddressBookController::removeContact(appframe::Sender)
{
    PrlAddressBookCache* const cache = m_cache();
    if (!cache || !window())
        return;
    int const row = m_nameTable->selectedRow();
    // The person is held from before the question is asked. The list may change while the alert is
    // up, and the card removed is still the one named in it, not whichever has moved to that row.
    ab::PersonPtr const person = row >= 0 ? m_nameDataSource.personForRow(row) : nullptr;
    if (!person)
        return;
    QString const shown = PrlAddressBookDataSource::displayNameForPerson(*person);
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
        shown.isEmpty() ? localized(QStringLiteral("Remove this card?"))
                        : appframe::format(localized(QStringLiteral("Remove the card of %@?")), shown),
        localized(QStringLiteral("Remove")), localized(QStringLiteral("Cancel")), {},
        localized(QStringLiteral("The card is removed from your address book on the server too."))));
    // The flags are passed along because reparenting a widget without them would make it an
    // embedded child and not a window of its own.
    alert->setParent(window(), alert->windowFlags());  // asked over the address book
    if (alert->runModal() == appframe::AlertDefaultReturn)
        cache->submitRemoveForPerson(person);
}

// The server's refusal of a change, with its reason; the card reads as the server has it.
void PrlAddressBookController::showRefusal(QString const& name, QString const& reason)
{
    QString const message = name.isEmpty() ? localized(QStringLiteral("The address book server refused a change."))
                                           : appframe::format(localized(QStringLiteral("The address book server refused the change of %@.")), name);
    showAlert(message, reason.isEmpty() ? localized(QStringLiteral("It gave no reason.")) : reason);
}

void PrlAddressBookController::showAlert(QString const& message, QString const& information)
{
    auto* const alert = PrlAlert::alertWithMessageText(message, localized(QStringLiteral("OK")), {}, {}, information);
    // A visible window gets the message as a sheet. Otherwise the alert stands alone and deletes
    // itself on closing, since no one keeps its pointer; show() returns at once, so the
    // notification being handled is not held up.
    if (m_window && m_window->isVisible()) {
        alert->beginSheetModalForWindow(m_window.get(), [](appframe::Alert&, int) {});
        return;
    }
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

int PrlAddressBookController::selectRowWithABUID(QString const& abuid)
{
    int const row = m_nameDataSource.rowForABUID(abuid);
    if (row >= 0 && window()) {
        m_nameTable->selectRow(row);
        // Moves the current index along without touching the selection; onAddressBookDataChanged
        // reads it later to learn which row was framed.
        m_nameTable->selectionModel()->setCurrentIndex(m_nameTable->model()->index(row, 0), QItemSelectionModel::NoUpdate);
        // Called directly so that the editor is ready on return even if the row was already
        // selected and the table reports no change. A second run for the same card merely reloads
        // it.
        tableViewSelectionDidChange();
    }
    return row;
}

void PrlAddressBookController::tableViewSelectionDidChange()
{
    // During a reload of the names the selection is cleared and set again; reacting to that would
    // tear down the editor and any value being typed.
    if (!window() || !m_cache() || m_refreshingNames)
        return;
    int const row = m_nameTable->selectedRow();
    QString const abuid = row >= 0 ? m_nameDataSource.abuidIDForRow(row) : QString();
    if (row >= 0 && PrlTestReport::enabled())
        PrlTestReport::rect("card", m_nameDataSource.objectValueForTableColumn({}, row).toString(), m_window->geometry());
    // The card being edited stays in its editor, which reads it again: an edit of it sends it and
    // so lands here, and the cell committed and the keyboard's place in the table stay (also when
    // the server confirms a new card under its own id).
    if (m_editDataSource && !abuid.isEmpty() && m_nameDataSource.abuidForPreviousABUID(m_editDataSource->abuid()) == abuid) {
        // If the editor holds id a and the cache now translates a to 57, the selected row's 57
        // matches: editor and remembered id both move to 57 and the editor object stays.
        m_editDataSource->setABUID(m_lastSelectedABUID = abuid);
        reloadCardEditor();
        return;
    }
    // The editor goes before a new one takes its place: the view must not read a freed one.
    m_editView->setDataSource(nullptr, {});
    // With no row selected the editor stays empty, but m_lastSelectedABUID is kept so that the
    // card can be found again later.
    m_editDataSource.reset();
    if (row >= 0) {
        m_lastSelectedABUID = abuid;
        m_editDataSource = std::make_unique<PrlAddressBookEditDataSource>(*m_cache(), m_lastSelectedABUID);
        m_editView->setDataSource(m_editDataSource.get(),
                                  {{PrlAddressBookEditDataSource::nameColumn, localized(QStringLiteral("Field"))},
                                   {QStringLiteral("value"), localized(QStringLiteral("Value")), true}});
    }
    m_editView->reloadData();
}

// The editor reads the card again, all but a value being typed: the server's answer to the card
// may come while the user types the next one.
void PrlAddressBookController::reloadCardEditor()
{
    QWidget* const typing = QApplication::focusWidget();
    // Keyboard focus on a widget inside the viewport is taken to mean an open cell editor. Focus
    // on the table itself does not count, and the whole table is read again.
    if (!typing || !m_editView->viewport()->isAncestorOf(typing)) {
        m_editView->reloadData();
        return;
    }
    // Rows are refreshed one by one around the current one: while row 5 is being typed in, rows 0
    // to 4 and 6 onward are read again.
    int const editing = m_editView->currentIndex().row();
    for (int row = 0; row < m_editView->model()->rowCount(); ++row)
        if (row != editing)
            m_editView->dataSourceModel()->reloadRow(row);
}

void PrlAddressBookController::onAddressBookDataChanged()
{
    if (!window())
        return;
    QString abuid = m_nameDataSource.abuidForPreviousABUID(m_lastSelectedABUID);
    // Taken before the reload, which may lose the current index; -1 when no row was framed.
    int const framed = m_nameTable->currentIndex().row();
    {
        // The names are read again and the card chosen again; the editor follows once. When
        // that card is gone, the one now at its row (else the last) is shown in its place.
        QScopedValueRollback const refreshing(m_refreshingNames, true);
        m_nameTable->clearSelection();
        m_nameTable->reloadData();
        // If row 4 was framed and its card was the last of five, four rows remain and min(4, 3)
        // picks row 3, the new last one. With no rows left the old id stays and selects nothing.
        if (int const rows = m_nameDataSource.numberOfRows(); m_nameDataSource.rowForABUID(abuid) < 0 && framed >= 0 && rows > 0)
            abuid = m_nameDataSource.abuidIDForRow(std::min(framed, rows - 1));
        if (!abuid.isEmpty())
            selectRowWithABUID(abuid);
    }
    // Must follow the block: the flag is back to false here, and inside the block this call would
    // return at once.
    tableViewSelectionDidChange();
    reportNames();
}
