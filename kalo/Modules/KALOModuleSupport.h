#pragma once
// What the protocol modules share when they build requests and read answers.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "nyx/Threads/NyxMutex.h"

#include <cstdint>
#include <optional>

namespace kalo_modules {

// A new request of the service with the status, fields to follow.
inline NyxSharedPtr<KALOMessage> newRequest(unsigned int service, std::int32_t status = 0)
{
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = static_cast<std::uint16_t>(service);
    message->header.status = status;
    return message;
}

// Appends the text; a missing text goes out as an empty value.
inline void appendText(KALOMessage& message, unsigned int key, NyxSharedPtr<NyxString const> const& text)
{
    message.appendField(key, text ? text : NyxSharedPtr<NyxString const>(NyxString::make("")));
}

// Appends an identity's user name and then its network (field 241).
inline void appendIdentity(KALOMessage& message, unsigned int key, NyxSharedPtr<KALOIdentity> const& identity)
{
    appendText(message, key, identity ? NyxSharedPtr<KALOIdentity const>(identity)->username() : nullptr);
    message.appendFieldWithIntValue(KALO_FLD_CLOUD_ID, static_cast<int>(identity ? identity->cloud() : 0));
}

inline bool hasText(NyxSharedPtr<NyxString const> const& text)
{
    return text && !text->isEmpty();
}

inline bool isIdentityValid(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity && hasText(NyxSharedPtr<KALOIdentity const>(identity)->username());
}

// Whether the text starts, after blanks and a sign, with a digit: what a decimal field needs to
// mean a number rather than the 0 that the conversions give for anything.
inline bool isNumber(NyxSharedPtr<NyxString const> const& text)
{
    if (!text)
        return false;
    NyxSharedPtr<NyxBuffer<char> const> bytes = text->toUTF8();
    char const* at = bytes->data();
    while (*at == ' ' || *at == '\t')
        ++at;
    if (*at == '+' || *at == '-')
        ++at;
    return *at >= '0' && *at <= '9';
}

// Holds the service's state lock, shared or exclusive, while there is one: once the service is
// gone there is nobody left to share the guarded state with.
class StateLock {
public:
    StateLock(NyxSharedPtr<NyxSharedMutex> const& lock, bool shared)
    {
        if (lock)
            m_hold.emplace(lock, shared ? 1 : 0);
    }

private:
    std::optional<NyxSharedMutex::NyxLock> m_hold;
};

}  // namespace kalo_modules
