#pragma once
// The lists of a large account as the server sends them, built as messages in memory (on the wire
// a list this long is split over several packets): the buddy list of `groups` groups of
// `perGroup` buddies named "buddy0", "buddy1", …, and the initial status of every one of them.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Core/KALOProtocolConstants.h"

#include <string>

namespace kalo_test {

inline void appendField(KALOMessage& message, unsigned key, std::string const& value)
{
    message.appendField(key, NyxString::make(value.c_str()));
}

// Every tenth buddy of a group waits for authorisation.
inline NyxSharedPtr<KALOMessage> largeBuddyList(int groups, int perGroup)
{
    NyxSharedPtr<KALOMessage> list(new KALOMessage);
    list->header.service = SVC_BUDDY_LIST;
    appendField(*list, KALO_FLD_START_OF_LIST, "318");
    for (int g = 0; g < groups; ++g) {
        appendField(*list, KALO_FLD_START_OF_RECORD, "318");
        appendField(*list, KALO_FLD_BUDDY_GRP_NAME, "Group " + std::to_string(g));
        appendField(*list, KALO_FLD_START_OF_LIST, "319");
        for (int b = 0; b < perGroup; ++b) {
            appendField(*list, KALO_FLD_START_OF_RECORD, "319");
            appendField(*list, KALO_FLD_BUDDY, "buddy" + std::to_string(g * perGroup + b));
            appendField(*list, KALO_FLD_CLOUD_ID, "0");
            appendField(*list, KALO_FLD_UNAUTH, b % 10 ? "0" : "1");
            appendField(*list, KALO_FLD_END_OF_RECORD, "319");
        }
        appendField(*list, KALO_FLD_END_OF_LIST, "319");
        appendField(*list, KALO_FLD_END_OF_RECORD, "318");
    }
    appendField(*list, KALO_FLD_END_OF_LIST, "318");
    return list;
}

// The sign-in's status batch: buddies 0 to count - 1 online with the given away status and a
// status message of their own.
inline NyxSharedPtr<KALOMessage> initialStatuses(int count, int awayStatus)
{
    NyxSharedPtr<KALOMessage> statuses(new KALOMessage);
    statuses->header.service = SVC_BUDDY_INFO;
    statuses->header.status = SVC_STATUS_OK;
    appendField(*statuses, KALO_FLD_START_OF_LIST, "319");
    for (int b = 0; b < count; ++b) {
        std::string const name = "buddy" + std::to_string(b);
        appendField(*statuses, KALO_FLD_START_OF_RECORD, "319");
        appendField(*statuses, KALO_FLD_BUDDY, name);
        appendField(*statuses, KALO_FLD_AWAY_STATUS, std::to_string(awayStatus));
        appendField(*statuses, KALO_FLD_AWAY_MSG, "back at " + std::to_string(b % 24) + ":00");
        appendField(*statuses, KALO_FLD_CLOUD_ID, "0");
        appendField(*statuses, KALO_FLD_END_OF_RECORD, "319");
    }
    appendField(*statuses, KALO_FLD_END_OF_LIST, "319");
    return statuses;
}

}  // namespace kalo_test
