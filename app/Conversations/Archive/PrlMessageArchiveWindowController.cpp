/*
 * Links three panes, users, entries and transcript, and hands searches and deletions to the
 * archive controller. Choosing a user goes through selectUser(), which stores the choice in the
 * archive and refills the table; the table's selection then decides which discussion the
 * transcript loads. m_listed and m_shown say by index what the rows of the two lists stand for, so
 * each must be replaced together with its widget's rows. Code that refills a list or moves its
 * current row blocks the widget's signals, and calls what has to follow itself.
 */
#include "app/Conversations/Archive/PrlMessageArchiveWindowController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlMessagesTransformer.h"
#include "app/Conversations/Styles/PrlStyle.h"
#include "app/PrlSearchField/PrlSearchField.h"
#include "app/UI/PrlAlert.h"
#include "app/UI/PrlTestReport.h"
#include "app/WebWindows/PrlWebModule.h"
#include "platform/appframe/Bundle.h"

namespace {

QString localized(char const* english)
{
    return appframe::Bundle::main().localizedString(QString::fromUtf8(english));
}

QMap<QString, QString> exportFormats()
{
    return {{QStringLiteral("html"), localized("HTML")},
            {QStringLiteral("txt"), localized("Plain Text")},
            {QStringLiteral("orvchat"), localized("Parlane Chat")}};
}

} // namespace

PrlMessageArchiveWindowController::PrlMessageArchiveWindowController(PrlMessageArchiveController& archive, QObject* parent)
    : appframe::WindowController(new QWidget, parent), m_archive(archive)
{
    QWidget* const frame = window();
    frame->setWindowTitle(localized("Message Archive"));
    // The widgets made without a parent here get one when a splitter or layout takes them in.
    m_users = new QListWidget;
    m_search = new PrlSearchField;  // without a data source: words to look for, no drop-down
    m_search->setPlaceholderText(localized("Search"));
    m_search->setClearButtonEnabled(true);
    m_searchNote = new QLabel(localized("The search index is being built: the search runs when it is ready."));
    m_searchNote->hide();
    m_entries = new QTableWidget(0, 3);
    m_entries->setHorizontalHeaderLabels({localized("Date"), localized("Participants"), localized("Preview")});
    m_entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_entries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_entries->horizontalHeader()->setStretchLastSection(true);
    m_transcript = PrlWebModule::shared().makeTranscriptView(this, nullptr);
    m_transcript->setStyle(PrlStyleController::sharedController().archiveStyle());
    m_export = new QPushButton(localized("Export…"));
    m_export->setEnabled(false);
    m_delete = new QPushButton(localized("Delete"));
    // A child of the window but in none of its layouts: it stays hidden until an export lends it
    // to a save panel.
    m_exportView = new PrlFileExportView(exportFormats(), frame);
    m_exportView->hide();

    auto* const right = new QSplitter(Qt::Vertical);
    right->addWidget(m_entries);
    right->addWidget(m_transcript->widget());
    auto* const split = new QSplitter(Qt::Horizontal);
    split->addWidget(m_users);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    auto* const bar = new QHBoxLayout;
    bar->addWidget(m_export);
    bar->addWidget(m_delete);
    bar->addStretch();
    bar->addWidget(m_search);
    auto* const layout = new QVBoxLayout(frame);
    layout->addLayout(bar);
    layout->addWidget(m_searchNote);
    layout->addWidget(split);
    frame->resize(800, 560);

    // Without a current row, row is -1 and value() gives null, so selectUser() is told that no
    // user is chosen.
    connect(m_users, &QListWidget::currentRowChanged, this, [this](int row) { selectUser(m_listed.value(row)); });
    connect(m_search, &QLineEdit::textChanged, this, [this](QString const& text) { m_archive.searchChanged(text); });
    connect(m_entries, &QTableWidget::itemSelectionChanged, this, &PrlMessageArchiveWindowController::showSelectedEntry);
    connect(m_export, &QPushButton::clicked, this, &PrlMessageArchiveWindowController::exportConversation);
    connect(m_delete, &QPushButton::clicked, this, &PrlMessageArchiveWindowController::deleteConversations);
    connect(&m_archive, &PrlMessageArchiveController::usersChanged, this, &PrlMessageArchiveWindowController::reloadUsers);
    // Comes last because it can go on to selectUser(), which needs the table, the note and the
    // transcript.
    reloadUsers();
}

PrlMessageArchiveWindowController::~PrlMessageArchiveWindowController()
{
    delete m_transcript->widget();  // it asks this controller for its discussion
    m_archive.setWindowVisible(false);
}

PrlMessageArchiveWindowController& PrlMessageArchiveWindowController::sharedController()
{
    // Made at the first call and held by a plain pointer, so the end of the program does not run
    // its destructor among those of the statics.
    static auto* const shared = new PrlMessageArchiveWindowController(PrlMessageArchiveController::sharedController());
    return *shared;
}

void PrlMessageArchiveWindowController::show()
{
    m_archive.setWindowVisible(true);
    m_archive.allUsers().loadArchives(m_archive.accountFolder());
    // A user chosen before stays chosen when the window is shown again.
    if (!m_archive.selectedUser())
        selectUser(&m_archive.allUsers());
    showWindow();
    m_search->setFocus();  // the window is for finding a conversation
}

bool PrlMessageArchiveWindowController::openFile(QString const& path, QString const& searchText)
{
    PrlDiscussionArchivePtr const entry = m_archive.openFile(path);
    show();
    selectUser(&m_archive.allUsers());
    m_search->setText(searchText);
    // A file that could not be opened still brings up the window with the search text; only the
    // result tells the caller.
    if (!entry)
        return false;
    // The row is looked for after the search text is set, since a search can change the rows. When
    // the entry is not among those shown, no row is selected and the result is still true.
    for (qsizetype row = 0; row < m_shown.size(); ++row)
        if (m_shown[row]->isEqual(*entry))
            m_entries->selectRow(int(row));
    return true;
}

void PrlMessageArchiveWindowController::reloadUsers()
{
    PrlArchiveUser* const selected = m_archive.selectedUser();
    m_listed = m_archive.users();
    // clear() and setCurrentRow() would otherwise emit currentRowChanged, and selectUser() would
    // change the archive's choice in the middle of the refill.
    QSignalBlocker const quiet(m_users);
    m_users->clear();
    for (PrlArchiveUser* const user : std::as_const(m_listed))
        m_users->addItem(user->displayName());
    // indexOf() gives -1 for no user or one no longer listed, which leaves the list without a
    // current row.
    m_users->setCurrentRow(int(m_listed.indexOf(selected)));
    // A load ends with no user chosen: the window goes on with all of them, and its search.
    if (!selected)
        selectUser(&m_archive.allUsers());
}

void PrlMessageArchiveWindowController::selectUser(PrlArchiveUser* user)
{
    // At most one user is observed at a time; without this, changes to users chosen earlier would
    // go on refilling the table.
    disconnect(m_userObserver);
    m_archive.setSelectedUser(user);
    if (user)
        m_userObserver = connect(user, &PrlArchiveUser::archiveDiscussionsChanged, this, &PrlMessageArchiveWindowController::reloadEntries);
    {
        // The choice may come from code as well as from a click, so the row is brought in line
        // with it; unblocked, that would call this method again.
        QSignalBlocker const quiet(m_users);
        m_users->setCurrentRow(int(m_listed.indexOf(user)));
    }
    // Only a change of the text starts a search otherwise, so words already in the field are
    // handed on again once the new user is set.
    if (!m_search->text().isEmpty())
        m_archive.searchChanged(m_search->text());
    reloadEntries();
}

namespace {

// Oldest first, then by file name; entries whose file name is no date last.
void sortByDate(QList<PrlDiscussionArchivePtr>& entries)
{
    std::ranges::stable_sort(entries, {}, [](PrlDiscussionArchivePtr const& entry) {
        QDateTime const date = entry->lastMessageDate();
        // The key is a pair: entries "b" and "a" of the same 5000 ms compare as (5000, "b") and
        // (5000, "a"), so "a" comes first. An entry without a date gets the largest qint64 and
        // lands behind every real date.
        return std::pair(date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max(), entry->archiveFileName());
    });
}

// The user takes part in a group's discussion as the others do, and comes first there; a
// conversation's entry names the other side alone.
QList<PrlUserPtr> listedParticipants(PrlDiscussionArchive const& entry)
{
    QList<PrlUserPtr> users = entry.participants();
    PrlDiscussionPtr const discussion = entry.discussion();
    PrlUserPtr const self = discussion && entry.isGroupDiscussion() ? discussion->identity() : nullptr;
    // With identity S and participants A and B the list becomes S, A, B. If S is among them
    // already, the list and its order stay as they are.
    if (self && std::ranges::none_of(users, [&](PrlUserPtr const& user) { return user && user->isEqual(*self); }))
        users.prepend(self);
    return users;
}

} // namespace

void PrlMessageArchiveWindowController::reloadEntries()
{
    PrlArchiveUser* const user = m_archive.selectedUser();
    m_shown = user ? user->archiveDiscussions() : QList<PrlDiscussionArchivePtr>();
    sortByDate(m_shown);
    m_searchNote->setVisible(m_archive.searchWaitsForIndex() && !m_search->text().isEmpty());
    // Changing the rows and clearing the selection would emit itemSelectionChanged;
    // showSelectedEntry() is to run once, when the rows match m_shown again.
    QSignalBlocker const quiet(m_entries);
    m_entries->setRowCount(int(m_shown.size()));
    PrlMessagesTransformer const preview;
    for (qsizetype row = 0; row < m_shown.size(); ++row) {
        PrlDiscussionArchive const& entry = *m_shown[row];
        QStringList names;
        for (PrlUserPtr const& participant : listedParticipants(entry))
            names << participant->displayName();
        // An entry without a valid date shows its file name instead, less the last extension only:
        // "a.b.txt" gives "a.b".
        QString const date = entry.lastMessageDate().isValid() ? QLocale().toString(entry.lastMessageDate().toLocalTime(), QLocale::ShortFormat)
                                                               : QFileInfo(entry.archiveFileName()).completeBaseName();
        m_entries->setItem(int(row), 0, new QTableWidgetItem(date));
        m_entries->setItem(int(row), 1, new QTableWidgetItem(names.join(QStringLiteral(", "))));
        m_entries->setItem(int(row), 2, new QTableWidgetItem(preview.transformedValue(entry.value(QStringLiteral("history"))).toString()));
    }
    // A selection belongs to row numbers, not to entries, so one kept over a refill could point at
    // a different conversation.
    m_entries->clearSelection();
    showSelectedEntry();
    reportEntries();
}

// For a test that drives the window from outside: the entries listed, by their participants.
void PrlMessageArchiveWindowController::reportEntries() const
{
    if (!PrlTestReport::enabled())
        return;
    PrlTestReport::Block const block;
    PrlTestReport::count("archived", int(m_shown.size()));
    // visualItemRect() counts from the viewport's corner, so the position is mapped to the screen
    // for a driver outside the program. Rows scrolled out of sight are not skipped.
    for (int row = 0; row < m_entries->rowCount(); ++row)
        if (QTableWidgetItem const* const names = m_entries->item(row, 1))
            PrlTestReport::rect("entry", names->text(),
                                QRect(m_entries->viewport()->mapToGlobal(m_entries->visualItemRect(names).topLeft()),
                                      m_entries->visualItemRect(names).size()));
}

QList<PrlDiscussionArchivePtr> PrlMessageArchiveWindowController::selectedEntries() const
{
    QList<PrlDiscussionArchivePtr> entries;
    // The entries come in the selection model's order, which need not be that of the rows. value()
    // gives null for a row beyond m_shown, and such a row is passed over.
    for (QModelIndex const& row : m_entries->selectionModel()->selectedRows())
        if (PrlDiscussionArchivePtr const entry = m_shown.value(row.row()))
            entries << entry;
    return entries;
}

void PrlMessageArchiveWindowController::showSelectedEntry()
{
    QList<PrlDiscussionArchivePtr> const entries = selectedEntries();
    m_export->setEnabled(entries.size() == 1);  // one conversation is written at a time
    // The discussion is loaded only when a single entry is chosen; none or several give null,
    // which empties m_shownDiscussion.
    PrlDiscussionPtr const shown = entries.size() == 1 ? entries.first()->loadDiscussion() : nullptr;
    // The same discussion again, or null after null, does not reload the transcript.
    if (shown == m_shownDiscussion)
        return;
    // Set before the load, because the transcript view asks discussion() for what it is to show.
    m_shownDiscussion = shown;
    m_transcript->loadTranscript();
}

bool PrlMessageArchiveWindowController::isConference() const
{
    // The cast of a null pointer gives null, so with nothing shown this and isChat() both answer
    // false.
    return dynamic_cast<PrlConference const*>(m_shownDiscussion.get()) != nullptr;
}

bool PrlMessageArchiveWindowController::isChat() const
{
    return dynamic_cast<PrlChat const*>(m_shownDiscussion.get()) != nullptr;
}

void PrlMessageArchiveWindowController::exportConversation()
{
    QList<PrlDiscussionArchivePtr> const entries = selectedEntries();
    if (entries.size() != 1)
        return;
    PrlDiscussionArchivePtr const entry = entries.first();
    QString name = QFileInfo(entry->archiveFileName()).completeBaseName();
    if (name.isEmpty() && entry->discussion())
        name = QFileInfo(entry->discussion()->generateArchiveFileName()).completeBaseName();
    auto* const panel = new appframe::SavePanel(window());
    panel->setWindowTitle(localized("Export Conversation"));
    // All three types are allowed at first; formatChanged() below narrows them to the chosen one.
    panel->setAllowedFileTypes({QStringLiteral("html"), QStringLiteral("txt"), QStringLiteral("orvchat")});
    panel->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    panel->selectFile(name + QStringLiteral(".html"));
    // The panel has to be set before formatChanged(), which does nothing without one. The call is
    // made by hand since choosing the format from code does not trigger it.
    m_exportView->setSavePanel(panel);
    m_exportView->setSelectedFormat(QStringLiteral("html"));
    m_exportView->formatChanged();
    m_exportView->setParent(nullptr);
    panel->setAccessoryView(m_exportView);
    m_exportView->show();
    // The lambda holds its own pointer to the entry, so the export goes on with it even if the
    // selection changes while the sheet is open.
    panel->beginSheetForWindow(window(), [this, entry](appframe::SavePanel& done, int result) {
        // The view is taken back after a cancel as well as after a save: left as the panel's
        // accessory it could be deleted along with it, and the next export needs it again.
        if (m_exportView) {
            m_exportView->hide();
            m_exportView->setParent(window());
            m_exportView->setSavePanel(nullptr);
        }
        QString reason;
        // Only the file name is passed on, not the format chosen in the pop-up. A cancelled sheet
        // writes nothing and shows no alert.
        if (result == appframe::PanelOK && !entry->writeToFile(done.filename(), &reason))
            showExportFailure(reason);
        done.deleteLater();
    });
}

void PrlMessageArchiveWindowController::showExportFailure(QString const& reason)
{
    PrlAlert* const alert = PrlAlert::alertWithMessageText(localized("The conversation could not be exported."), localized("OK"), {}, {}, reason);
    alert->beginSheetModalForWindow(window(), [](appframe::Alert&, int) {});
}

void PrlMessageArchiveWindowController::deleteConversations()
{
    QList<PrlDiscussionArchivePtr> const entries = selectedEntries();
    if (entries.isEmpty())
        return;
    PrlAlert* const alert = PrlAlert::alertWithMessageText(localized("Delete Conversations"), localized("Delete"), localized("Cancel"), {},
                                                           localized("Are you sure you want to delete the selected conversations?"));
    // The list is copied into the lambda, so the entries deleted are those selected when the
    // question was asked. The rows are not removed here: the table is refilled when the selected
    // user reports archiveDiscussionsChanged.
    alert->beginSheetModalForWindow(window(), [this, entries](appframe::Alert&, int code) {
        if (code == appframe::AlertDefaultReturn)
            m_archive.deleteDiscussions(entries);
    });
}
