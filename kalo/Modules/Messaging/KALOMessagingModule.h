#pragma once
// One-to-one conversations: instant messages to and from contacts, the messages the server kept
// while the user was away, system messages, failures of sent messages, typing notices and
// voxclips. The module keeps no state between packets.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALOInstantMessage.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>

class KALOMessagingObserver : public virtual NyxObject {
public:
    // The first identity is the local one addressed (the account or one of its profiles), the
    // second the contact.
    virtual void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                         NyxSharedPtr<KALOInstantMessage> message) = 0;
    // number is -1 when the packet carries none.
    virtual void onReceiveSystemMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                        NyxSharedPtr<KALOInstantMessage> message, int number) = 0;
    // moreComing is 1 while further messages of the same bundle follow.
    virtual void onReceiveSavedIM(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                  NyxSharedPtr<KALOInstantMessage> message, int moreComing) = 0;
    virtual void onTypingNotification(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                      int typing) = 0;
    virtual void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> voxclip) = 0;
    // A message the user sent was not delivered, or could not be sent at all.
    virtual void onSendIMError(NyxSharedPtr<NyxString> text, NyxSharedPtr<KALOIdentity> user) = 0;
};

class KALOMessagingModule : public KALOModuleWithObserver<KALOMessagingObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.messaging";
    // IM_PRETTY_TEXT, IM_SMILEYS, IM_BUZZ and VOXCLIPS.
    static constexpr unsigned int s_capabilities = 0x1007;

    KALOMessagingModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // known: the recipient is on the user's buddy list. A message the service refuses (signed
    // off) is reported through onSendIMError with its text.
    void sendIM(NyxSharedPtr<KALOInstantMessage> message, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to,
                int known);
    void sendIM(NyxSharedPtr<NyxString> text, int hasFormatting, unsigned int displayType, NyxSharedPtr<KALOIdentity> from,
                NyxSharedPtr<KALOIdentity> to, int known);
    void sendTypingNotification(int typing, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to);
    // Note the order: text, id, hash; the packet carries id, text, hash.
    void sendVoxclip(NyxSharedPtr<NyxString> text, NyxSharedPtr<NyxString> voxclipID, NyxSharedPtr<NyxString> hash,
                     NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to);

private:
    void handleUserHasMessage(NyxSharedPtr<KALOMessage> const& message, int moreComing) const;
    void handleOneMessage(NyxSharedPtr<KALOMessage> const& message, int moreComing) const;
    void handleBundle(NyxSharedPtr<KALOMessage> const& message) const;
    void handleSendReport(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveSystemMessage(NyxSharedPtr<KALOMessage> const& message) const;
    void handleUserSendMessage(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveVoxclip(NyxSharedPtr<KALOMessage> const& message) const;

    // A contact that may reach the user: named, and not ignored.
    bool acceptsSender(NyxSharedPtr<KALOIdentity> const& sender) const;
    // The account itself or one of its profiles; nobody without a service.
    bool isAddressedToUs(NyxSharedPtr<KALOIdentity> const& recipient) const;
    bool isIgnored(NyxSharedPtr<KALOIdentity> const& identity) const;
};
