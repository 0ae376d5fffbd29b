#include "app/Network/KALORTokenAuthHelper.h"

#include "nyx/Common/NyxBase64.h"
#include "platform/NyxSSL/NyxSSLHash.h"

KALORTokenAuthHelper::KALORTokenAuthHelper(NyxSharedPtr<TokenAuth> tokenAuth) : m_tokenAuth(std::move(tokenAuth)) {}

KALORTokenAuthHelper::~KALORTokenAuthHelper() = default;

NyxSharedPtr<NyxString> KALORTokenAuthHelper::challenge() { return m_challenge.clone(); }

void KALORTokenAuthHelper::setChallenge(NyxSharedPtr<NyxString> challenge) { m_challenge = challenge.clone(); }

NyxSharedPtr<NyxString> KALORTokenAuthHelper::crumbHash()
{
    if (!m_tokenAuth || !m_tokenAuth->succeeded())
        return {};
    NyxSharedPtr<NyxString const> const crumb = m_tokenAuth->crumb();
    if (!crumb || crumb->length() == 0 || !m_challenge || m_challenge->length() == 0)
        return {};
    NyxSharedPtr<NyxString> const joined = NyxString::make(*crumb);
    joined->append(m_challenge);
    auto const utf8 = NyxSharedPtr<NyxString const>(joined)->toUTF8();
    if (!utf8)
        return {};
    NyxError error;
    auto const digest = NyxSSLHash::hash(reinterpret_cast<unsigned char const*>(utf8->data()),
                                         static_cast<unsigned int>(utf8->length()), NyxSSLHash::MD5, error);
    if (error != NyxError() || !digest)
        return {};
    auto const text = NyxBase64::encode(digest->data(), static_cast<unsigned int>(digest->length()), NyxBase64::Orv64, error);
    if (error != NyxError() || !text)
        return {};
    return NyxString::make(text->data());
}
