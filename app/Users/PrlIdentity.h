#pragma once
// Who a contact is: a user ID on a network (the cloud type: 0 the service's own network, 1 LCS,
// 2 MSN, 9 Sametime, further values for partner networks), or a phone number.
//
// The friend-list subsystem that owns identities is not built yet; this is the least of it that
// the model and the preferences need: creation, the text form, equality, normalisation and the
// network tests. Identities are immutable and shared.

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <string_view>

#include "kalo/Records/KALOIdentity.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/KeyedArchive.h"

class PrlIdentity;
using PrlIdentityPtr = std::shared_ptr<PrlIdentity>;

class PrlIdentity : public appframe::Codable {
public:
    static QString const archiveName;

    // Null for an empty user ID.
    static PrlIdentityPtr identityWithUserID(QString const& userID, int cloudType);
    // Null for an empty number or one with characters other than those of phone numbers.
    static PrlIdentityPtr identityWithPhoneNumber(QString const& number, QString const& carrierCode = {});
    // Reads "userID:cloudType"; the cloud type counts only when the text has exactly two parts
    // separated by ":", else it is 0. Null when the user ID is empty.
    static PrlIdentityPtr initWithString(QString const& text);

    QString userID() const { return m_userID; }
    int cloudType() const { return m_cloudType; }

    // The protocol library's identity: the user ID as UTF-8 and the cloud type unchanged; a new
    // one on every call.
    NyxSharedPtr<::KALOIdentity> KALOIdentity() const;
    // Null for an empty reference or an empty user name.
    static PrlIdentityPtr identityWithKALOIdentity(NyxSharedPtr<::KALOIdentity const> const& identity);
    QString phoneNumber() const { return isPhoneNumber() ? m_userID : QString(); }
    QString carrierCode() const { return m_carrierCode; }
    // "%@:%d": the user ID and the cloud type.
    QString stringValue() const;
    QString description() const { return stringValue(); }
    // "%@.%d": the user ID and the cloud type, the form of file names.
    QString fileStringValue() const;
    // Reads that form: the digits after the last "." are the cloud type; a text without "." (or
    // not ending in digits after it) is a user ID of cloud type 0.
    static PrlIdentityPtr identityWithFileString(QString const& text);
    // "1234567890()- +".
    static QString const& validPhoneNumberCharacters();

    // The networks as the partner cache names and orders them: 0 first, then the feed's order
    // of federated partners, else 9, 1, 2.
    static QString nameForCloud(int cloudType);
    static QList<int> cloudDisplayOrder();
    QString cloudName() const { return nameForCloud(m_cloudType); }
    QImage cloudIcon() const;
    // The user ID with the network logo in front.
    appframe::AttributedString attributedStringValue() const;

    bool isOrvane() const { return m_cloudType == 0; }
    bool isLCS() const { return m_cloudType == 1; }
    bool isMSN() const { return m_cloudType == 2; }
    // Every character of the user ID is a digit, a blank, "-", "(", ")" or a "+" in first place.
    bool isSMS() const;
    bool isPhoneNumber() const { return isSMS(); }

    // The same cloud type and the same user ID ignoring letter case.
    bool isEqual(PrlIdentity const& other) const;
    friend bool operator==(PrlIdentity const& a, PrlIdentity const& b) { return a.isEqual(b); }
    // Follows isEqual: the hash of the text form in lower case.
    size_t hash() const;

    // Whether a UTF-8 user ID is its own normal form on that network, as most IDs that come from
    // the network are (ASCII letters in lower case, digits and "_+@.- ", neither a phone number nor
    // ending in a mail domain): its identity can then be looked up without being made.
    static bool isNormalUserID(std::string_view userID, int cloudType);
    // hash() and isEqual() for the identity of such a user ID.
    static size_t hash(std::string_view normalUserID, int cloudType);
    bool isEqual(std::string_view normalUserID, int cloudType) const;

    // The canonical form, or null when nothing valid remains: on the service's own network the
    // user ID without invalid characters, in lower case and without the service's mail-domain
    // suffix; a phone number with only its digits and a leading "+"; elsewhere the user ID in
    // lower case without NULs. The canonical form of a canonical form is itself.
    virtual PrlIdentityPtr normalizedIdentity() const;
    // Whether the canonical form is not null: an identity without one names nobody, and no user is
    // made of it.
    bool hasNormalForm() const { return normalizedIdentity() != nullptr; }
    // The user ID in lower case without any character but ASCII letters, digits and "_+@.- ";
    // null when nothing is left.
    PrlIdentityPtr removeInvalidChars() const;

    // The mail domains of the service ("@example.com"), whose suffix normalisation removes;
    // configuration of the service, none by default.
    static void setServiceMailDomains(QStringList domains);

    QString archiveClassName() const override { return archiveName; }
    void encode(appframe::KeyedArchiver& archiver) const override;
    static PrlIdentityPtr decode(appframe::KeyedUnarchiver& unarchiver);

    PrlIdentity(QString userID, int cloudType, QString carrierCode = {});

private:
    // The canonical form's user ID; empty when nothing valid remains.
    QString canonicalUserID() const;

    QString const m_userID;
    int const m_cloudType;
    QString const m_carrierCode;
};
