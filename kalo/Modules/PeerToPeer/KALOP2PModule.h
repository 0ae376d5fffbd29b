#pragma once
// The peer-to-peer module: arranges direct links between two signed-in clients by offers through
// the server (a start with this client's address; a reverse request when the contact cannot
// connect; a final failure when neither can), keeps the registry of links per contact, routes the
// messages that links may carry over them, and ends links when presence, privacy or the service
// connection say so. Everything runs on the main run loop.
//
// Offers and hellos come from the network: offers of ignored users are dropped, an offer's address
// must not reach this host or its local link, a hello is honoured only from a contact this client
// is negotiating with, every sender field of a message over a link must name the link's contact,
// and the number of accepted links still handshaking is bounded.

#include "kalo/Modules/PeerToPeer/KALOConnectionListener.h"
#include "kalo/Modules/PeerToPeer/KALOPeerClient.h"
#include "kalo/Records/KALOInstantMessage.h"
#include "kalo/Records/KALOUserInfo.h"
#include "kalo/Service/KALOModule.h"

#include <map>
#include <set>
#include <vector>

class KALOReliableMessaging;
class KALOMessageRecord;

class KALOP2PObserver : public virtual NyxObject {
public:
    virtual void onEstablishedP2PConnection(NyxSharedPtr<KALOIdentity> contact) = 0;
    virtual void onFailedToEstablishP2PConnection(NyxSharedPtr<KALOIdentity> contact) = 0;
    virtual void onLostP2PConnection(NyxSharedPtr<KALOIdentity> contact) = 0;
};

class KALOP2PModule : public virtual KALOModuleWithObserver<KALOP2PObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.p2p";
    static char const* const TimerDeadConnectionSweep;
    static constexpr double s_sweepTimerSeconds = 15.0;
    static constexpr unsigned int s_sweepSeconds = 900;
    // At most this many accepted links may be handshaking at once; more connections are closed.
    static constexpr std::size_t s_maxHandshakingAcceptors = 8;
    // Offers beyond this many live links are dropped: the server cannot make this client open
    // connections without end.
    static constexpr std::size_t s_maxLinks = 64;

    KALOP2PModule();
    ~KALOP2PModule() override;

    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    void onConnectionStateChanged(KALO_ConnectionState state) override;
    void setService(NyxWeakPtr<KALOService> service) override;
    void setServiceAccess(NyxWeakPtr<IServiceAccess> access) override;
    void processEvent(NyxSharedPtr<NyxEvent> event) override;
    unsigned int getServiceInstanceId() const { return m_serviceInstanceId; }
    void setServiceInstanceId(unsigned int id) { m_serviceInstanceId = id; }

    // Queries of the routing and the data transfer.
    NyxSharedPtr<KALOIdentity> lookupUserByProfile(NyxSharedPtr<KALOIdentity> identity) const;
    NyxSharedPtr<KALOPeerClient> getConnectionForUser(NyxSharedPtr<KALOIdentity> identity) const;
    // 0 without a usable link; 1 when this client opened it; 2 when the contact did.
    int getConnectionType(NyxSharedPtr<KALOIdentity> identity) const;
    void initiateConnection(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> contact)
    {
        initiateP2PForUser(local, contact);
    }
    // Appends the registry's dump.
    void PrintP2PInfo(NyxSharedPtr<NyxString> text) const;
    // Over the contact's link when it may go there: the link's result; 0 for the server.
    int sendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to);
    // Whether a peer may stand at the dotted IPv4 address: not the any, broadcast, multicast,
    // loopback or link-local addresses, nor one of this host's interfaces unless peers on this
    // host are allowed.
    bool isPeerAddress(std::string const& dotted) const;
    // Whether the host is the address of the contact's usable link and may be a peer's.
    bool isContactAddress(NyxSharedPtr<KALOIdentity> const& contact, std::string const& host) const;
    // For a host that runs several clients (the tests do): they may link over its own addresses.
    void setPeersOnThisHost(bool allowed) { m_peersOnThisHost = allowed; }
    // The port the listener holds; 0 while not listening.
    int listeningPort() const { return m_listener->getPort(); }

    // Link events.
    void onValidateP2PConnection(NyxSharedPtr<KALOPeerClient> link);
    void onInvalidateP2PConnection(NyxSharedPtr<KALOPeerClient> link, int lost, int keep);
    void onPeerConnected(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOIdentity> identity);
    static void callback_incoming_p2p_connection(NyxSharedPtr<NyxNetworkConnection> connection, NyxWeakPtr<NyxObject> context);
    void onReceiveMessage(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message);
    void onSendSucceeded(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message);
    void onSendFailed(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message);
    void onResendMessage(NyxSharedPtr<KALOMessage> message);
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to);

private:
    // Identities compare by user name alone.
    struct ByName {
        bool operator()(NyxSharedPtr<KALOIdentity> const& a, NyxSharedPtr<KALOIdentity> const& b) const;
    };
    using Offer = NyxSharedPtr<KALOP2PSessionData>;
    using IdentitySet = std::set<NyxSharedPtr<KALOIdentity>, ByName>;
    using LinkList = std::vector<NyxSharedPtr<KALOPeerClient>>;

    void initiateP2PForUser(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> contact);
    void sendP2PStart(Offer const& offer);
    void sendP2PFailure(Offer const& offer, int final);
    void handleP2PStart(NyxSharedPtr<KALOMessage> const& message);
    void handleSendDataThru(NyxSharedPtr<KALOMessage> const& message);
    void handleReceivePeerSessionID(NyxSharedPtr<KALOMessage> const& message);
    void onPeerToPeerStart(Offer const& offer);
    void onP2PConnectionFailure(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> contact, int notify);
    void onP2PIncoming(NyxSharedPtr<NyxNetworkConnection> const& connection);
    // Answers an offer that cannot be connected to as the contact's failure would be answered.
    void refuseOffer(Offer const& offer, NyxSharedPtr<NyxString> const& localAddress);
    void resetVisible();
    void disposeOfOldClients();
    void sweep();
    bool isLive(NyxSharedPtr<KALOPeerClient> const& link) const;
    // Whether the link's messages may be taken as the contact's: every sender field names it.
    bool speaksForContact(KALOPeerClient& link, KALOMessage const& message) const;

    // The presence and privacy notices.
    void handleUserLoggedOff(NyxSharedPtr<KALOMessage> const& message);
    void handleBuddyRemoveConfirm(NyxSharedPtr<KALOMessage> const& message);
    void handleModifyIgnoreListConfirm(NyxSharedPtr<KALOMessage> const& message);
    void handleVisibilityListMessage(NyxSharedPtr<KALOMessage> const& message);
    void handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message);
    void handleBuddyInfo_BuddyRecord(NyxSharedPtr<KALOMessage> const& message, NyxSharedPtr<KALOMessageRecord> const& record,
                                     std::vector<NyxSharedPtr<KALOUserInfo>>& users) const;
    void onContactSignedIn(NyxSharedPtr<KALOIdentity> const& contact);
    void endLinkOf(NyxSharedPtr<KALOIdentity> const& contact, int lost, int keep);

    NyxSharedPtr<KALOConnectionListener> m_listener{new KALOConnectionListener};
    // Alias → contact. Nothing fills it: the identity list of a start is the peer's own claim,
    // which the server does not check, and a claimed alias could take another's messages.
    std::map<NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, ByName> m_peerIDAliasLookupTable;
    std::map<NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOPeerClient>, ByName> m_peerClientIDLookupTable;
    LinkList m_P2PClients;
    LinkList m_deadPeerClients;
    std::map<NyxSharedPtr<KALOIdentity>, unsigned int, ByName> m_sessionIDMap;
    unsigned int m_peerClientCounter = 0;
    IdentitySet m_peerFailures;
    // Contacts this client sent a start or a reverse request to, whose hello it awaits.
    IdentitySet m_awaitedHellos;
    NyxSharedPtr<NyxTimer> m_sweepTimer;
    unsigned int m_sweepInterval;
    unsigned int m_lastSweep;
    unsigned int m_serviceInstanceId = 0;
    NyxWeakPtr<IServiceAccess> m_serviceAccess;
    NyxSharedPtr<KALOPeerClientObserver> m_linkObserver;
    NyxWeakPtr<KALOReliableMessaging> m_reliableMessaging;
    bool m_peersOnThisHost = false;
};
