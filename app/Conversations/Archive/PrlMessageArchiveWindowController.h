#pragma once
// The message archive window: the archive users on the left ("All Users", "Group Chats", the
// contacts), the selected user's entries (or the results of the search field's words) beside
// them in date order, and the chosen entry's transcript below, in the archive's message style. A
// search typed while the search index is being built says so and runs when it is done. Export saves the chosen entry through a save
// panel with the format pop-up; Delete moves the chosen entries to the trash after asking.
// Main thread only.

#include <QList>
#include <QPointer>

#include "app/Conversations/Archive/PrlFileExportView.h"
#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/WebView/PrlTranscriptView.h"
#include "platform/appframe/WindowController.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

class PrlMessageArchiveWindowController : public appframe::WindowController, private OrvIMHTMLViewOwner {
    Q_OBJECT

public:
    explicit PrlMessageArchiveWindowController(PrlMessageArchiveController& archive, QObject* parent = nullptr);
    ~PrlMessageArchiveWindowController() override;
    // The window of the shared archive controller.
    static PrlMessageArchiveWindowController& sharedController();

    // Shows the window, with the archive's entries listed from their file names, and the keyboard
    // in the search field.
    void show();
    // An archive file opened from outside: shown among all users, with the search text.
    bool openFile(QString const& path, QString const& searchText = {});

    QListWidget& usersList() const { return *m_users; }
    QLineEdit& searchField() const { return *m_search; }
    // Shown while the search waits for the index.
    QLabel& searchNote() const { return *m_searchNote; }
    QTableWidget& entriesTable() const { return *m_entries; }
    PrlTranscriptView& transcript() const { return *m_transcript; }
    // The discussion the transcript shows, none while no single entry is chosen.
    PrlDiscussionPtr shownDiscussion() const { return m_shownDiscussion; }
    PrlFileExportView& exportView() const { return *m_exportView; }
    // Enabled while exactly one entry is chosen.
    QPushButton& exportButton() const { return *m_export; }
    QList<PrlDiscussionArchivePtr> shownEntries() const { return m_shown; }
    QList<PrlDiscussionArchivePtr> selectedEntries() const;

    void selectUser(PrlArchiveUser* user);
    // The save panel as a sheet; the chosen entry is written to the chosen file.
    void exportConversation();
    // Asks, then deletes the selected entries.
    void deleteConversations();

private:
    void reloadUsers();
    void reloadEntries();
    void showSelectedEntry();
    void reportEntries() const;
    void showExportFailure(QString const& reason);

    // The transcript's questions: the chosen entry's discussion, pictures shown, nothing sent.
    OrvTranscriptDiscussion* discussion() override { return m_shownDiscussion.get(); }
    bool isShowingDisplayImages() const override { return true; }
    bool isConference() const override;
    bool isChat() const override;
    void handleURLLoadRequest(QUrl const&, QList<QPair<QString, QString>> const&) override {}

    PrlMessageArchiveController& m_archive;
    QListWidget* m_users;
    QLineEdit* m_search;
    QLabel* m_searchNote;
    QTableWidget* m_entries;
    PrlTranscriptView* m_transcript;
    PrlDiscussionPtr m_shownDiscussion;
    QPushButton* m_export;
    QPushButton* m_delete;
    QPointer<PrlFileExportView> m_exportView;
    QList<PrlArchiveUser*> m_listed;
    QList<PrlDiscussionArchivePtr> m_shown;
    QMetaObject::Connection m_userObserver;
};
