#pragma once
// Friend icons, the small pictures users show each other: announcing the checksum of one's icon,
// asking a contact for its icon and answering with where it can be fetched, and the result of
// uploading one's own icon. The module fetches and stores no picture: the application does, from
// an address this module passed on only when it is http or https on one of the icon hosts.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"

#include <map>
#include <set>
#include <string>

class KALOFriendIconFTClient;

class KALOFriendIconObserver : public virtual NyxObject {
public:
    // Checksums are the four bytes of a 32-bit number, most significant first.
    virtual void onReceiveIcon(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                               NyxSharedPtr<KALOBuffer> checksum) = 0;
    virtual void onReceiveIconDownloadRequest(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient) = 0;
    virtual void onReceiveIconDownloadResponse(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                               NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer> checksum) = 0;
    virtual void onReceiveIconDownloadRefresh(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                              NyxSharedPtr<NyxString> url) = 0;
    virtual void onReceiveFriendIconFT(NyxSharedPtr<KALOIdentity> account, NyxSharedPtr<NyxString> fileName,
                                       NyxSharedPtr<NyxString> url, unsigned int expiration) = 0;
    virtual void onReceiveFriendIconFTError() = 0;
    // The upload of that file could not be delivered (refused settings, a failed request or no
    // end in time).
    virtual void onFriendIconUploadFailed(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, NyxError) {}
};

class KALOFriendIconModule : public KALOModuleWithObserver<KALOFriendIconObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.friendicon";
    // FRIEND_ICONS.
    static constexpr unsigned int s_capabilities = 0x400;
    // What the application may spend on fetching one icon from an address a peer sent.
    static constexpr unsigned int s_maxIconFetchBytes = 256 * 1024;
    static constexpr unsigned int s_iconFetchSeconds = 30;

    enum DownloadType { Request = 1, Response = 2, Refresh = 3 };

    KALOFriendIconModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // Hosts that icon addresses from peers may name, besides the configured friend-icon server;
    // compared without regard to letter case.
    void addIconHost(std::string host);
    // Whether an address may reach the application: http or https on an icon host.
    bool isIconAddressAllowed(NyxSharedPtr<NyxString const> const& url) const;

    void sendIcon(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOBuffer> checksum,
                  int applyToAll);
    void sendIconDownloadRequest(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient);
    void sendIconDownloadResponse(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                  NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer> checksum);
    void sendIconDownloadRefresh(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                                 NyxSharedPtr<NyxString> url);

    // Uploads the user's icon over HTTPS to the configured friend-icon server; an empty file
    // (no bytes, empty name, expiration 0) asks for the icon of a profile.
    void sendFriendIconFT(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                          NyxSharedPtr<NyxString> fileName, unsigned int length, void const* bytes, unsigned int expiration);
    // Cancels the upload last started for the identity.
    void cancelFriendIconUpload(NyxSharedPtr<KALOIdentity> identity);
    void reportUploadFailure(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> fileName, NyxError error) const;

    // The first 8 bytes of the MD5 digest of the icon bytes followed by the user name's UTF-8;
    // null with FND.0002 for no bytes or no user name.
    NyxSharedPtr<KALOBuffer> computeIconChecksum(char const* icon, unsigned int length, NyxSharedPtr<KALOIdentity> identity,
                                                 NyxError& error) const;
    // The reference (8 or 16 bytes) and the candidate (8 or more) agree on their common length.
    bool verifyIconChecksum(NyxSharedPtr<KALOBuffer> reference, NyxSharedPtr<KALOBuffer> candidate) const;

    // The four-byte form of a checksum that travels as decimal text; empty when it is no number.
    static NyxSharedPtr<KALOBuffer> checksumFromText(std::string_view text);

protected:
    virtual void sendIconDownload_Private(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient, int type,
                                          NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer> checksum);

private:
    void handleReceiveIcon(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveIconDownload(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveFriendIconFT(NyxSharedPtr<KALOMessage> const& message) const;
    void handleReceiveFriendIconFTError() const;
    // Not ignored, by the ignore list or the block of non-friends.
    bool isHeard(NyxSharedPtr<KALOIdentity> const& sender) const;

    std::set<std::string> m_iconHosts;
    std::map<NyxSharedPtr<KALOIdentity>, NyxWeakPtr<KALOFriendIconFTClient>, KALOIdentity::less> m_uploads;
};
