#pragma once
// The queue of notifiers: the process-wide manager, whose delegate shows them on the desktop, and
// one manager per discussion, which shows them in the conversation. A notifier the delegate does
// not show gets the manager's own dialog: a modal alert, or for a discussion a sheet on its
// window.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "app/Alerts/PrlNotifier.h"

class QWidget;
namespace appframe {
class Alert;
}

// Shows and takes down notifiers. Each question is optional: no answer (nullopt) means the
// delegate does not respond to it.
class PrlNotifierManagerDelegate {
public:
    virtual ~PrlNotifierManagerDelegate() = default;
    // true: shown; false lets the manager show its own dialog.
    virtual std::optional<bool> displayPrlNotifier(PrlNotifier&) { return std::nullopt; }
    virtual std::optional<bool> removePrlNotifier(PrlNotifier&) { return std::nullopt; }
    virtual std::optional<bool> multiplePrlNotifierCapable(PrlNotifier&) { return std::nullopt; }
};

class PrlNotifierManager {
public:
    // The process-wide manager, made on first use and kept for the run.
    static PrlNotifierManager& sharedManager();
    PrlNotifierManager() = default;
    PrlNotifierManager(PrlNotifierManager const&) = delete;
    PrlNotifierManager& operator=(PrlNotifierManager const&) = delete;
    virtual ~PrlNotifierManager() = default;

    int count() const { return static_cast<int>(m_queue.size()); }
    PrlNotifierPtr currentNotifier() const { return m_queue.value(0); }
    PrlNotifierPtr notifierWithID(qint32 identifier) const;
    // The queued notifiers about an equal object; for an invalid object, those about none.
    QList<PrlNotifierPtr> notifiersWithActionObject(QVariant const& object) const;

    // Queues the notifier (in the place of one about an equal action object) and shows it.
    void addNotifier(PrlNotifierPtr const& notifier);
    void removeNotifier(PrlNotifierPtr const& notifier);
    void removeNotifierFamily(QString const& family);
    void updateNotifier(PrlNotifierPtr const&) {}
    // Removes it (the current one when null), then shows the first queued one when it is not shown.
    void dismissNotifier(PrlNotifierPtr notifier = {});
    void dismissNotifierFamily(QString const& family);

    // Not retained.
    void setDelegate(PrlNotifierManagerDelegate* delegate) { m_delegate = delegate; }
    PrlNotifierManagerDelegate* delegate() const { return m_delegate; }
    bool multipleNotifierCapableUI(PrlNotifier& notifier) const;
    // What notifiers keep of their manager: it reads as gone once the manager is.
    std::shared_ptr<PrlNotifierManager* const> const& handle() const { return m_handle; }

protected:
    virtual void displayNotifierUI(PrlNotifierPtr const& notifier);
    virtual void removeNotifierUI(PrlNotifierPtr const& notifier);
    // The manager's own dialog for a notifier: its title, its message as it stands, its button texts.
    static appframe::Alert* alertFor(PrlNotifier const& notifier);
    // Marks it shown; false when it was already, or when the delegate shows it.
    bool offerToDelegate(PrlNotifier& notifier);

private:
    QList<PrlNotifierPtr> m_queue;
    QHash<QString, PrlNotifierPtr> m_families;
    PrlNotifierManagerDelegate* m_delegate = nullptr;
    std::shared_ptr<PrlNotifierManager* const> const m_handle = std::make_shared<PrlNotifierManager* const>(this);
};

// Where a discussion's sheets go: the window of the discussion's view (the conversation windows
// provide it; a test, its own).
class PrlDiscussionWindows {
public:
    virtual ~PrlDiscussionWindows() = default;
    virtual QWidget* windowForDiscussion(QObject* discussion) = 0;
    static PrlDiscussionWindows* shared();
    static void setShared(PrlDiscussionWindows* windows);
};

class PrlConversationNotifierManager : public PrlNotifierManager {
public:
    // The discussion is not retained.
    explicit PrlConversationNotifierManager(QObject* discussion) : m_discussion(discussion) {}
    QObject* discussion() const { return m_discussion; }
    void sheetAlertDidEnd(appframe::Alert& alert, int returnCode, PrlNotifierPtr const& notifier);

protected:
    void displayNotifierUI(PrlNotifierPtr const& notifier) override;
    void removeNotifierUI(PrlNotifierPtr const& notifier) override;
    // The window the sheets go on: the discussion's.
    virtual QWidget* sheetWindow() const;

private:
    QPointer<QObject> m_discussion;
};
