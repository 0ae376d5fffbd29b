#include "kalo/Service/KALOLoginModule.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <string>

namespace {

NyxSharedPtr<KALOMessage> packet(unsigned int service, std::int32_t status)
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = static_cast<std::uint16_t>(service);
    message->header.status = status;
    return message;
}

std::string utf8(NyxSharedPtr<NyxString const> const& text)
{
    return text ? text->toUTF8()->data() : "";
}

bool present(NyxSharedPtr<NyxString> const& text)
{
    return text && !text->isEmpty();
}

}  // namespace

KALOLoginModule::KALOLoginModule() : KALOModule(NyxString::make(KALO_MODULE_NAME)) {}

void KALOLoginModule::processMessage(NyxSharedPtr<KALOMessage>) {}

void KALOLoginModule::setCapability(std::uint64_t bits, NyxError& error)
{
    changeCapabilities(m_capabilities | bits, error);
}

void KALOLoginModule::unsetCapability(std::uint64_t bits, NyxError& error)
{
    changeCapabilities(m_capabilities & ~bits, error);
}

void KALOLoginModule::changeCapabilities(std::uint64_t matrix, NyxError& error)
{
    if (error != NyxError(NyxCommonErrors::FND_none))
        return;
    NyxSharedPtr<KALOService> owner = service();
    KALO_ConnectionState const state = owner ? owner->connectionState() : PrlS_Offline;
    if (!owner || state == PrlS_Connecting || state == PrlS_LoggingIn || state == PrlS_LoggingOff) {
        error = NyxError(KALO_InvalidState);
        return;
    }
    if (matrix == m_capabilities)
        return;
    // Reliable messaging is announced exactly when the service has it.
    if (KALOReliableMessaging::getInstance(m_serviceInstanceId))
        matrix |= s_reliableMessagingBit;
    else
        matrix &= ~s_reliableMessagingBit;
    m_capabilities = matrix;
    if (state == PrlS_Online)
        sendCapabilityUpdate();
}

void KALOLoginModule::send(NyxSharedPtr<KALOMessage> const& message) const
{
    if (NyxSharedPtr<KALOService> owner = service())
        owner->sendMessage(message);
}

void KALOLoginModule::sendHELO(NyxSharedPtr<KALOIdentity> identity) const
{
    auto message = packet(SVC_HELO, 0);
    message->appendField(KALO_FLD_CURRENT_ID, identity->username());
    send(message);
}

void KALOLoginModule::sendUserLogon2(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> orvCookie,
                                     NyxSharedPtr<NyxString const> tCookie, NyxSharedPtr<NyxString const> crumbHash,
                                     NyxSharedPtr<KALOUserLogin2Info> loginInfo, int invisible,
                                     NyxSharedPtr<KALOStringList> cookies) const
{
    auto message = packet(SVC_USER_LOGIN_2, invisible ? 12 : 0x5A55AA55);
    NyxSharedPtr<NyxString const> const name = identity->username();
    message->appendField(KALO_FLD_CURRENT_ID, name);
    message->appendField(KALO_FLD_USER_NAME, name);
    if (orvCookie)
        message->appendField(KALO_FLD_LOGIN_O_COOKIE, orvCookie);
    if (tCookie)
        message->appendField(KALO_FLD_LOGIN_T_COOKIE, tCookie);
    if (crumbHash)
        message->appendField(KALO_FLD_CRUMB_HASH, crumbHash);
    message->appendFieldWithIntValue(KALO_FLD_CAPABILITY_MATRIX, static_cast<unsigned long long>(m_capabilities));
    message->appendField(KALO_FLD_ACTIVE_ID, name);
    message->appendField(KALO_FLD_ACTIVE_ID, NyxString::make("1"));
    // "name=value" goes out as name, TAB, value; entries without a name are left out.
    for (int i = 0; cookies && i < cookies->numStrings(); ++i) {
        std::string const cookie = utf8(cookies->getString(i));
        std::size_t const equals = cookie.find('=');
        if (equals != std::string::npos && equals > 0)
            message->appendField(KALO_FLD_COOKIE,
                                 NyxString::make((cookie.substr(0, equals) + "\t" + cookie.substr(equals + 1)).c_str()));
    }
    if (loginInfo) {
        NyxSharedPtr<NyxString> country = loginInfo->countryCode();
        message->appendField(KALO_FLD_COUNTRY_CODE, present(country) ? country : NyxString::make("us"));
        if (NyxSharedPtr<NyxString> cobrand = loginInfo->cobrandCode(); present(cobrand))
            message->appendField(KALO_FLD_COBRAND_CODE, cobrand);
        if (NyxSharedPtr<KALOVersionInfo const> version = loginInfo->versionInfo())
            message->appendField(KALO_FLD_VERSION, version->getAsString(0));
    }
    send(message);
}

void KALOLoginModule::sendPreloginDataRequest(NyxSharedPtr<KALOIdentity> identity) const
{
    auto message = packet(SVC_PRELOGIN_DATA, 0);
    message->appendField(KALO_FLD_CURRENT_ID, identity->username());
    send(message);
}

void KALOLoginModule::sendCapabilityUpdate() const
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    auto message = packet(SVC_UPDATE_CAPABILITY, 0);
    message->appendFieldWithIntValue(KALO_FLD_CAPABILITY_MATRIX, static_cast<unsigned long long>(m_capabilities));
    message->appendField(KALO_FLD_SENDER, owner->identity()->username());
    message->appendField(KALO_FLD_CURRENT_ID, owner->identity()->username());
    send(message);
}

void KALOLoginModule::sendUserLogoff(NyxSharedPtr<KALOIdentity>, int flag) const
{
    send(packet(SVC_USER_LOGOFF, flag ? 748 : 0));
}
