// Identities between the application and the protocol library: the user ID as UTF-8, the cloud
// type as the same integer on both sides.

#include "app/Users/PrlIdentity.h"
#include "app/UI/NyxAdditions.h"

NyxSharedPtr<::KALOIdentity> PrlIdentity::KALOIdentity() const
{
    return ::KALOIdentity::make(NyxAdditions::NyxString(m_userID), static_cast<KALO_CloudType>(m_cloudType));
}

PrlIdentityPtr PrlIdentity::identityWithKALOIdentity(NyxSharedPtr<::KALOIdentity const> const& identity)
{
    if (!identity)
        return nullptr;
    return identityWithUserID(NyxAdditions::stringWithNyxString(identity->username()), identity->cloud());
}
