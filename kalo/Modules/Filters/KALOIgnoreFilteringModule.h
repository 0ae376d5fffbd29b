#pragma once
// Drops received messages from senders the user ignores, from non-buddies while the user blocks
// non-friends, and buddy-list notices from non-buddies. It finds the sender by the message's
// service; a message without a sender passes.

#include "kalo/Modules/Filters/KALOMessageFilterLink.h"
#include "kalo/Service/KALOModule.h"

class KALOIgnoreFilteringModule : public virtual KALOModule {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.ignorefiltering";

    KALOIgnoreFilteringModule();

    void processMessage(NyxSharedPtr<KALOMessage>) override {}
    void setServiceAccess(NyxWeakPtr<IServiceAccess> access) override;

    int filterMessage(NyxSharedPtr<KALOMessage> message) const { return !blockNonFriend(message); }
    // True when the message is to be dropped.
    bool blockNonFriend(NyxSharedPtr<KALOMessage> const& message) const;

private:
    KALOMessageFilterLink m_link;
};
