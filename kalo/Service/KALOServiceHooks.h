#pragma once
// What modules install at the service, and the narrow access object through which they do it.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOContactTable.h"
#include "kalo/Records/KALOIdentity.h"

#include <optional>

// Supplied by the buddy-management module, which keeps the record of each contact.
class IBuddyManager : public virtual NyxObject {
public:
    virtual int isBuddy(NyxSharedPtr<KALOIdentity> identity) = 0;
    virtual int isIgnored(NyxSharedPtr<KALOIdentity> identity, int flags) = 0;
    // A manager that keeps no records of contacts knows nothing of their presence.
    virtual std::optional<KALOContactPresence> presenceOf(NyxSharedPtr<KALOIdentity>) { return std::nullopt; }
    virtual void hearPresence(KALOContactTable::Heard const&, KALOPresenceNews) {}
};

// Supplied by the profiles module.
class IProfileManager : public virtual NyxObject {
public:
    virtual int isMyProfile(NyxSharedPtr<KALOIdentity> identity) const = 0;
    virtual NyxSharedPtr<KALOIdentityList> activeProfiles() const = 0;
};

// Supplied by the peer-to-peer module: non-zero when it took the message for a peer link.
class IMessageForward : public virtual NyxObject {
public:
    virtual int forwardMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                               NyxSharedPtr<KALOIdentity> to) = 0;
};

// Supplied by the filtering module: zero drops the received message.
class IKALOMessageFilter : public virtual NyxObject {
public:
    virtual int filterMessage(NyxSharedPtr<KALOMessage> message) = 0;
};

class IServiceAccess : public virtual NyxObject {
public:
    virtual void setBuddyManager(NyxSharedPtr<IBuddyManager> manager) = 0;
    virtual void setProfileManager(NyxSharedPtr<IProfileManager> manager) = 0;
    // Replaces the one forward.
    virtual void addMessageForward(NyxSharedPtr<IMessageForward> forward) = 0;
    virtual void addMessageFilter(NyxSharedPtr<IKALOMessageFilter> filter) = 0;
    // Takes the filter out of the chain; for a module that goes away before its service.
    virtual void removeMessageFilter(NyxSharedPtr<IKALOMessageFilter> const& filter) = 0;
    // A message received over a peer link, dispatched like a server's, except that it never
    // reaches the sign-in handling: a peer cannot sign the user out or fake a login.
    virtual void processMessage(NyxSharedPtr<KALOMessage> message) = 0;
    // The same for a message on the peer link of that contact, whose identity the link checked.
    virtual void processPeerMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> peer) = 0;
    // A message written on a peer link.
    virtual void sendSucceeded(NyxSharedPtr<KALOMessage> message) = 0;
};
