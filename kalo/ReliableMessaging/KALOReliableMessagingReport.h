#pragma once
// What a statistics report counts into, one record per (route kind, resend kind): route kind 0
// is the server route and 1 peer-to-peer, resend kind 0 a first transmission and 1 a resend.
// Also the predicate that finds a contact's presence record.

#include "kalo/Records/KALOUserInfo.h"

#include <map>

using KALORMNotifier = int;
using KALORcvdAckHandle = int;

struct KALOSentRMsgStat {
    int resendKind = 0;
    std::map<int, unsigned int> timeCounters;  // bucket 1 to 9 -> count
    unsigned int count = 0;
    unsigned int timedCount = 0;
    long long totalTime = 0;
    long long averageTime = 0;

    // Buckets 1 to 9 at 0; a bucket already present keeps its count.
    void fillRMTimeCounters();
    void calculate() { averageTime = totalTime != 0 && timedCount ? totalTime / timedCount : 0; }
};

struct KALORcvdRMsgStat {
    int resendKind = 0;
    std::map<int, unsigned int> positions;  // 1 first arrival, 2 a repeat
};

struct KALORcvdAckStat {
    int resendKind = 0;
    std::multimap<KALORcvdAckHandle, unsigned int> handles;

    // One entry each for handles 1 and 2, at 0, on every call.
    void fillAckHandle();
    unsigned int countOf(KALORcvdAckHandle handle) const;
    void raise(KALORcvdAckHandle handle);
};

struct KALOBadAckMessage {
    int resendKind = 0;
    unsigned int invalidSeqID = 0;
    unsigned int invalidSeqSession = 0;
    unsigned int malformed = 0;
};

// The four bad-acknowledgement entries (route kind, resend kind), all at zero when seeded.
class KALOBadAckTable {
public:
    KALOBadAckTable() { seed(); }
    void seed();
    KALOBadAckMessage& at(KALORMNotifier routeKind, int resendKind);

private:
    std::multimap<KALORMNotifier, KALOBadAckMessage> m_entries;
};

// True for a candidate whose identity equals the sought record's (when one is set) or else the
// sought identity; false for a null candidate or when neither is set.
class KALOFindUserInfo {
public:
    explicit KALOFindUserInfo(NyxSharedPtr<KALOUserInfo> record) : m_record(std::move(record)) {}
    explicit KALOFindUserInfo(NyxSharedPtr<KALOIdentity> identity) : m_identity(std::move(identity)) {}
    KALOFindUserInfo(NyxSharedPtr<KALOUserInfo> record, NyxSharedPtr<KALOIdentity> identity)
        : m_record(std::move(record)), m_identity(std::move(identity))
    {
    }
    bool operator()(NyxSharedPtr<KALOUserInfo> const& candidate) const;

private:
    NyxSharedPtr<KALOUserInfo> m_record;
    NyxSharedPtr<KALOIdentity> m_identity;
};
