#pragma once
// Contact sharing between users: one's own contact details, other contacts' details or a request
// to share, sent to a list of recipients; and the product-usage value the server knows for a set
// of accounts.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>
#include <map>
#include <vector>

class KALOFindAndShareObserver : public virtual NyxObject {
public:
    using Details = std::map<NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, KALOIdentity::less>;
    using Usage = std::map<NyxSharedPtr<KALOIdentity>, std::int32_t, KALOIdentity::less>;

    virtual void onShareOtherContacts(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                      Details const& details) = 0;
    // flags: always 0.
    virtual void onShareMyContacts(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                   NyxSharedPtr<NyxString> details, std::int32_t flags) = 0;
    virtual void onShareContactsRequest(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender) = 0;
    virtual void onParlaneUsage(Usage const& usage) = 0;
};

class KALOFindAndShareModule : public KALOModuleWithObserver<KALOFindAndShareObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.findandshare";
    using Identities = std::vector<NyxSharedPtr<KALOIdentity>>;
    using Details = KALOFindAndShareObserver::Details;
    using Usage = KALOFindAndShareObserver::Usage;
    // The share kinds of field 13.
    enum ShareKind : int { OtherContacts = 0, MyContacts = 1, ShareRequest = 3 };

    KALOFindAndShareModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // The share message up to its recipient list.
    NyxSharedPtr<KALOMessage> createSendShareContactsMessage(NyxSharedPtr<KALOIdentity> const& from, Identities const& to,
                                                            int kind) const;
    void sendShareContactsRequest(NyxSharedPtr<KALOIdentity> from, Identities const& to);
    // With askBack the details go as a request to share back.
    void sendShareMyContacts(NyxSharedPtr<KALOIdentity> from, Identities const& to, NyxSharedPtr<NyxString> details,
                             int askBack);
    void sendShareOtherContacts(NyxSharedPtr<KALOIdentity> from, Identities const& to, Details const& details);
    void sendParlaneUsageRequest(Identities const& ids);

private:
    void send(NyxSharedPtr<KALOMessage> const& message) const;
    void handleShareContacts(NyxSharedPtr<KALOMessage const> const& message) const;
    void handlePrlnUsage(NyxSharedPtr<KALOMessage const> const& message) const;
    // Readers of one list each: they stop on its end-of-list field.
    NyxSharedPtr<KALOIdentity> chooseLocalRecipientIdFromList(KALOMessage::FieldIterator& it) const;
    void readBuddyDetail(KALOMessage::FieldIterator& it, Details& details) const;
    void readParlaneUsageInfo(KALOMessage::FieldIterator& it, Usage& usage) const;
};
