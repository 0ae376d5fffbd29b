#pragma once
// The voice service's login challenge and the crumb hash that answers it: the MD5 digest of the
// token login's crumb followed by the challenge, in the Base64 alphabet with "." and "_" and the
// fill "-" (the protocol library's own crumb hash of the messaging login). One helper serves one
// completion of the voice login's credentials.

#include "nyx/Common/NyxString.h"
#include "tokenauth/TokenAuth.h"

class KALORTokenAuthHelper : public virtual NyxObject {
public:
    explicit KALORTokenAuthHelper(NyxSharedPtr<TokenAuth> tokenAuth);
    ~KALORTokenAuthHelper() override;

    // A copy of the stored challenge (an empty reference when that is empty).
    virtual NyxSharedPtr<NyxString> challenge();
    // Keeps its own copy; later changes to the argument do not reach it.
    virtual void setChallenge(NyxSharedPtr<NyxString> challenge);
    // Empty before the authenticator's success, for an empty crumb or challenge, or when the
    // digest fails.
    virtual NyxSharedPtr<NyxString> crumbHash();

private:
    NyxSharedPtr<NyxString> m_challenge = NyxString::make("");
    NyxSharedPtr<TokenAuth> const m_tokenAuth;
};
