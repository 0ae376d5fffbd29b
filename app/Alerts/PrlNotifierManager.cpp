/*
 * Keeps a queue of notifiers and sees that they are shown, answered and removed. Adding one
 * displays it at once: the delegate is asked first, and if it declines, the manager shows an
 * alert, either modal or, for a conversation, as a sheet. The answer performs the notifier's
 * action, which dismisses it, and dismissal displays the next waiting notifier. The notifier's
 * active flag ties this together: it is set before showing and cleared before taking down, so
 * calls that come back in the middle neither show nor close it twice.
 */
#include "app/Alerts/PrlNotifierManager.h"

#include <QApplication>
#include <QPushButton>

#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"

PrlNotifierManager& PrlNotifierManager::sharedManager()
{
    static auto* const manager = new PrlNotifierManager;
    return *manager;
}

PrlNotifierPtr PrlNotifierManager::notifierWithID(qint32 identifier) const
{
    for (PrlNotifierPtr const& notifier : m_queue) {
        if (notifier->identifier() == identifier)
            return notifier;
    }
    return nullptr;
}

QList<PrlNotifierPtr> PrlNotifierManager::notifiersWithActionObject(QVariant const& object) const
{
    QList<PrlNotifierPtr> found;
    for (PrlNotifierPtr const& notifier : m_queue) {
        QVariant const own = notifier->actionObject();
        // An invalid object asks for the notifiers that have no action object.
        if (object.isValid() ? own == object : !own.isValid())
            found.append(notifier);
    }
    return found;
}

void PrlNotifierManager::addNotifier(PrlNotifierPtr const& notifier)
{
    if (!notifier)
        return;
    bool replaced = false;
    // Two invalid variants compare equal, so without this test a notifier about nothing would
    // replace another about nothing.
    if (notifier->actionObject().isValid()) {
        QList<PrlNotifierPtr> const snapshot = m_queue;
        for (qsizetype index = 0; index < snapshot.size() && !replaced; ++index) {
            if (snapshot[index]->actionObject() == notifier->actionObject()) {
                // The newer notifier takes over the older one's place: with A about x and B about
                // y queued, adding C about y leaves A, C.
                m_queue[index] = notifier;
                replaced = true;
            }
        }
    }
    if (!replaced)
        m_queue.append(notifier);
    m_families.insert(notifier->family(), notifier);
    notifier->setManager(this);
    // Comes last because a modal alert may be answered, and the notifier dismissed, before this
    // call returns; by then it must be in the queue and know its manager.
    displayNotifierUI(notifier);
}

void PrlNotifierManager::removeNotifier(PrlNotifierPtr const& notifier)
{
    // A notifier that is not in the queue is ignored, which lets an answer dismiss the same one
    // twice.
    if (!notifier || !m_queue.contains(notifier))
        return;
    if (notifier->isActive())
        removeNotifierUI(notifier);
    // Whoever is still at work on it (its own action, a dialog) finishes with it this event.
    QMetaObject::invokeMethod(qApp, [kept = notifier] {}, Qt::QueuedConnection);
    m_families.remove(notifier->family());
    // Stays last: removeNotifierFamily passes a reference into m_queue itself, which must not be
    // used after the element is gone.
    m_queue.removeOne(notifier);
}

void PrlNotifierManager::removeNotifierFamily(QString const& family)
{
    // Runs backwards so that a removal does not shift the elements still to be visited. The size
    // is tested again because taking down a notifier calls the delegate, which may shorten the
    // queue. No waiting notifier is displayed afterwards, unlike in dismissNotifier.
    for (qsizetype index = m_queue.size() - 1; index >= 0; --index) {
        if (index < m_queue.size() && m_queue[index]->family() == family)
            removeNotifier(m_queue[index]);
    }
}

// Null means the current notifier. The parameter is a copy, so the notifier survives its removal
// from the queue.
void PrlNotifierManager::dismissNotifier(PrlNotifierPtr notifier)
{
    if (!notifier)
        notifier = currentNotifier();
    if (notifier)
        removeNotifier(notifier);
    if (PrlNotifierPtr const next = currentNotifier(); next && !next->isActive())
        displayNotifierUI(next);
}

void PrlNotifierManager::dismissNotifierFamily(QString const& family)
{
    // Takes just the notifier recorded last for the family. The test matters: passing null on
    // would dismiss the current notifier, whatever its family.
    if (PrlNotifierPtr const notifier = m_families.value(family))
        dismissNotifier(notifier);
}

bool PrlNotifierManager::multipleNotifierCapableUI(PrlNotifier& notifier) const
{
    return m_delegate && m_delegate->multiplePrlNotifierCapable(notifier).value_or(false);
}

// Returns true when the caller has to show the notifier itself, and false when it is already
// showing or the delegate took it.
bool PrlNotifierManager::offerToDelegate(PrlNotifier& notifier)
{
    if (notifier.isActive())
        return false;
    // Set before the delegate is called, since the delegate may answer at once and so dismiss the
    // notifier during the call.
    notifier.setActive(true);
    return !(m_delegate && m_delegate->displayPrlNotifier(notifier).value_or(false));
}

appframe::Alert* PrlNotifierManager::alertFor(PrlNotifier const& notifier)
{
    QString const ok = notifier.defaultActionText().isEmpty() ? appframe::Bundle::main().localizedString(QStringLiteral("OK"))
                                                              : notifier.defaultActionText();
    return appframe::Alert::alertWithMessageText(notifier.title(), ok, notifier.alternateActionText(), {}, notifier.message());
}

void PrlNotifierManager::displayNotifierUI(PrlNotifierPtr const& notifier)
{
    if (!offerToDelegate(*notifier))
        return;
    std::unique_ptr<appframe::Alert> const alert(alertFor(*notifier));
    // Blocks until the user answers while events still run, so the queue may have changed by the
    // time it returns.
    int const code = alert->runModal();
    if (code == appframe::AlertDefaultReturn)
        notifier->doDefaultAction();
    else if (code == appframe::AlertAlternateReturn)
        notifier->doAlternateAction();
    // Covers the codes that perform no action. After an action the notifier is already gone, and
    // this call just gives the next one its turn.
    dismissNotifier(notifier);
}

void PrlNotifierManager::removeNotifierUI(PrlNotifierPtr const& notifier)
{
    if (!notifier->isActive())
        return;
    notifier->setActive(false);
    if (m_delegate)
        m_delegate->removePrlNotifier(*notifier);
}

namespace {
// Not owned; null until setShared is called.
PrlDiscussionWindows* sharedWindows = nullptr;
}

PrlDiscussionWindows* PrlDiscussionWindows::shared()
{
    return sharedWindows;
}

void PrlDiscussionWindows::setShared(PrlDiscussionWindows* windows)
{
    sharedWindows = windows;
}

// Returns while the sheet is still open; the answer arrives later in sheetAlertDidEnd. The
// callback holds the notifier but just a plain pointer to this manager, which must therefore
// outlive the sheet.
void PrlConversationNotifierManager::displayNotifierUI(PrlNotifierPtr const& notifier)
{
    if (!offerToDelegate(*notifier))
        return;
    appframe::Alert* const alert = alertFor(*notifier);
    // Recorded before the sheet opens, so that removeNotifierUI can find the alert and end it.
    notifier->setUIObject(alert);
    alert->beginSheetModalForWindow(sheetWindow(), [this, notifier](appframe::Alert& ended, int code) {
        sheetAlertDidEnd(ended, code, notifier);
    });
}

QWidget* PrlConversationNotifierManager::sheetWindow() const
{
    return PrlDiscussionWindows::shared() && m_discussion ? PrlDiscussionWindows::shared()->windowForDiscussion(m_discussion)
                                                          : nullptr;
}

void PrlConversationNotifierManager::sheetAlertDidEnd(appframe::Alert& alert, int returnCode, PrlNotifierPtr const& notifier)
{
    // Cleared before the action, whose dismissal would otherwise reach removeNotifierUI and try to
    // end a sheet that has ended.
    notifier->setActive(false);
    alert.hide();
    if (returnCode == appframe::AlertDefaultReturn)
        notifier->doDefaultAction();
    else if (returnCode == appframe::AlertAlternateReturn)
        notifier->doAlternateAction();
    else
        return;
    dismissNotifier(notifier);
}

void PrlConversationNotifierManager::removeNotifierUI(PrlNotifierPtr const& notifier)
{
    if (!notifier->isActive())
        return;
    notifier->setActive(false);
    // A delegate that answers true has taken the notifier down itself. No answer counts as false,
    // and the sheet, if there is one, is ended here.
    if (delegate() && delegate()->removePrlNotifier(*notifier).value_or(false))
        return;
    if (auto* const alert = qobject_cast<appframe::Alert*>(notifier->uiObject()))
        alert->endSheet(appframe::AlertOtherReturn);
}
