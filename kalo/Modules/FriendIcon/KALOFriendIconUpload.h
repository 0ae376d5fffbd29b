#pragma once
// Uploading the user's own friend icon: one service-194 packet whose file bytes follow the fields
// raw, posted over HTTPS to the friend-icon server with the login cookies through the upload's
// own transport. The server's verdict comes back on the messaging connection; the upload itself
// reports only when it cannot deliver.

#include "kalo/Modules/FriendIcon/KALOFriendIconPacketBuilder.h"
#include "kalo/Records/KALOIdentity.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"

class KALOService;
class KALOFriendIconModule;
class KALOHTTPTransport;

class KALOFriendIconFTClient : public NyxEventListener {
public:
    static char const* const TimeoutEvent;
    // An upload that has not ended by then fails.
    static constexpr double s_timeoutSeconds = 60.0;

    KALOFriendIconFTClient(NyxWeakPtr<KALOService> service, NyxWeakPtr<KALOFriendIconModule> module);
    ~KALOFriendIconFTClient() override;

    // Keeps itself alive until the upload is answered, is cancelled or fails; a failure is
    // reported to the module's observers with the file's name.
    void SendFriendIconFT(unsigned int sessionId, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> recipient,
                          NyxSharedPtr<NyxString> fileName, unsigned int length, void const* bytes, unsigned int expiration);
    void Cancel() { finish(); }
    bool isRunning() const { return bool(m_self); }
    // The events of the transport and of the time-out.
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    void fail(NyxError const& error);
    void finish();

    NyxWeakPtr<KALOService> m_service;
    NyxWeakPtr<KALOFriendIconModule> m_module;
    NyxSharedPtr<KALOIdentity> m_sender;
    NyxSharedPtr<NyxString> m_fileName;
    NyxSharedPtr<KALOHTTPTransport> m_transport;
    NyxSharedPtr<NyxTimer> m_timer;
    NyxSharedPtr<KALOFriendIconFTClient> m_self;
};
