#include "kalo/Records/KALOIdentity.h"

#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Util/KALOStringConversions.h"

KALOIdentity::KALOIdentity() : m_username(emptyString()) {}

KALOIdentity::KALOIdentity(std::string_view username) : m_username(textOf(username)) {}

NyxSharedPtr<KALOIdentity> KALOIdentity::make(char const* username)
{
    return NyxSharedPtr<KALOIdentity>(new KALOIdentity(NyxString::make(username)));
}

NyxSharedPtr<KALOIdentity> KALOIdentity::make(NyxSharedPtr<NyxString const> const& username)
{
    return NyxSharedPtr<KALOIdentity>(new KALOIdentity(copyOf(username)));
}

NyxSharedPtr<KALOIdentity> KALOIdentity::make(char const* username, NyxSharedPtr<NyxString const> const& cloud)
{
    NyxSharedPtr<KALOIdentity> identity = make(username);
    identity->setCloud(cloud);
    return identity;
}

NyxSharedPtr<KALOIdentity> KALOIdentity::make(NyxSharedPtr<NyxString const> const& username,
                                              NyxSharedPtr<NyxString const> const& cloud)
{
    NyxSharedPtr<KALOIdentity> identity = make(username);
    identity->setCloud(cloud);
    return identity;
}

NyxSharedPtr<KALOIdentity> KALOIdentity::make(char const* username, KALO_CloudType const& cloud)
{
    NyxSharedPtr<KALOIdentity> identity = make(username);
    identity->setCloud(cloud);
    return identity;
}

NyxSharedPtr<KALOIdentity> KALOIdentity::make(NyxSharedPtr<NyxString const> const& username, KALO_CloudType const& cloud)
{
    NyxSharedPtr<KALOIdentity> identity = make(username);
    identity->setCloud(cloud);
    return identity;
}

void KALOIdentity::setUsername(NyxSharedPtr<NyxString const> const& username) { m_username = copyOf(username); }

void KALOIdentity::setCloud(NyxSharedPtr<NyxString const> const& cloud)
{
    m_cloud = static_cast<KALO_CloudType>(StrToIntegerValue(cloud));
}

int KALOIdentity::compare(NyxSharedPtr<KALOIdentity const> const& other) const
{
    int const byName = m_username->compare(*other->m_username, 1);
    if (byName != 0)
        return byName;
    return int(m_cloud) - int(other->m_cloud);
}

bool KALOIdentity::less::operator()(NyxSharedPtr<KALOIdentity const> const& left,
                                    NyxSharedPtr<KALOIdentity const> const& right) const
{
    if (!right)
        return false;
    if (!left)
        return true;
    return left->compare(right) < 0;
}

KALOContactKey KALOContactKey::of(NyxSharedPtr<KALOIdentity const> const& identity)
{
    KALOContactKey key;
    if (!identity)
        return key;
    key.cloud = identity->cloud();
    if (NyxSharedPtr<NyxString const> const name = identity->username())
        key.name = name->utf8View();
    return key;
}

bool operator<(NyxSharedPtr<KALOIdentity> const& left, NyxSharedPtr<KALOIdentity> const& right)
{
    return left->compare(right) < 0;
}

bool operator==(NyxSharedPtr<KALOIdentity> const& left, NyxSharedPtr<KALOIdentity> const& right)
{
    return left->compare(right) == 0;
}

std::vector<NyxSharedPtr<NyxString>> splitAtCommas(NyxSharedPtr<NyxString const> const& text)
{
    std::vector<NyxSharedPtr<NyxString>> pieces;
    if (!text || text->isEmpty())
        return pieces;
    int start = 0;
    for (;;) {
        int const comma = text->find(',', start);
        if (comma < 0) {
            pieces.push_back(text->substring(start, -1));
            return pieces;
        }
        pieces.push_back(text->substring(start, comma - start));
        start = comma + 1;
    }
}

NyxSharedPtr<NyxString> joinWithCommas(std::vector<NyxSharedPtr<NyxString const>> const& texts)
{
    NyxSharedPtr<NyxString> joined = emptyString();
    NyxSharedPtr<NyxString const> const comma(NyxString::make(","));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            joined->append(comma);
        joined->append(texts[i]);
    }
    return joined;
}

int KALOIdentityList::loadCommaString(NyxSharedPtr<NyxString> const& text)
{
    m_identities.clear();
    for (auto const& piece : splitAtCommas(text))
        m_identities.push_back(KALOIdentity::make(NyxSharedPtr<NyxString const>(piece)));
    return static_cast<int>(m_identities.size());
}

NyxSharedPtr<NyxString> KALOIdentityList::createCommaString() const
{
    std::vector<NyxSharedPtr<NyxString const>> names;
    for (auto const& identity : m_identities)
        names.push_back(NyxSharedPtr<KALOIdentity const>(identity)->username());
    return joinWithCommas(names);
}
