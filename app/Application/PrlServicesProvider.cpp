/*
 * Takes a request from a D-Bus slot through answer() to request(), which refuses it, performs it
 * at once or queues it, depending on the text, the connection and the queue's length.
 * processServicesQueue() later sends the waiting requests through the same perform(). An empty
 * result means accepted, not completed: perform() reports nothing back, so an ID that yields no
 * user is dropped silently.
 */
#include "app/Application/PrlServicesProvider.h"

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlIdentity.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"

QString const PrlScriptingObject::path APPFRAME_CONSTANT = QStringLiteral("/net/parlane/Parlane");

namespace {

QString localized(QString const& english) { return appframe::Bundle::main().localizedString(english, {}); }

} // namespace

PrlServicesProvider::PrlServicesProvider(std::function<bool()> isConnected, PrlUserController& users, PrlAppUser& account,
                                         PrlPreferences& preferences, PrlServicesWindows& windows)
    : m_isConnected(std::move(isConnected)), m_users(users), m_account(account), m_preferences(preferences), m_windows(windows)
{
}

QString PrlServicesProvider::refusalText() { return localized(QStringLiteral("Error: couldn't encrypt text.")); }

QString PrlServicesProvider::request(Request request, QString const& text)
{
    if (text.isEmpty())  // no selected text
        return refusalText();
    if (m_isConnected()) {
        perform(request, text);
        return {};
    }
    // Checked only while signed out: with 32 requests waiting, the 33rd is refused and the queued
    // ones stay.
    if (m_queue.size() >= queueLimit)
        return refusalText();
    m_queue.append({request, text});
    return {};
}

void PrlServicesProvider::processServicesQueue()
{
    // The queue is emptied before the first request runs, so a request added meanwhile goes into
    // the fresh m_queue and does not disturb this loop. The connection is not checked again here.
    QList<std::pair<Request, QString>> const queued = std::exchange(m_queue, {});
    for (auto const& [request, text] : queued)
        perform(request, text);
}

void PrlServicesProvider::perform(Request request, QString const& text)
{
    switch (request) {
    case Request::SendMessageTo:
        if (PrlUserPtr const user = m_users.userWithID(text.trimmed(), 0))
            m_windows.openConversation(user);
        break;
    case Request::SendAsMessage:
        m_windows.newInstantMessageWithText(text);
        break;
    case Request::AddContact:
        // Each step may yield null, which ends the request without opening the sheet. The user is
        // looked up by the normalized identity, not by the one built from the raw text.
        if (PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(text.trimmed(), 0))
            if (PrlIdentityPtr const normalized = identity->normalizedIdentity())
                if (PrlUserPtr const user = m_users.userWithIdentity(normalized))
                    m_windows.addFriend(user);
        break;
    case Request::SetSelectionAsStatus:
        if (!text.isEmpty()) {
            // Unlike setStatusMessage(), this also records the status among the recent custom
            // ones, from which the status menu is filled, and applies it with modifyStatus()
            // instead of setStatus().
            PrlStatus const status = PrlStatus::customStatusWithDndFlag(0, text, PrlStatus::NoLink);
            m_preferences.addRecentCustomStatusStorageString(status.customStatusStorageString());
            m_account.modifyStatus(status);
        }
        break;
    }
}

QString PrlServicesProvider::statusMessage() const { return m_account.status().displayString(); }

void PrlServicesProvider::setStatusMessage(QString const& text)
{
    // The match is exact and uses the localized word; text with other capitals or added spaces
    // becomes a custom status.
    bool const available = text.isEmpty() || text == localized(QStringLiteral("Available"));
    m_account.setStatus(available ? PrlStatus::statusWithCode(PrlStatus::Available)
                                  : PrlStatus::customStatusWithDndFlag(0, text, PrlStatus::NoLink));
}

PrlScriptingObject::PrlScriptingObject(PrlServicesProvider& provider, QObject* parent) : QObject(parent), m_provider(provider) {}

void PrlScriptingObject::answer(PrlServicesProvider::Request request, QString const& text)
{
    QString const refusal = m_provider.request(request, text);
    // An error reply needs a pending D-Bus call, so a slot invoked directly from within the
    // program drops the refusal text.
    if (!refusal.isEmpty() && calledFromDBus())
        sendErrorReply(QDBusError::Failed, refusal);
}
