#pragma once
// The sign-in module: registered at every service, always handed received messages last, and
// never handed out by name. It sends the greeting, the second-stage login, capability updates
// and the logoff, and keeps the 64-bit capability matrix that the login announces.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALOPreloginData.h"
#include "kalo/Records/KALOUserInfo.h"
#include "kalo/Records/KALOStringList.h"
#include "kalo/Records/KALOUserLogin2Info.h"
#include "kalo/Service/KALOModule.h"

#include <cstdint>
#include <vector>

// What the server answers to the sign-in and sign-out packets.
class KALOLoginObserver : public virtual NyxObject {
public:
    virtual void onHELO(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> challenge, unsigned int flag) = 0;
    virtual void onUserLoginFailure(NyxError error) = 0;
    virtual void onPreloginData(NyxSharedPtr<KALOPreloginData> data) = 0;
    virtual void onUserLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void onUserLoginData(std::vector<NyxSharedPtr<KALOUserInfo>> const& list) = 0;
    virtual void onUserLogoff() = 0;
    virtual void onUserLogoffError(NyxSharedPtr<NyxString> text, int code) = 0;
    virtual void onNewUser() = 0;
};

class KALOLoginModule : public KALOModuleWithObserver<KALOLoginObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.login";
    // IS_ORVANE_ID and INTEROP_COMPATIBLE.
    static constexpr std::uint64_t s_initialCapabilities = 0xC0000;
    static constexpr std::uint64_t s_reliableMessagingBit = 0x200000;

    KALOLoginModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;

    void setServiceInstanceId(unsigned int id) { m_serviceInstanceId = id; }
    unsigned int getServiceInstanceId() const { return m_serviceInstanceId; }

    // Refused with KALO_InvalidState without a service and while connecting, logging in or
    // logging off. A change is announced at once while online.
    void setCapability(std::uint64_t bits, NyxError& error);
    void unsetCapability(std::uint64_t bits, NyxError& error);
    std::uint64_t capabilities() const { return m_capabilities; }

    void sendHELO(NyxSharedPtr<KALOIdentity> identity) const;
    void sendUserLogon2(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> orvCookie,
                        NyxSharedPtr<NyxString const> tCookie, NyxSharedPtr<NyxString const> crumbHash,
                        NyxSharedPtr<KALOUserLogin2Info> loginInfo, int invisible,
                        NyxSharedPtr<KALOStringList> cookies) const;
    void sendPreloginDataRequest(NyxSharedPtr<KALOIdentity> identity) const;
    void sendCapabilityUpdate() const;
    void sendUserLogoff(NyxSharedPtr<KALOIdentity> identity, int flag) const;

private:
    void handleHELO(NyxSharedPtr<KALOMessage> const& message);
    void handleLoginFailure(NyxSharedPtr<KALOMessage> const& message);
    void handlePreloginData(NyxSharedPtr<KALOMessage> const& message);
    void handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message);
    void handleLogoffError(NyxSharedPtr<KALOMessage> const& message);
    void changeCapabilities(std::uint64_t matrix, NyxError& error);
    void send(NyxSharedPtr<KALOMessage> const& message) const;

    std::uint64_t m_capabilities = s_initialCapabilities;
    unsigned int m_serviceInstanceId = 0;
};
