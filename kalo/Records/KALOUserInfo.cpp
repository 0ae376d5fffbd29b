#include "kalo/Records/KALOUserInfo.h"

char const* const CAPABILITIES_STRINGS[23] = {
    "IM_PRETTY_TEXT", "IM_SMILEYS",  "IM_BUZZ",      "CLIENT_CONFERENCE", "CHAT",          "MURAL",
    "FT",             "CHAT_CONF_OLD_VOICE", "WEBCAM", "SMS",             "FRIEND_ICONS",  "AVATARS",
    "VOXCLIPS",       "GAMES",       "PHOTOSHARING", "NEW_FT",            "IM_NEW_VOICE",  "SHARE_FRIENDS",
    "IS_ORVANE_ID",   "INTEROP_COMPATIBLE", "PLUGINS", "RELIABLE_MESSAGING", "IM_VIDEO",
};

void KALOUserStatusInfo::setAwayStatus(NyxSharedPtr<NyxString const> const& text)
{
    int const value = StrToIntegerValue(text);
    bool const known = (value >= -1 && value <= 9) || value == 12 || value == 99 || value == 999;
    m_awayStatus = static_cast<KALO_UserAwayStatus>(known ? value : KALO_StatusUnknown);
}

void KALOUserStatusInfo::setCustomDNDStatus(NyxSharedPtr<NyxString const> const& text)
{
    int const value = StrToIntegerValue(text);
    m_customDNDStatus = static_cast<KALO_CustomDNDStatus>(value == 1 || value == 2 ? value : 0);
}

void KALOUserStatusInfo::setCustomStatusLinkType(NyxSharedPtr<NyxString const> const& text)
{
    int const value = StrToIntegerValue(text);
    m_customStatusLinkType = static_cast<KALO_CustomStatusLinkType>(value >= 1 && value <= 4 ? value : 0);
}

KALOUserInfo::KALOUserInfo()
    : m_iconChecksum(new KALOBuffer(static_cast<unsigned char const*>(nullptr), 0))
{
}

void KALOUserInfo::setLocation(int const& mask)
{
    m_inParlane = mask & 1 ? 1 : 0;
    m_inChat = mask & 2 ? 1 : 0;
    m_inGames = mask & 4 ? 1 : 0;
}
