#pragma once
// What the protocol modules share when they build requests and read answers.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "nyx/Threads/NyxMutex.h"

#include "kalo/Util/KALOStringConversions.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
    if (text)
        message.appendField(key, text);
    else
        message.appendField(key, NyxString::make(""));
}

// Appends an identity's user name and then its network (field 241).
inline void appendIdentity(KALOMessage& message, unsigned int key, NyxSharedPtr<KALOIdentity> const& identity)
{
    appendText(message, key, identity ? std::as_const(*identity).username() : nullptr);
    message.appendFieldWithIntValue(KALO_FLD_CLOUD_ID, static_cast<int>(identity ? identity->cloud() : 0));
}

inline bool hasText(NyxSharedPtr<NyxString const> const& text)
{
    return text && !text->isEmpty();
}

inline bool isIdentityValid(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity && hasText(std::as_const(*identity).username());
}

// Whether the text starts, after blanks and a sign, with a digit: what a decimal field needs to
// mean a number rather than the 0 that the conversions give for anything.
inline bool isNumber(std::string_view text)
{
    std::size_t at = text.find_first_not_of(" \t");
    if (at != std::string_view::npos && (text[at] == '+' || text[at] == '-'))
        ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}
inline bool isNumber(NyxSharedPtr<NyxString const> const& text)
{
    return text && isNumber(text->utf8View());
}

// The decimal value of the field at index, read as StrToIntegerValue reads text, without making
// a string of it: for the numbers of long lists.
inline int numberAt(KALOMessage const& message, unsigned int index)
{
    std::string const text(message.fieldBytesAt(index).substr(0, 32));
    return static_cast<int>(std::strtoll(text.c_str(), nullptr, 10));
}

// The last value of every key of a received packet, found in one pass over all its fields.
class LastValues {
public:
    explicit LastValues(KALOMessage const& message) : m_message(message)
    {
        for (unsigned int i = 0; i < message.fieldCount(); ++i)
            m_index[message.getFieldTypeAt(i)] = i;
    }
    // Null when the key is absent.
    NyxSharedPtr<NyxString> text(unsigned int key) const
    {
        auto const found = m_index.find(key);
        return found == m_index.end() ? NyxSharedPtr<NyxString>() : m_message.getFieldValueAt(found->second);
    }
    NyxSharedPtr<NyxString> textOrEmpty(unsigned int key) const
    {
        NyxSharedPtr<NyxString> value = text(key);
        return value ? value : NyxString::make("");
    }
    int number(unsigned int key) const { return StrToIntegerValue(text(key)); }
    // A new identity named by the key; of the network in field 241 unless it is the account's.
    NyxSharedPtr<KALOIdentity> identity(unsigned int key, bool ofNetwork = true) const
    {
        NyxSharedPtr<KALOIdentity> identity(new KALOIdentity);
        identity->setUsername(text(key));
        if (ofNetwork)
            identity->setCloud(text(KALO_FLD_CLOUD_ID));
        return identity;
    }

private:
    KALOMessage const& m_message;
    std::map<unsigned int, unsigned int> m_index;
};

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
