#pragma once
// A party or a call: an account name or a phone number for parties, the SDK's call handle for a
// call. Two identities are equal when their raw identifiers are.

#include <QMetaType>
#include <QString>
#include <QVariant>

class OrvMediaIdentity {
public:
    OrvMediaIdentity() = default;
    explicit OrvMediaIdentity(QVariant identifier) : m_rawID(std::move(identifier)) {}
    static OrvMediaIdentity identityWithIdentifier(QVariant identifier) { return OrvMediaIdentity(std::move(identifier)); }
    // The identity of an SDK call.
    static OrvMediaIdentity identityWithCallHandle(void* handle);

    bool isNull() const { return !m_rawID.isValid(); }
    QVariant const& identifier() const { return m_rawID; }
    // The text identifier, else "An Id".
    QString displayID() const;
    // The SDK call handle inside a call's identity, or null.
    void* callHandle() const;
    QString description() const;

    bool operator==(OrvMediaIdentity const& other) const;

private:
    QVariant m_rawID;
};

Q_DECLARE_METATYPE(OrvMediaIdentity)
