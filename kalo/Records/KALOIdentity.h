#pragma once
// One account: a user name (kept exactly as given) and the network it belongs to. Identities
// order by user name (case-sensitive, by UTF-16 code units), then by cloud.

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxString.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum KALO_CloudType : std::int32_t {
    KALO_CloudOwn = 0,            // the service's own network
    KALO_CloudLCS = 1,            // Microsoft LCS
    KALO_CloudWindowsLive = 2,    // Windows Live (MSN)
    KALO_CloudSametime = 9,       // Lotus Sametime
};

class KALOIdentity : public NyxObject {
public:
    struct less {
        bool operator()(NyxSharedPtr<KALOIdentity const> const& left, NyxSharedPtr<KALOIdentity const> const& right) const;
    };

    KALOIdentity();
    // The name made from its UTF-8 bytes.
    explicit KALOIdentity(std::string_view username);

    static NyxSharedPtr<KALOIdentity> make(char const* username);
    static NyxSharedPtr<KALOIdentity> make(NyxSharedPtr<NyxString const> const& username);
    static NyxSharedPtr<KALOIdentity> make(char const* username, NyxSharedPtr<NyxString const> const& cloud);
    static NyxSharedPtr<KALOIdentity> make(NyxSharedPtr<NyxString const> const& username,
                                           NyxSharedPtr<NyxString const> const& cloud);
    static NyxSharedPtr<KALOIdentity> make(char const* username, KALO_CloudType const& cloud);
    static NyxSharedPtr<KALOIdentity> make(NyxSharedPtr<NyxString const> const& username, KALO_CloudType const& cloud);

    // The stored string itself: a change through it changes the identity.
    NyxSharedPtr<NyxString> username() { return m_username; }
    NyxSharedPtr<NyxString const> username() const { return m_username; }
    // Stores a copy; null gives an empty name.
    void setUsername(NyxSharedPtr<NyxString const> const& username);
    KALO_CloudType cloud() const { return m_cloud; }
    void setCloud(KALO_CloudType const& cloud) { m_cloud = cloud; }
    // From decimal text; null or non-numeric text gives 0.
    void setCloud(NyxSharedPtr<NyxString const> const& cloud);

    // Negative, 0 or positive as this identity orders before, equal to or after the other.
    int compare(NyxSharedPtr<KALOIdentity const> const& other) const;

private:
    // Takes the string as the identity's own.
    explicit KALOIdentity(NyxSharedPtr<NyxString> username) : m_username(std::move(username)) {}

    NyxSharedPtr<NyxString> m_username;
    KALO_CloudType m_cloud = KALO_CloudOwn;
};

bool operator<(NyxSharedPtr<KALOIdentity> const& left, NyxSharedPtr<KALOIdentity> const& right);
bool operator==(NyxSharedPtr<KALOIdentity> const& left, NyxSharedPtr<KALOIdentity> const& right);

// An identity as a plain value, for the tables that keep an entry for each contact: the user
// name's UTF-8 form (the one a name from the network has already, so that making a key adds no
// other form to it) and the cloud. Two keys of names of valid text are equal exactly when their
// identities are; a null identity gives the key of an empty name.
struct KALOContactKey {
    std::string name;
    KALO_CloudType cloud = KALO_CloudOwn;

    static KALOContactKey of(NyxSharedPtr<KALOIdentity const> const& identity);
    auto operator<=>(KALOContactKey const&) const = default;
};

// Identities in order, duplicates allowed, with a comma-separated text form of the user names.
class KALOIdentityList : public NyxObject {
public:
    KALOIdentityList() = default;
    explicit KALOIdentityList(std::vector<NyxSharedPtr<KALOIdentity>> identities) : m_identities(std::move(identities)) {}

    unsigned int numIdentities() const { return static_cast<unsigned int>(m_identities.size()); }
    NyxSharedPtr<KALOIdentity> const& getIdentity(unsigned int index) const { return m_identities[index]; }
    void pushBack(NyxSharedPtr<KALOIdentity> const& identity) { m_identities.push_back(identity); }
    // Replaces the list by one identity (cloud 0) per comma-separated piece, untrimmed; empty
    // pieces give empty names. The new count.
    int loadCommaString(NyxSharedPtr<NyxString> const& text);
    NyxSharedPtr<NyxString> createCommaString() const;

private:
    std::vector<NyxSharedPtr<KALOIdentity>> m_identities;
};

// Splits a text at every comma into its pieces, untrimmed; nothing for a null or empty text.
std::vector<NyxSharedPtr<NyxString>> splitAtCommas(NyxSharedPtr<NyxString const> const& text);
// Joins the texts with single commas.
NyxSharedPtr<NyxString> joinWithCommas(std::vector<NyxSharedPtr<NyxString const>> const& texts);

// The identity a record holds, with accessors that reach that identity itself: every holder of
// the identity object sees a change.
class KALOIdentityHolder {
public:
    NyxSharedPtr<KALOIdentity> identity() const { return m_identity; }
    void setIdentity(NyxSharedPtr<KALOIdentity> const& identity) { m_identity = identity; }
    NyxSharedPtr<NyxString const> username() const { return NyxSharedPtr<KALOIdentity const>(m_identity)->username(); }
    void setUsername(NyxSharedPtr<NyxString> const& name) { m_identity->setUsername(name); }
    KALO_CloudType cloud() const { return m_identity->cloud(); }
    void setCloud(KALO_CloudType const& cloud) { m_identity->setCloud(cloud); }
    void setCloud(NyxSharedPtr<NyxString> const& text) { m_identity->setCloud(text); }

private:
    NyxSharedPtr<KALOIdentity> m_identity{new KALOIdentity};
};
