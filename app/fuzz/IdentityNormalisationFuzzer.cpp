// Normalises arbitrary user IDs on the own network and on another, with and without the service's
// mail domains: the canonical form is its own canonical form, equal to the ID it came from, a user
// is made exactly of the IDs that have one, and an ID the look-up takes as normal already is
// kept as it is.
//
// The first byte chooses: bit 0 another network, bit 1 the mail domains, bit 2 the rest read as
// UTF-16 (lone surrogates included) rather than UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/Users/PrlUser.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned const choice = data[0];
    char const* const text = reinterpret_cast<char const*>(data + 1);
    qsizetype const length = qsizetype(size - 1);
    QString userID;
    if (choice & 4) {
        userID.resize(length / 2);
        std::memcpy(userID.data(), text, std::size_t(length / 2) * 2);
    } else {
        userID = QString::fromUtf8(text, length);
    }
    int const cloud = choice & 1 ? 2 : 0;
    PrlIdentity::setServiceMailDomains(choice & 2 ? QStringList{QStringLiteral("@mail.example"), QStringLiteral(".example")}
                                                  : QStringList{});

    PrlIdentityPtr const identity = PrlIdentity::identityWithUserID(userID, cloud);
    PrlIdentityPtr const once = identity ? identity->normalizedIdentity() : nullptr;
    if (once) {
        PrlIdentityPtr const twice = once->normalizedIdentity();
        if (!twice || twice->userID() != once->userID() || twice->cloudType() != cloud)
            std::abort();
    }
    if (identity && bool(PrlUser::initWithIdentity(identity)) != bool(once))
        std::abort();
    QByteArray const utf8 = userID.toUtf8();
    if (PrlIdentity::isNormalUserID(std::string_view(utf8.constData(), std::size_t(utf8.size())), cloud) &&
        (!once || once->userID() != userID))
        std::abort();
    return 0;
}
