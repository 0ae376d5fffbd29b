#include "kalo/Service/KALOLoginModule.h"

#include "kalo/Core/KALOErrors.h"

KALOLoginModule::KALOLoginModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOLoginModule::processMessage(NyxSharedPtr<KALOMessage>) {}

void KALOLoginModule::onConnectionStateChanged(KALO_ConnectionState state)
{
    m_state = state;
    KALOModule::onConnectionStateChanged(state);
}

bool KALOLoginModule::capabilitiesChangeable(NyxError& error) const
{
    if (m_state == PrlS_Connecting || m_state == PrlS_LoggingIn || m_state == PrlS_LoggingOff) {
        error = NyxError(KALO_InvalidState);
        return false;
    }
    return true;
}

void KALOLoginModule::setCapability(std::uint64_t bits, NyxError& error)
{
    if (capabilitiesChangeable(error))
        m_capabilities |= bits;
}

void KALOLoginModule::unsetCapability(std::uint64_t bits, NyxError& error)
{
    if (capabilitiesChangeable(error))
        m_capabilities &= ~bits;
}
