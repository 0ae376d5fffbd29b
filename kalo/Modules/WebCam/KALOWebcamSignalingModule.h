#pragma once
// The webcam's messages over the account's connection: the request for a webcam token (the key
// that opens a broadcast or a viewing on the webcam server) and its answer, and the invitations to
// watch a webcam with their answers, which travel as user messages of the application
// "WEBCAMINVITE". The module keeps nothing but its observers.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Service/KALOModule.h"

class KALOWebcamSignalingObserver : public virtual NyxObject {
public:
    // user: the user the token is for, as the answer names it; farm: the webcam server's host, an
    // empty text when the answer names none.
    virtual void onReceiveWebcamToken(NyxSharedPtr<NyxString> token, NyxSharedPtr<KALOIdentity> user,
                                      NyxSharedPtr<NyxString> farm) = 0;
    virtual void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                       NyxSharedPtr<NyxString> message) = 0;
    // accepted: 1 or 0.
    virtual void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                               int accepted) = 0;
};

class KALOWebcamSignalingModule : public virtual KALOModuleWithObserver<KALOWebcamSignalingObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.webcam.signaling";
    static constexpr unsigned int s_moduleId = 256;
    static constexpr char const* s_appName = "WEBCAMINVITE";

    KALOWebcamSignalingModule();

    // target: the user whose webcam is to be watched, or null to broadcast.
    virtual void sendRequestWebcamToken(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<KALOIdentity> target);
    // Invites `to` to watch the webcam of `from`, one of the account's identities.
    void sendWebcamInvitation(NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to,
                              NyxSharedPtr<NyxString> message);
    // Answers the invitation that `to` sent; a nonzero accept accepts.
    void sendWebcamInvitationResponse(NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<KALOIdentity> to, int accept);
    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    // A token answer that comes after a reconnection is still delivered: nothing to set up again.
    void onConnectionStateChanged(KALO_ConnectionState) override {}

private:
    void sendUserMessage(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                         NyxSharedPtr<NyxString> const& text);
    void handleTokenAnswer(KALOMessage const& message) const;
    void handleUserMessage(KALOMessage const& message) const;
};
