// The peer-to-peer module's side of the messages: which go over a link, what the links report of
// them, and the registry's dump that the routing logs.
#include "kalo/Modules/KALOModuleSupport.h"
#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOLogging.h"

#include <cstdio>

using namespace kalo_modules;

namespace {

std::string nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    // A missing identity gives an empty name, which the dump can print and speaksForContact can
    // test for.
    return identity ? UTF8Text(NyxSharedPtr<KALOIdentity const>(identity)->username()) : std::string();
}

char const* typeWord(int type)
{
    switch (type) {
    case KALOPeerClient::Initiator: return "initiator";
    case KALOPeerClient::ReInitiator: return "re-initiator";
    case KALOPeerClient::Acceptor: return "acceptor";
    default: return "unknown";
    }
}

// A line formatted as the dump's fixed-size lines are: cut after 255 characters.
template <typename... Arguments>
std::string line(char const* format, Arguments... arguments)
{
    char buffer[256];
    // The size passed includes the terminator, so the buffer stays a valid string even when the
    // text is cut. Arguments must match the format exactly, which is why names are passed as C
    // strings.
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

}  // namespace

int KALOP2PModule::sendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                               NyxSharedPtr<KALOIdentity> to)
{
    if (!message || !to || !service())
        return 0;
    // Reduces the connection type to a yes or no: 1 and 2 both become 1, and 0 stays 0.
    int const direct = getConnectionType(to) > 0;
    // An offline contact is left to the server before any negotiation can start. If the engine no
    // longer exists, this check is skipped.
    if (NyxSharedPtr<KALOReliableMessaging> const engine = m_reliableMessaging.makeStrong(); engine && !engine->isBuddyOnline(to))
        return 0;
    // This comes before the negotiation below, so a message that may not use a link does not cause
    // one to be opened.
    if (!KALOPeerClient::isMessageAllowed(message, 1, direct))
        return 0;
    // The dump walks every table, so it is built only when the debug level will log it.
    if (NyxSharedPtr<NyxLogLogger> const log = logger(); log && log->isDebugEnabled()) {
        NyxSharedPtr<NyxString> const dump = NyxString::make("KALOP2PModule::sendMessage(): ");
        PrintP2PInfo(dump);
        log->debug(dump);
    }
    NyxSharedPtr<KALOPeerClient> const link = getConnectionForUser(to);
    // Both tests are needed: a link may be registered without being usable yet, and its message
    // then falls through to the server.
    if (direct && link) {
        KALOLogFormat(logger(), NyxLogLevel::Debug, "KALOP2PModule::sendMessage(): Found peer-to-peer client for user '%s'",
                      nameOf(to).c_str());
        return link->sendMessage(message);
    }
    KALOLogFormat(logger(), NyxLogLevel::Debug, "KALOP2PModule::sendMessage(): Did not find peer-to-peer client for user '%s'",
                  nameOf(to).c_str());
    // This message still goes by the server; the negotiation can only help later ones. An
    // acknowledgement alone does not start one.
    if (message->header.service != SVC_MSGACK)
        initiateP2PForUser(from, to);
    return 0;
}

// Whether every sender field (0, 1 and 4) of a message over the link names the link's contact.
bool KALOP2PModule::speaksForContact(KALOPeerClient& link, KALOMessage const& message) const
{
    std::string const contact = nameOf(link.remoteIdentity());
    // Without this test, a link whose contact is still unknown would accept a message with an
    // empty sender name.
    if (contact.empty())
        return false;
    // Every field is visited, not just the first of each key, so a second sender field naming
    // someone else also fails the message. The match is exact, so "Anna" does not pass for "anna".
    // A message with no sender field passes.
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        unsigned int const key = message.getFieldTypeAt(i);
        if ((key == KALO_FLD_USER_NAME || key == KALO_FLD_CURRENT_ID || key == KALO_FLD_SENDER) &&
            UTF8Text(message.getFieldValueAt(i)) != contact)
            return false;
    }
    return true;
}

void KALOP2PModule::onReceiveMessage(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message)
{
    NyxSharedPtr<IServiceAccess> const access = m_serviceAccess.makeStrong();
    if (!access || !link || !message)
        return;
    // A mismatch drops just this message; the link itself is left as it is.
    if (!speaksForContact(*link, *message)) {
        KALOLogFormat(logger(), NyxLogLevel::Warn, "Dropped a message %u on the peer link of %s: its sender is someone else",
                      message->header.service, nameOf(link->remoteIdentity()).c_str());
        return;
    }
    // The identity handed on is the link's own, not one read from the message.
    access->processPeerMessage(message, link->remoteIdentity());
}

void KALOP2PModule::onSendSucceeded(NyxSharedPtr<KALOPeerClient>, NyxSharedPtr<KALOMessage> message)
{
    if (NyxSharedPtr<IServiceAccess> const access = m_serviceAccess.makeStrong())
        access->sendSucceeded(message);
}

void KALOP2PModule::onSendFailed(NyxSharedPtr<KALOPeerClient>, NyxSharedPtr<KALOMessage> message)
{
    // A message the link could not deliver goes back to the service rather than being lost.
    onResendMessage(message);
}

void KALOP2PModule::onResendMessage(NyxSharedPtr<KALOMessage> message)
{
    // If the service is already gone, the message is not sent again.
    if (NyxSharedPtr<KALOService> const owner = service())
        owner->sendMessage(message);
}

void KALOP2PModule::onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                                    NyxSharedPtr<KALOIdentity> to)
{
    // Differs from the overload above in passing on the given sender and recipient.
    if (NyxSharedPtr<KALOService> const owner = service())
        owner->sendMessage(message, from, to);
}

void KALOP2PModule::PrintP2PInfo(NyxSharedPtr<NyxString> text) const
{
    if (!text)
        return;
    // The text is collected locally and appended once at the end, so whatever the caller already
    // had in its string is kept.
    std::string dump = "Peer-to-peer client state:\n";
    dump += line("    m_peerClientCounter: %u\n", m_peerClientCounter);
    dump += "    m_peerIDAliasLookupTable:\n";
    for (auto const& [alias, main] : m_peerIDAliasLookupTable)
        dump += "        Alias " + nameOf(alias) + " = Identity " + nameOf(main) + "\n";
    dump += "    m_peerClientIDLookupTable:\n";
    // Links are used here without a null check, so the table must never hold an empty one. Names
    // are joined outside line() and so are not cut.
    for (auto const& [contact, link] : m_peerClientIDLookupTable)
        dump += " = Identity " + nameOf(contact) + line(" using connID %u\n", link->number());
    dump += "    m_sessionIDMap:\n";
    // The session number is printed as signed: 4294967295 appears as -1.
    for (auto const& [contact, session] : m_sessionIDMap)
        dump += " = Identity " + nameOf(contact) + line(" sessID = %d\n", static_cast<int>(session));
    dump += "    m_P2PClients:\n";
    // Here the names go through line() and share its 255 characters. Their temporary strings live
    // until the whole statement ends, so the pointers stay valid during formatting.
    for (auto const& link : m_P2PClients)
        dump += line("        ConnID %u: Identity '%s', Target = '%s', Type = %s\n", link->number(),
                     nameOf(link->localIdentity()).c_str(), nameOf(link->remoteIdentity()).c_str(),
                     typeWord(link->connectionType()));
    dump += "    m_deadPeerClients:\n";
    for (auto const& link : m_deadPeerClients)
        dump += line("        Identity '%s', Target = '%s', Type = %s\n", nameOf(link->localIdentity()).c_str(),
                     nameOf(link->remoteIdentity()).c_str(), typeWord(link->connectionType()));
    dump += "    m_peerFailures:\n";
    for (auto const& contact : m_peerFailures)
        dump += "        Identity " + nameOf(contact) + "\n";
    text->append(NyxString::make(dump.c_str()));
}
