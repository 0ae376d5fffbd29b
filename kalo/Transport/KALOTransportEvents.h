#pragma once
// The objects that travel with transport events: a message that could not be sent with the
// error, and a message to be sent again from one identity to another.

#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Events/NyxEvent.h"

#include <utility>

class MessageFailureInfo : public NyxEventDataHolder<std::pair<NyxSharedPtr<KALOMessage>, NyxError>> {
public:
    MessageFailureInfo(NyxSharedPtr<KALOMessage> message, NyxError const& error)
        : NyxEventDataHolder(std::make_pair(std::move(message), error)) {}
    NyxSharedPtr<KALOMessage> const& message() const { return m_value.first; }
    NyxError const& error() const { return m_value.second; }
};

class ResendMessageInfo : public virtual NyxObject {
public:
    explicit ResendMessageInfo(NyxSharedPtr<KALOMessage> message) : m_message(std::move(message)) {}
    ResendMessageInfo(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> profile,
                      NyxSharedPtr<KALOIdentity> user)
        : m_message(std::move(message)), m_profile(std::move(profile)), m_user(std::move(user)) {}
    NyxSharedPtr<KALOMessage> message() const { return m_message; }
    NyxSharedPtr<KALOIdentity> profile() const { return m_profile; }
    NyxSharedPtr<KALOIdentity> user() const { return m_user; }

private:
    NyxSharedPtr<KALOMessage> m_message;
    NyxSharedPtr<KALOIdentity> m_profile;
    NyxSharedPtr<KALOIdentity> m_user;
};
