#pragma once
// The messages of a shared photo session between two users: the session's invitation, answer,
// cancel and close (service 210, feature 1), photos added, confirmed, deleted and selected, the
// pointer over a photo, and requests for a photo file with their confirmation or failure. A codec
// and nothing more: the host keeps the session and moves the photo files.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>

class KALOPhotoSharingObserver : public virtual NyxObject {
public:
    enum ObjectSizeType : int { SizeSmall = 1, SizeMedium = 2, SizeFull = 3 };
    enum TransferType : int { TransferDirectDownload = 1, TransferDirectUpload = 2, TransferRelay = 3 };
    enum TransferError : int { ErrorCancelled = -1, ErrorFailed = -2, ErrorTryRelay = -3 };

    using Identity = NyxSharedPtr<KALOIdentity>;
    using Text = NyxSharedPtr<NyxString>;

    virtual void onPhotoSharingInvite(Identity target, Identity sender) = 0;
    virtual void onPhotoSharingAccept(Identity target, Identity sender) = 0;
    virtual void onPhotoSharingDecline(Identity target, Identity sender) = 0;
    virtual void onPhotoSharingCancel(Identity target, Identity sender) = 0;
    virtual void onPhotoSharingClose(Identity target, Identity sender) = 0;
    virtual void onPhotoSharingAdd(Identity target, Identity sender, Text objectId, Text objectName, Text url,
                                   Text thumbnail) = 0;
    virtual void onPhotoSharingAddConfirm(Identity target, Identity sender, Text objectId) = 0;
    virtual void onPhotoSharingDelete(Identity target, Identity sender, Text objectId) = 0;
    virtual void onPhotoSharingSelect(Identity target, Identity sender, Text objectId, std::uint32_t sequence) = 0;
    virtual void onPhotoSharingPointer(Identity target, Identity sender, Text objectId, std::int32_t x, std::int32_t y,
                                       std::int32_t flag, std::uint32_t sequence) = 0;
    virtual void onPhotoSharingFileRequest(Identity target, Identity sender, Text objectId, ObjectSizeType size,
                                           TransferType type, Text transferTag, Text token) = 0;
    virtual void onPhotoSharingFileRequestConfirm(Identity target, Identity sender, Text objectId, ObjectSizeType size,
                                                  TransferType type, Text transferTag, Text token, Text checksum,
                                                  std::uint32_t fileSize, Text abuseSignature) = 0;
    virtual void onPhotoSharingFileRequestError(Identity target, Identity sender, Text objectId, ObjectSizeType size,
                                                TransferType type, Text transferTag, Text token, Text checksum,
                                                std::uint32_t fileSize, TransferError error) = 0;
};

class KALOPhotoSharingModule : public virtual KALOModuleWithObserver<KALOPhotoSharingObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.photosharing";
    static constexpr unsigned int s_capabilities = 0x4000;

    using Identity = NyxSharedPtr<KALOIdentity>;
    using Text = NyxSharedPtr<NyxString>;
    using ObjectSizeType = KALOPhotoSharingObserver::ObjectSizeType;
    using TransferType = KALOPhotoSharingObserver::TransferType;
    using TransferError = KALOPhotoSharingObserver::TransferError;

    KALOPhotoSharingModule();
    ~KALOPhotoSharingModule() override;

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    // Each sends one message; nothing when the module has no service or a text that must be
    // given is null (logged).
    void sendPhotoSharingSessionAction(Identity from, Identity to, std::uint32_t action);
    void sendPhotoSharingInvite(Identity from, Identity to);
    void sendPhotoSharingAccept(Identity from, Identity to);
    void sendPhotoSharingDecline(Identity from, Identity to);
    void sendPhotoSharingCancel(Identity from, Identity to);
    void sendPhotoSharingClose(Identity from, Identity to);
    // url and thumbnail may be null; the thumbnail goes only while the message stays short enough.
    void sendPhotoSharingAdd(Identity from, Identity to, Text objectId, Text objectName, Text url, Text thumbnail);
    void sendPhotoSharingAddConfirm(Identity from, Identity to, Text objectId);
    void sendPhotoSharingDelete(Identity from, Identity to, Text objectId);
    void sendPhotoSharingSelect(Identity from, Identity to, Text objectId, std::uint32_t sequence);
    void sendPhotoSharingPointer(Identity from, Identity to, Text objectId, std::int32_t x, std::int32_t y,
                                 std::int32_t flag, std::uint32_t sequence);
    // transferTag may be null: it goes out empty.
    void sendPhotoSharingFileRequest(Identity from, Identity to, Text objectId, ObjectSizeType size, TransferType type,
                                     Text transferTag);
    void sendPhotoSharingFileRequestConfirm(Identity from, Identity to, Text objectId, ObjectSizeType size,
                                            TransferType type, Text transferTag, Text token, Text checksum,
                                            std::uint32_t fileSize);
    void sendPhotoSharingFileRequestError(Identity from, Identity to, Text objectId, ObjectSizeType size,
                                          TransferType type, Text transferTag, Text token, Text checksum,
                                          std::uint32_t fileSize, TransferError error);

private:
    struct Decoded;

    // A new message from one identity to the other, or null (logged) when it cannot go.
    NyxSharedPtr<KALOMessage> start(char const* operation, unsigned int service, int status, Identity const& from,
                                    Identity const& to, std::initializer_list<Text const*> required) const;
    void send(NyxSharedPtr<KALOMessage> const& message) const;
    void appendFileRequest(KALOMessage& message, Text const& objectId, ObjectSizeType size, TransferType type,
                           Text const& transferTag) const;
    // The message read with the sender taken from the given keys; false when it is not to be
    // delivered (no live observer, a sender or target missing, an ignored sender).
    bool decode(KALOMessage const& message, std::initializer_list<unsigned int> senderKeys, Decoded& out) const;

    void handleSessionAction(KALOMessage const& message);
    void handlePhotoAdd(KALOMessage const& message);
    void handlePhotoAddAck(KALOMessage const& message);
    void handlePhotoDelete(KALOMessage const& message);
    void handlePhotoSelect(KALOMessage const& message);
    void handlePhotoPointer(KALOMessage const& message);
    void handlePhotoFileRequest(KALOMessage const& message, int status);
};
