#pragma once
// The secret store: generic passwords by service and account (login tokens), and internet
// passwords found by the host they are for (proxy credentials). Two backends: the desktop's
// Secret Service over the session bus, and an encrypted file for where none answers or the user
// default "SecretStoreBackend" is "file" (a private profile that must not touch the user's own
// keyring). Texts cross as UTF-8, byte for byte.
//
// Every call reports failure to its caller, and a failure never reads as success. Error texts
// name the item and the reason, never a secret; nothing here logs a secret.

#include <QString>

#include <memory>
#include <optional>

namespace appframe {
class UserDefaults;
}

namespace platform::secrets {

// A write's or delete's outcome: empty error on success.
struct Outcome {
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A read's outcome: on success the value, or nothing when no such item is stored.
template <class T>
struct Lookup : Outcome {
    std::optional<T> value;
};

struct Credentials {
    QString userName;
    QString password;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // "secret service" or "file".
    virtual QString backendName() const = 0;

    // Saving replaces the item of the same service and account. Removing an item that is not
    // there succeeds.
    virtual Outcome save(QString const& service, QString const& account, QString const& secret) = 0;
    virtual Lookup<QString> read(QString const& service, QString const& account) = 0;
    virtual Outcome remove(QString const& service, QString const& account) = 0;

    // The internet password stored for a host (its label), and saving one.
    virtual Lookup<Credentials> internetPassword(QString const& host) = 0;
    virtual Outcome saveInternetPassword(QString const& host, Credentials const& credentials) = 0;

    // The process's store, chosen at first use by `choose` over the standard user defaults.
    static SecretStore& shared();
    // The file backend when the defaults ask for it or no Secret Service answers on the session
    // bus, else the Secret Service.
    static std::unique_ptr<SecretStore> choose(appframe::UserDefaults const& defaults);
    // Null when no Secret Service answers on the session bus.
    static std::unique_ptr<SecretStore> secretService();
    // The file backend in the folder (created 0700 when missing); the default folder is
    // "Parlane/Secrets" under the XDG data folder.
    static std::unique_ptr<SecretStore> file(QString const& folder = defaultFileFolder());
    static QString defaultFileFolder();
};

} // namespace platform::secrets
