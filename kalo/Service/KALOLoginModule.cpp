#include "kalo/Service/KALOLoginModule.h"

#include "kalo/Core/KALOErrors.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <string>
#include <string_view>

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

void KALOLoginModule::processMessage(NyxSharedPtr<KALOMessage> message)
{
    if (!message || !isObserved())
        return;
    std::int32_t const status = message->header.status;
    switch (message->header.service) {
    case SVC_HELO:
        if (status == 1)
            handleHELO(message);
        break;
    case SVC_USER_LOGIN_2:
        if (status == -1)
            handleLoginFailure(message);
        break;
    case SVC_PRELOGIN_DATA:
        if (status == 0 || status == 1)
            handlePreloginData(message);
        break;
    case SVC_BUDDY_INFO:
        if (status == 0)
            handleBuddyInfo(message);
        break;
    case SVC_USER_LOGOFF:
        if (status == -1)
            handleLogoffError(message);
        else if (status == 0)
            fireEvent([](KALOLoginObserver& observer) { observer.onUserLogoff(); });
        break;
    case SVC_NEW_USER:
        if (status == 1)
            fireEvent([](KALOLoginObserver& observer) { observer.onNewUser(); });
        break;
    default:
        break;
    }
}

void KALOLoginModule::handleHELO(NyxSharedPtr<KALOMessage> const& message)
{
    // The fields' texts, read in place: only what the observers get is made into strings.
    std::string_view flag;
    std::string_view challenge;
    std::string_view username;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_FLAG)
            flag = message->fieldTextAt(i);
        else if (key == KALO_FLD_CHALLENGE)
            challenge = message->fieldTextAt(i);
        else if (key == KALO_FLD_CURRENT_ID)
            username = message->fieldTextAt(i);
    }
    if (username.empty() || challenge.empty() || flag.empty())
        return;
    NyxSharedPtr<KALOIdentity> identity(new KALOIdentity(username));
    NyxSharedPtr<NyxString> const challengeText = textOf(challenge);
    unsigned int const number = static_cast<unsigned int>(StrToIntegerValue(flag));
    fireEvent([&](KALOLoginObserver& observer) { observer.onHELO(identity, challengeText, number); });
}

void KALOLoginModule::handleLoginFailure(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<NyxString> code = NyxString::make("");
    for (unsigned int i = 0; i < message->fieldCount(); ++i)
        if (message->getFieldTypeAt(i) == KALO_FLD_ERROR_CODE)
            code = message->getFieldValueAt(i);
    if (code->isEmpty())
        return;
    int const number = StrToIntegerValue(code);
    NyxError const error(number == 50   ? KALO_HiddenAliasOnlyLoginError
                         : number == 51 ? KALO_HiddenAliasWithORVIDLoginError
                                        : KALO_InternalServerError);
    fireEvent([&](KALOLoginObserver& observer) { observer.onUserLoginFailure(error); });
}

void KALOLoginModule::handlePreloginData(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOPreloginData> data(new KALOPreloginData);
    KALOStringList& cookies = *data->cookieList();
    NyxSharedPtr<KALOAvatarInfo> avatar;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        // A field's text is made into a string only where a case keeps it.
        std::string_view const bytes = message->fieldTextAt(i);
        auto const value = [&] { return textOf(bytes); };
        switch (message->getFieldTypeAt(i)) {
        case KALO_FLD_ACTIVE_ID:
            data->avatarIdList().push_back(NyxSharedPtr<KALOIdentity>(new KALOIdentity(bytes)));
            avatar = new KALOAvatarInfo;
            data->avatarInfoList().push_back(avatar);
            break;
        case KALO_FLD_COOKIE: {
            // Name, one separator character (a TAB), value: stored as "name=value", read from the
            // text as a string holds it (malformed bytes mended).
            NyxSharedPtr<NyxString> const text = value();
            std::string_view const cookie = text->toUTF8()->data();
            if (cookie.size() > 1) {
                std::string stored;
                stored.reserve(cookie.size());
                stored.append(cookie.substr(0, 1)).append("=").append(cookie.substr(2));
                cookies.pushBack(NyxString::make(stored.c_str()));
            }
            break;
        }
        case 70: data->setSmsPhone(value()); break;
        case 90: data->setHasMail(value()); break;
        case 93: data->setTCookieExpiry(value()); break;
        case 100: data->setAgeCode(value()); break;
        case 101: data->setMuralData(value()); break;
        case 102: data->setWebcamFarm(value()); break;
        case 150: data->setCacheCryptoKey(value()); break;
        case 151: data->setLocalCryptoKey(value()); break;
        case 192: data->setIconChecksum(message->getFieldDataAt(i)); break;
        case 197: if (avatar) avatar->setAvatarHash(value()); break;
        case 198: if (avatar) avatar->setSystemId(value()); break;
        case 204: if (avatar) avatar->setAvatarMood(value()); break;
        case 205: if (avatar) avatar->setAvatarZoom(value()); break;
        case 208: data->setTCookie(value()); break;
        case 213: {
            NyxSharedPtr<NyxString> const shown = value();
            data->setShowAvatarInList(shown);
            for (auto const& each : data->avatarInfoList())
                each->setShowAvatarInList(shown);
            break;
        }
        case 216: data->setFirstName(value()); break;
        case 217: data->setIsSongwavePlusUser(value()); break;
        case 254: data->setLastName(value()); break;
        case 651: data->setCallForwardingNumber(value()); break;
        default: break;
        }
    }
    fireEvent([&](KALOLoginObserver& observer) { observer.onPreloginData(data); });
}

void KALOLoginModule::handleBuddyInfo(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<KALOService> owner = service();
    if (!owner)
        return;
    std::string_view userName;
    std::string_view currentName;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_USER_NAME)
            userName = message->fieldTextAt(i);
        else if (key == KALO_FLD_CURRENT_ID)
            currentName = message->fieldTextAt(i);
    }
    // A name that is missing is the other one's, and both missing are the account's identity.
    auto const identity = [](std::string_view name) { return NyxSharedPtr<KALOIdentity>(new KALOIdentity(name)); };
    NyxSharedPtr<KALOIdentity> user;
    NyxSharedPtr<KALOIdentity> current;
    if (currentName.empty() && userName.empty())
        current = user = owner->identity();
    else if (currentName.empty())
        current = user = identity(userName);
    else if (userName.empty())
        user = current = identity(currentName);
    else {
        user = identity(userName);
        current = identity(currentName);
    }
    fireEvent([&](KALOLoginObserver& observer) { observer.onUserLogin(current, user); });
}

void KALOLoginModule::handleLogoffError(NyxSharedPtr<KALOMessage> const& message)
{
    NyxSharedPtr<NyxString> text = NyxString::make("");
    int code = 0;
    for (unsigned int i = 0; i < message->fieldCount(); ++i) {
        unsigned int const key = message->getFieldTypeAt(i);
        if (key == KALO_FLD_ERR_MSG)
            text = message->getFieldValueAt(i);
        else if (key == KALO_FLD_ERROR_CODE)
            code = StrToIntegerValue(message->getFieldValueAt(i));
    }
    fireEvent([&](KALOLoginObserver& observer) { observer.onUserLogoffError(text, code); });
}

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
