#pragma once
// What the engine knows of one conversation partner as seen from one local account: the
// sequence session and counter of what it sends, the sent messages in their four stages (waiting
// for the write, waiting for the acknowledgement, resent, waiting out the UI-retries time), the
// queue of received sequenced messages, the three timers (resend Ts, UI retries Tur, give-up Tg),
// the route mode, copies of the settings, totals and statistics. Main run loop only.

#include "kalo/ReliableMessaging/KALOQueueInfo.h"
#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLogLevel.h"

#include <boost/container/flat_map.hpp>

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class KALOReliableMessaging;

enum KALOUseNotifierType : int {
    KALO_UseDefaultNotifier = 0,
    KALO_UseAnyNotifier = 1,
};

// Round-trip buckets: 1 to 7 are time intervals, 8 "none matched or never acknowledged", 9 "a
// copy other than the acknowledged one".
using KALORMTimeCounters = int;
struct KALOACKRcvdTimeInterval {
    double lower;
    double upper;
};

struct KALOSendRMSG {
    unsigned int resendCount;
    int isP2P;
    int timeCounter;
    long long sentTime;
    long long ackTime;
};
struct KALORcvdAck {
    unsigned int resendCount;
    int isP2P;
    int handle;  // 1 matched sent copies, 2 matched none
};
struct KALORcvdRMsg {
    unsigned int resendCount;
    int isP2P;
    int position;  // 1 first arrival, 2 a repeat
};

using SendQueueEntry = NyxSharedPtr<KALOSendQueueInfo>;
using SendContainer = std::vector<SendQueueEntry>;

class KALOReliableMessagingInfo : public virtual NyxEventListener {
public:
    static char const* const TimerEventTs;
    static char const* const TimerEventTur;
    static char const* const TimerEventTg;
    // Statistics containers keep at most this many records between two reports.
    static constexpr std::size_t s_statisticsLimit = 4096;
    // Beyond this many unhandled received messages the oldest gap is given up at once.
    static constexpr std::size_t s_receiveQueueHardLimit = 1000;
    // How many sequence IDs behind the last good one are remembered as skipped or delivered.
    static constexpr std::size_t s_historyLimit = 1024;

    KALOReliableMessagingInfo(NyxWeakPtr<KALOReliableMessaging> engine, std::string localUser, std::string targetUser,
                              unsigned int seqSession);
    ~KALOReliableMessagingInfo() override;

    std::string const& localUser() const { return m_localUser; }
    std::string const& targetUser() const { return m_targetUser; }
    // When the engine last looked the pair up, in its own count of look-ups: the idle pair used
    // longest ago is the one forgotten first.
    unsigned long long lastUse() const { return m_lastUse; }
    void setLastUse(unsigned long long use) { m_lastUse = use; }

    void getNextMsgSeq(unsigned int& seqID, unsigned int& seqSession);
    unsigned int getCurrentSeqSession() const { return m_seqSession; }
    void setSeqSession(unsigned int seqSession);
    void setLastReceivedGood(unsigned int seqID, unsigned int seqSession, long long time);
    unsigned int lastGoodSeqID() const { return m_lastGoodSeqID; }
    unsigned int getLastGoodSession() const { return m_lastGoodSeqSession; }
    int isNewSession() const { return m_newSession; }
    // Starting a new session forgets what was skipped or posted ahead in the old one.
    void setNewSession(int on);
    unsigned int getCurrentNotifierID() const { return m_currentNotifierID; }
    void setCurrentNotifierID(unsigned int id) { m_currentNotifierID = id; }
    KALOUseNotifierType useNotifierType() const { return m_useNotifierType; }
    void setUseNotifierType(KALOUseNotifierType type) { m_useNotifierType = type; }

    // Settings copies.
    unsigned int getTimeoutResend() const { return m_timeoutResend; }
    unsigned int getTimeoutUIRetries() const { return m_timeoutUIRetries; }
    unsigned int getTimeoutGiveUp() const { return m_timeoutGiveUp; }
    unsigned int getNMaxRetries() const { return m_maxRetries; }
    void setTimeoutResend(unsigned int seconds);
    void setTimeoutUIRetries(unsigned int seconds);
    void setTimeoutGiveUp(unsigned int seconds);
    void setNMaxRetries(unsigned int retries);
    void setMinSizeReceiveQueue(unsigned int size) { m_minSizeReceiveQueue = size; }
    void setMaxSizeReceiveQueue(unsigned int size) { m_maxSizeReceiveQueue = size; }
    void setShowUIRetries(int show) { m_showUIRetries = show; }
    void setShowUIGiveUp(int show) { m_showUIGiveUp = show; }
    void setAddResendField(int add) { m_addResendField = add; }
    void setEnableMinimizeTooManyRetriesWarning(int on) { m_minimizeWarning = on; }
    int getEnableMinimizeTooManyRetriesWarning() const { return m_minimizeWarning; }
    void setNumberOfUIRetriesFailure(unsigned int n) { m_failuresThreshold = n; }
    unsigned int getNumberOfUIRetriesFailure() const { return m_failuresThreshold; }
    void setNumberOfUIRetriesSuccess(unsigned int n) { m_successesThreshold = n; }
    unsigned int getNumberOfUIRetriesSuccess() const { return m_successesThreshold; }
    void setEnableMinimizeTooManyRetriesWarning_showUIRetries(int on) { m_uiRetriesWarningsOn = on; }
    int getEnableMinimizeTooManyRetriesWarning_showUIRetries() const { return m_uiRetriesWarningsOn; }

    void receiveACKorMaxRetries(int gotAck);
    int getShowUIRetries() const;
    void rmNotification(KALO_RMNotificationType type, NyxSharedPtr<KALOMessage> message, unsigned int number);

    // The four send-side containers.
    void addToNyxEvent(unsigned int seqID, unsigned int seqSession, SendQueueEntry const& entry, int isP2P);
    SendQueueEntry getFromWaitingForNyxEvent(unsigned int seqID, unsigned int seqSession);
    SendQueueEntry removeFromWaitingForNyxEvent(unsigned int seqID, unsigned int seqSession);
    void addToWaiting(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry);
    SendQueueEntry getFromWaiting(unsigned int seqID, unsigned int seqSession);
    SendQueueEntry removeFromWaiting(unsigned int seqID, unsigned int seqSession);
    void addToResend(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry);
    SendQueueEntry getFromResend(unsigned int seqID, unsigned int seqSession);
    SendQueueEntry removeFromResend(unsigned int seqID, unsigned int seqSession);
    void addToWaitingForUIRetries(unsigned int seqID, unsigned int seqSession, SendQueueEntry entry);
    SendQueueEntry getFromWaitingForUIRetries(unsigned int seqID, unsigned int seqSession);
    SendQueueEntry removeFromWaitingForUIRetries(unsigned int seqID, unsigned int seqSession);
    std::size_t waitingForNyxEventCount() const { return m_waitingForNyxEvent.size(); }
    std::size_t waitingCount() const { return m_waiting.size(); }
    std::size_t resendCount() const { return m_resend.size(); }
    std::size_t waitingForUIRetriesCount() const { return m_waitingForUIRetries.size(); }
    void getAllItemsFromWaiting(SendContainer& out);
    void reInitialize();
    void resetToDisable();

    // Timers.
    void setTimerTs(long long microseconds);
    void setTimerTur(long long microseconds);
    void setTimerTg(long long dueTime);
    void stopTimerTs();
    void stopTimerTur();
    void stopTimerTg();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The receive side.
    void sendMsgACK(std::string const& msgSeq, unsigned int resendValue, int hasResendField);
    int isDuplicate(unsigned int seqID, NyxSharedPtr<KALOMessage> const& message, int& sameContent) const;
    int isSeqIDOK(unsigned int seqID, long long now);
    // Whether a sequence ID behind the last good one was delivered already (a late copy).
    bool isBehindAndDelivered(unsigned int seqID);
    int addToReceiveQueue(unsigned int notifierID, unsigned int seqID, unsigned int seqSession,
                          NyxSharedPtr<KALOMessage> message);
    NyxSharedPtr<KALOQueueInfo> getFromReceiveQueue() const;
    NyxSharedPtr<KALOQueueInfo> getFromReceiveQueue(unsigned int seqID) const;
    int removeFromReceiveQueue(unsigned int seqID);
    int removeHandledFromReceiveQueue();
    void trimReceiveQueue();
    int getOldestHandledFromReceiveQueue(unsigned int& seqID) const;
    int getListUnhandledReceiveQueue(std::vector<unsigned int>& out) const;
    int findGiveUpFromReceiveQueue(long long now, unsigned int& seqID);
    int getMinGiveUpTimeoutFromReceiveQueue(long long& dueTime) const;
    unsigned int getRunCountFromReceiveQueue(unsigned int seqID) const;
    std::size_t receiveQueueSize() const { return m_receiveQueue.size(); }
    // Posts an entry of the receive queue in order and remembers it as delivered.
    void postInOrder(NyxSharedPtr<KALOQueueInfo> const& entry);
    // A message posted out of order (out of range, or given up).
    void notePostedAhead(unsigned int seqID);
    // The sequenced messages posted lately. A reconnection forgets the rest of the receive side,
    // and the contact resends what it had no acknowledgement for: these copies are not posted
    // again.
    void noteDelivered(unsigned int seqID, unsigned int seqSession);
    bool wasDelivered(unsigned int seqID, unsigned int seqSession) const { return m_delivered.count(msgSeqKey(seqID, seqSession)) > 0; }

    // Totals.
    unsigned int totalSeqMsgsResend() const { return m_totals[0]; }
    unsigned int totalSeqMaxResendReach() const { return m_totals[1]; }
    unsigned int totalTimesGaveUpRecv() const { return m_totals[2]; }
    unsigned int totalSeqMsgsGaveUpRecv() const { return m_totals[3]; }
    unsigned int totalSeqMsgsProcessedGaveUpRecv() const { return m_totals[4]; }
    unsigned int totalWarnTimesGaveUpRecv() const { return m_totals[5]; }
    unsigned int totalWarnMaxResendReached() const { return m_totals[6]; }
    unsigned int totalWarnSeqMsgOutOfRange() const { return m_totals[7]; }
    void countOutOfRange() { ++m_totals[7]; }

    // Statistics.
    // The sent copies and the acknowledgements are kept by msgSeq number; an acknowledgement whose
    // text is not in the form the engine writes matches no sent copy.
    void updateSendRMsg(KALOMsgSeqKey msgSeq, unsigned int resendCount, int isP2P, long long sentTime);
    void removeDuplicateSendRMsg(KALOMsgSeqKey msgSeq, unsigned int resendCount);
    void setRcvdTimeStamp(KALOMsgSeqKey msgSeq, long long ackTime, int hasResendField, unsigned int resendValue,
                          int isP2P);
    void setRcvdTimeStamp(std::string const& msgSeq, long long ackTime, int hasResendField, unsigned int resendValue,
                          int isP2P);
    void updateRcvdRMsg(std::string const& msgSeq, unsigned int resendValue, int hasResendField, int isP2P);
    KALORMTimeCounters getTimeCounters(long long ackTime, long long sentTime) const;
    void getStats(std::multimap<std::string, KALOSendRMSG>& sent, std::multimap<std::string, KALORcvdAck>& acks,
                  std::multimap<std::string, KALORcvdRMsg>& received);
    void resetStat();
    std::size_t inFlightCount() const { return m_inFlight.size(); }

    // Diagnostics.
    int isLogLevelEnabled(NyxLogLevel level) const;
    void logMessage(NyxLogLevel level, char const* format, ...) const __attribute__((format(printf, 3, 4)));
    void logMessage(NyxLogLevel level, NyxSharedPtr<NyxString> text) const;
    void displayAllContainers() const;
    void logReceiveQueue(NyxLogLevel level) const;
    double since(long long time) const { return DeltaTimeToFloat(m_creationTime, time); }

private:
    using Finder = SendQueueEntry (KALOReliableMessagingInfo::*)(unsigned int, unsigned int);

    void processTsTimerEvent();
    void processTurTimerEvent();
    void handleTimerEventTg();
    void giveUpOldestGap(long long now);
    void armTimer(NyxSharedPtr<NyxTimer>& timer, char const* code, double seconds);
    void completeSentStatistics(KALOMsgSeqKey msgSeq, int bucket);
    void displayContainer(char const* name, char const* empty, char const* heading, SendContainer const& container) const;
    static SendQueueEntry find(SendContainer const& container, unsigned int seqID, unsigned int seqSession);
    static SendQueueEntry erase(SendContainer& container, unsigned int seqID, unsigned int seqSession);
    static bool append(SendContainer& container, SendQueueEntry entry);
    void remember(std::set<unsigned int>& history, unsigned int seqID);
    NyxSharedPtr<KALOReliableMessaging> engine() const;
    void sendThroughEngine(unsigned int notifierID, NyxSharedPtr<KALOMessage> const& message);
    template <class Records>
    bool roomFor(Records const& records) const
    {
        return records.size() < s_statisticsLimit;
    }

    std::string m_localUser;
    std::string m_targetUser;
    unsigned long long m_lastUse = 0;
    SendContainer m_waitingForNyxEvent;
    SendContainer m_waiting;
    SendContainer m_resend;
    SendContainer m_waitingForUIRetries;
    std::map<unsigned int, NyxSharedPtr<KALOQueueInfo>> m_receiveQueue;
    int m_newSession = 1;
    unsigned int m_firstPostedSeqID = 0;  // the first ID posted since the session began
    unsigned int m_lastGoodSeqID = 0;
    unsigned int m_lastGoodSeqSession = 0;
    long long m_lastGoodTime = 0;
    // Behind the last good ID: IDs given up without being posted, and IDs posted ahead of it.
    std::set<unsigned int> m_skipped;
    std::set<unsigned int> m_postedAhead;
    std::set<KALOMsgSeqKey> m_delivered;
    std::deque<KALOMsgSeqKey> m_deliveredOrder;  // oldest first, at most s_historyLimit
    unsigned int m_seqCounter = 0;
    unsigned int m_seqSession;
    unsigned int m_timeoutResend = 0;
    NyxSharedPtr<NyxTimer> m_timerTs;
    long long m_tsDueTime = 0;  // when the armed Ts fires; 0 while it is stopped
    unsigned int m_timeoutUIRetries = 0;
    NyxSharedPtr<NyxTimer> m_timerTur;
    unsigned int m_timeoutGiveUp = 0;
    NyxSharedPtr<NyxTimer> m_timerTg;
    long long m_tgDueTime = 0;
    unsigned int m_maxRetries = 0;
    unsigned int m_minSizeReceiveQueue = 0;
    unsigned int m_maxSizeReceiveQueue = 0;
    NyxWeakPtr<KALOReliableMessaging> m_engine;
    unsigned int m_totals[8] = {};
    long long m_creationTime;
    int m_showUIRetries = 1;
    int m_showUIGiveUp = 1;
    int m_addResendField = 1;
    int m_minimizeWarning = 0;
    unsigned int m_failureCount = 0;
    unsigned int m_ackRun = 0;
    int m_uiRetriesWarningsOn = 1;
    unsigned int m_failuresThreshold = 2;
    unsigned int m_successesThreshold = 10;
    unsigned int m_currentNotifierID = 0;
    KALOUseNotifierType m_useNotifierType = KALO_UseAnyNotifier;
    // The round-trip buckets 1 to 7, bucket n at n - 1.
    std::array<KALOACKRcvdTimeInterval, 7> m_buckets{{{0, 0.5}, {0.5, 1}, {1, 2}, {2, 4}, {4, 4}, {4, 8}, {8, 38}}};
    KALOACKRcvdTimeInterval& bucket(int n) { return m_buckets[static_cast<std::size_t>(n - 1)]; }
    // Sent copies awaiting their acknowledgement, by msgSeq: the keys rise with the sequence
    // numbers, so a copy goes in at the end and is mostly cleared near the front of a short list.
    boost::container::flat_multimap<KALOMsgSeqKey, KALOSendRMSG> m_inFlight;
    // Finished records in the order they finished, until the statistics are read: appended, read
    // and cleared whole, so a list that keeps its room between readings.
    std::vector<std::pair<KALOMsgSeqKey, KALOSendRMSG>> m_completed;
    std::vector<std::pair<KALOMsgSeqKey, KALORcvdAck>> m_rcvdAcks;
    std::multimap<std::string, KALORcvdRMsg> m_rcvdMessages;
};
