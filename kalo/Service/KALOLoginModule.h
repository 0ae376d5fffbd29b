#pragma once
// The sign-in module: registered at every service, always handed received messages last, and
// never handed out by name. It keeps the 64-bit capability matrix that the login announces.

#include "kalo/Service/KALOModule.h"

#include <cstdint>

class KALOLoginModule : public KALOModule {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.login";

    KALOLoginModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    void onConnectionStateChanged(KALO_ConnectionState state) override;

    void setServiceInstanceId(unsigned int id) { m_serviceInstanceId = id; }
    unsigned int serviceInstanceId() const { return m_serviceInstanceId; }

    // Refused with KALO_InvalidState while connecting, logging in or logging off.
    void setCapability(std::uint64_t bits, NyxError& error);
    void unsetCapability(std::uint64_t bits, NyxError& error);
    std::uint64_t capabilities() const { return m_capabilities; }

private:
    bool capabilitiesChangeable(NyxError& error) const;

    KALO_ConnectionState m_state = PrlS_Offline;
    std::uint64_t m_capabilities = 0;
    unsigned int m_serviceInstanceId = 0;
};
