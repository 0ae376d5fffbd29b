#pragma once
// The reliable-messaging engine of one protocol service. Every message a route sends passes its
// send path, every message a route decodes its receive path. While it is switched on, instant
// messages get a sequence number, are written one at a time per route, wait for their
// acknowledgement and are resent; received sequenced messages are acknowledged, freed of
// duplicates and released in order (also while it is switched off). Instant messages outlive a
// short disconnection in the offline queue. Everything runs on the main run loop; the timers'
// events reach processEvent there.

#include "kalo/Records/KALOContactTable.h"
#include "kalo/Records/KALOReliableMessagingSettings.h"
#include "kalo/Records/KALOReliableMessagingStats.h"
#include "kalo/Records/KALOUserInfo.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingInfo.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingObserver.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingReport.h"
#include "kalo/Service/KALOConnectionState.h"
#include "kalo/Transport/INetworkControllerNotifier.h"
#include "nyx/Log/NyxLogLogger.h"

#include <boost/container/small_vector.hpp>

#include <cstdarg>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class KALOService;

enum KALOMsgSeqState : int {
    KALO_MsgSeqNone = 0,
    KALO_MsgSeqAdded = 1,
    KALO_MsgSeqPresent = 2,
    KALO_MsgSeqInvalid = 3,
};

// What the send path reads of a message once, for its queue entry: the decision on its msgSeq and,
// for a sequenced message, its pair's names case-folded, its msgSeq and its cloud.
struct KALOSendSequencing {
    KALOMsgSeqState decision = KALO_MsgSeqNone;
    std::string sender;
    std::string target;
    unsigned int seqID = 0;
    unsigned int seqSession = 0;
    long long cloud = 0;
    KALOReliableMessagingInfo* pair = nullptr;  // the pair that numbered it

    bool sequenced() const
    {
        return (decision == KALO_MsgSeqAdded || decision == KALO_MsgSeqPresent) && !sender.empty() && !target.empty();
    }
};

// One received acknowledgement while receiveMessage runs.
struct KALOReceiveACK {
    std::string_view msgSeq;  // the bytes of the message being received
    int hasResendField;
    unsigned int resendValue;
    long long receivedTime;
    int isP2P;
    // Read from msgSeq once it is found well formed.
    unsigned int seqID = 0;
    unsigned int seqSession = 0;
};
// A received acknowledgement names one msgSeq: room for one without an allocation.
using KALOReceiveACKs = boost::container::small_vector<KALOReceiveACK, 1>;

class KALOReliableMessaging : public virtual NyxEventListener {
public:
    static char const* const TimerEventTqm;
    // A contact advertises that it takes sequenced messages with this capability bit.
    static constexpr unsigned long long s_capabilityBit = 0x200000ull;
    // Pair records kept at most; beyond, the longest idle one without pending work goes.
    static constexpr std::size_t s_pairLimit = 4096;
    // Instant messages kept offline at most; beyond, the oldest goes.
    static constexpr std::size_t s_offlineLimit = 1000;

    explicit KALOReliableMessaging(NyxWeakPtr<KALOService> service = {});
    ~KALOReliableMessaging() override;

    static void addInstance(unsigned int serviceId, NyxSharedPtr<KALOReliableMessaging> engine);
    static NyxSharedPtr<KALOReliableMessaging> getInstance(unsigned int serviceId);
    static void removeInstance(unsigned int serviceId);

    unsigned int getInstanceID() const { return m_instanceID; }
    NyxWeakPtr<KALOService> service() const { return m_service; }
    void setObserver(NyxWeakPtr<KALOReliableMessagingObserver> observer) { m_observer = std::move(observer); }
    void onRMNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message, unsigned int number);

    // Routes.
    virtual int addNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId);
    virtual int removeNotifier(NyxWeakPtr<INetworkControllerNotifier> route, unsigned int routeId);
    NyxSharedPtr<INetworkControllerNotifier> getNotifier(unsigned int routeId) const;
    unsigned int getDefaultNotifierID() const { return m_defaultNotifierID; }
    void setDefaultNotifierID(unsigned int routeId);
    int isP2PNotifier(unsigned int routeId) const { return routeId != m_defaultNotifierID; }

    // Connection state and switch.
    void connectionStateChanged(KALO_ConnectionState state);
    int connected() const { return m_connected; }
    void connected(int value);
    int enable() const { return m_enable; }
    void enable(int value);
    unsigned int generateSessionID() const;
    void setRMInfoWithNewSessionID();

    // The offline queue.
    int moveToOffline(NyxSharedPtr<KALOMessage> message);
    int moveToOffline(SendQueueEntry const& entry);
    int moveToOffline(unsigned int routeId);
    void moveOfflineToDefaultNotifier();
    std::size_t offlineCount() const { return m_offlineQueue.size(); }
    int sendCurrentSendQueueToDefaultNotifier(unsigned int routeId);
    virtual int sendMessageToDefaultNotifier(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    unsigned int timerTqm() const { return m_timerTqm; }
    void timerTqm(unsigned int seconds);
    void setTimerTqm(long long microseconds);
    void stopTimerTqm();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The send path.
    virtual void onSendMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    void queueMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message, NyxSharedPtr<NyxObject> object, int start);
    KALOSendSequencing addMsgSeqToMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> const& message);
    SendQueueEntry createSendQueueInfo(unsigned int routeId, NyxSharedPtr<KALOMessage> const& message,
                                       NyxSharedPtr<NyxObject> object, KALOSendSequencing sequencing);
    NyxSharedPtr<KALOReliableMessagingInfo> getReliableMessagingInfo(std::string const& localUser,
                                                                     std::string const& targetUser);
    // The pair record if there is one; never makes one.
    NyxSharedPtr<KALOReliableMessagingInfo> findReliableMessagingInfo(std::string const& localUser,
                                                                      std::string const& targetUser) const;
    std::string generateReliableMessagingInfoKey(std::string_view localUser, std::string_view targetUser) const;
    std::size_t pairCount() const { return m_rmInfoMap.size(); }
    int queueMessage(SendQueueEntry const& entry);
    int rateLimiterEvent(unsigned int routeId);
    int sendMessageOut(SendQueueEntry const& entry);
    int finishWrite(unsigned int routeId);
    int errorWrite(unsigned int routeId);
    int sendToDefaultNotifier(unsigned int routeId, NyxSharedPtr<KALOMessage> const& message);
    int sendToDefaultNotifier(SendQueueEntry const& entry);
    // Acknowledgements: through the default route to the protocol service.
    int sendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to);
    // Resends: through the route, else the default route, else offline.
    int sendMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                    NyxSharedPtr<KALOIdentity> to);
    NyxSharedPtr<KALOMessage> getCurrentMessage(unsigned int routeId) const;
    int getMessageCount(unsigned int routeId, unsigned int& count) const;

    // The receive path.
    virtual int receiveMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    // The acknowledgements as readAcknowledgement leaves them: well formed, their msgSeq read. The
    // names are folded for the look-up as pair names are.
    void processIncomingACKs(std::string_view localUser, std::string_view targetUser, KALOReceiveACKs& acks);
    int processMessage(unsigned int routeId, NyxSharedPtr<KALOMessage> message);
    static void ConvertP2PMessageToCSMessage(NyxSharedPtr<KALOMessage> const& message);
    static int isSupportedCommand(unsigned int service) { return service == SVC_USER_HAS_MSG; }
    void setShowUIOutOfRange(int show) { m_showUIOutOfRange = show; }
    int getShowUIOutOfRange() const { return m_showUIOutOfRange; }

    // Peer capability tracking.
    void processPresenceMessage(NyxSharedPtr<KALOMessage> const& message);
    void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& records);
    void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& records);
    void onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const& records) { onUpdateUserStatus(records); }
    void onUpdateCapability(NyxSharedPtr<KALOUserInfo> const& record);
    void onUserLoggedOff(NyxSharedPtr<KALOUserInfo> const& record);
    int isUserReliableMessagingCapable(NyxSharedPtr<KALOIdentity> const& identity) const;
    int isUserReliableMessagingCapable(std::string const& name, KALO_CloudType cloud) const;
    int isBuddyOnline(NyxSharedPtr<KALOIdentity> const& identity) const;
    int supportsReliableMessaging(NyxSharedPtr<KALOIdentity> const& identity) const;
    int supportsReliableMessaging(std::string const& name, KALO_CloudType cloud) const;

    // Settings and statistics.
    void setReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> const& settings);
    NyxSharedPtr<KALOReliableMessagingSettings> settings() const { return m_settings; }
    void setReliableMessagingInfoSettings();
    void displayReliableMessagingSettings(NyxSharedPtr<KALOReliableMessagingSettings> const& settings) const;
    NyxSharedPtr<KALOReliableMessagingStats> getReliableMessagingStats();
    void resetStat();

    // Diagnostics.
    static constexpr std::string_view loggingName() { return "com.kalo.reliablemessaging"; }
    void initLogger(NyxSharedPtr<NyxLogLogger> logger, NyxSharedPtr<NyxString> name);
    NyxSharedPtr<NyxLogLogger> logger() const;
    // Inline: the send and receive paths ask for every line they might write.
    int isLogLevelEnabled(NyxLogLevel level) const { return m_loggingOn && m_logger && m_logger->isEnabledFor(level) ? 1 : 0; }
    void logMessage(NyxLogLevel level, char const* format, ...) const __attribute__((format(printf, 3, 4)));
    void logMessageV(NyxLogLevel level, char const* format, va_list args) const __attribute__((format(printf, 3, 0)));
    void logMessage(NyxLogLevel level, NyxSharedPtr<NyxString> text) const;
    void displayNotiferMap() const;
    void displaySendQueueMap() const;
    void displayReliableMessagingInfo() const;
    void displayAllContainers() const;
    void displayMessageFlow(NyxSharedPtr<KALOMessage> const& message, int direction, unsigned int current,
                            unsigned int defaultID) const;

private:
    void doConnectProcessing();
    void doDisconnectProcessing();
    void handleTimerEventTqm();
    void reportFailed(NyxSharedPtr<KALOMessage> const& message);
    // Empties the offline queue, telling the senders of the instant messages in it.
    void failOfflineQueue();
    // Reads an acknowledgement message and clears the sent messages it names.
    void readAcknowledgement(unsigned int routeId, KALOMessage const& message, long long now);
    void flushForNewSession(NyxSharedPtr<KALOReliableMessagingInfo> const& pair, unsigned int routeId);
    void releaseInOrder(NyxSharedPtr<KALOReliableMessagingInfo> const& pair);
    bool matchAcknowledgement(KALOReliableMessagingInfo& pair, unsigned int seqID, unsigned int seqSession,
                              KALOReceiveACK const& ack);
    NyxSharedPtr<KALOReliableMessagingInfo> makePair(std::string const& localUser, std::string const& targetUser, std::string key);
    void evictIdlePair();
    void forgetPairs();
    bool isLastPair(std::string_view localUser, std::string_view targetUser) const;
    // The look-ups of the engine's own paths, counting no reference: the table holds the pair.
    KALOReliableMessagingInfo* pairFor(std::string const& localUser, std::string const& targetUser);
    KALOReliableMessagingInfo* findPair(std::string_view localUser, std::string_view targetUser) const;
    KALOReliableMessagingInfo* pairOf(SendQueueEntry const& entry) const;
    bool routeModeForcesDefault(SendQueueEntry const& entry) const;
    void foldCase(std::string& name) const;
    // Whether the name, folded, is the folded name given.
    bool foldsTo(std::string_view name, std::string const& folded) const;
    void handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message);
    void handleUserLogin(NyxSharedPtr<KALOMessage> const& message);
    void handleUserLogoff(NyxSharedPtr<KALOMessage> const& message);
    void handleCapabilityOf(NyxSharedPtr<KALOMessage> const& message, bool senderOfMessage);
    // Hands what the records say of the contacts' presence (all that the engine's answers read)
    // to the service, whose buddy manager keeps the record of each contact.
    void hearPresence(std::vector<NyxSharedPtr<KALOUserInfo>> const& records, KALOPresenceNews news) const;
    NyxSharedPtr<KALOService> strongService() const;
    NyxWeakPtr<KALOReliableMessaging> weakSelf() { return NyxWeakPtr<KALOReliableMessaging>(this); }

    std::vector<NyxSharedPtr<KALOMessage>> m_offlineQueue;
    std::map<unsigned int, NyxWeakPtr<INetworkControllerNotifier>> m_notifierMap;
    std::map<unsigned int, SendContainer> m_sendQueueMap;
    std::map<std::string, NyxSharedPtr<KALOReliableMessagingInfo>> m_rmInfoMap;
    // The pair found last, still in the table: most look-ups in a row are for one conversation.
    mutable NyxSharedPtr<KALOReliableMessagingInfo> m_lastPair;
    unsigned long long m_pairUses = 0;  // counts pair look-ups: the pairs' last-use stamps
    unsigned long long m_pairGeneration = 1;  // moves on whenever a pair is forgotten
    std::string m_previousLoginUser;
    std::string m_currentLoginUser;
    bool m_hasPreviousLoginUser = false;
    bool m_hasCurrentLoginUser = false;
    int m_enable = 0;
    int m_connected = 0;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<NyxString> m_loggerName;
    bool m_loggingOn = false;  // the configured logger name is set and not empty
    NyxWeakPtr<KALOService> m_service;
    unsigned int m_defaultNotifierID = 0;
    unsigned int m_timerTqm = 15;
    NyxSharedPtr<NyxTimer> m_tqmTimer;
    int m_showUIOutOfRange = 1;
    unsigned int m_instanceID;
    NyxSharedPtr<KALOReliableMessagingSettings> m_settings;
    unsigned int m_receiveErrors[10] = {};
    long long m_lastDisconnectTime = 0;
    NyxWeakPtr<KALOReliableMessagingObserver> m_observer;
    unsigned int m_messageNumber = 0;
    KALOBadAckTable m_badAcks;
    unsigned int m_sentNMsgServer = 0;
    unsigned int m_sentNMsgP2P = 0;
    unsigned int m_rcvdNMsgServer = 0;
    unsigned int m_rcvdNMsgP2P = 0;
};
