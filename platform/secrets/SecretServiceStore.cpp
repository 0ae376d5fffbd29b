// The Secret Service backend over libsecret. Generic passwords are items of the schema
// "net.parlane.Parlane.Password" (attributes "service" and "account"); internet passwords are
// items of the network-password form that other programs write too (attributes "server" and
// "user", labelled with the host), matched whatever schema name they carry.

#include <libsecret/secret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLoggingCategory>

#include <initializer_list>
#include <utility>

#include "platform/secrets/SecretStore.h"

namespace platform::secrets {
namespace {

Q_LOGGING_CATEGORY(lcSecretService, "parlane.secrets")

SecretSchema const passwordSchema = {
    "net.parlane.Parlane.Password",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema name out of a search, so server and user alone
// decide a match. passwordSchema has SECRET_SCHEMA_NONE instead: there the name takes part, and an
// item of another schema with the same service and account is not found.
SecretSchema const networkSchema = {
    "org.gnome.keyring.NetworkPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Owns a GError and turns it into an error text of the operation.
struct Failure {
    // Starts null because libsecret takes the address and expects no earlier error behind it. It
    // stays null when the call succeeds, which g_clear_error accepts.
    GError* error = nullptr;
    ~Failure() { g_clear_error(&error); }
    // No error gives the empty Outcome, which counts as success. Both texts go into one arg call,
    // so a "%2" inside an account or host name is kept as text and not taken for a placeholder.
    Outcome outcome(QString const& what) const
    {
        if (!error)
            return {};
        return {QStringLiteral("%1: %2").arg(what, QString::fromUtf8(error->message))};
    }
};

using Match = std::initializer_list<std::pair<char const*, QString>>;

// An attribute table for libsecret, owned.
struct Attributes {
    // The table frees its values but not its keys, so every key must outlive it. The callers in
    // this class pass string literals.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    // Each object gives up one table reference in its destructor; a copy would give up the same
    // one twice.
    Attributes(Attributes const&) = delete;
    Attributes& operator=(Attributes const&) = delete;
    explicit Attributes(Match match)
    {
        // The UTF-8 buffer is a temporary that ends with the statement, so the table gets its own
        // duplicate, released later by g_free. The cast only satisfies the untyped key parameter.
        for (auto const& [name, value] : match)
            g_hash_table_insert(table, const_cast<char*>(name), g_strdup(value.toUtf8().constData()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

QString fromUtf8(char const* text) { return text ? QString::fromUtf8(text) : QString(); }

// Holds no state: every call builds its attribute table, makes one blocking libsecret call and
// turns the result into an Outcome or Lookup. Both kinds of password share storeItem and findItem
// and differ in the schema and attributes they pass.
class SecretServiceStore final : public SecretStore {
public:
    QString backendName() const override { return QStringLiteral("secret service"); }

    Outcome save(QString const& service, QString const& account, QString const& secret) override
    {
        // The item is found again by its two attributes; the label, for instance "Parlane: anna",
        // is only for people who look through their keyring.
        return storeItem(passwordSchema, service + QStringLiteral(": ") + account, secret,
                         {{"service", service}, {"account", account}}, what("save", service, account));
    }

    Lookup<QString> read(QString const& service, QString const& account) override
    {
        // No user attribute is asked for, as the caller already knows the account; only the
        // password of the result is used.
        auto found = findItem(passwordSchema, {{"service", service}, {"account", account}}, nullptr,
                              what("read", service, account));
        Lookup<QString> lookup;
        // Lookup<QString> and Lookup<Credentials> are unrelated types that share the Outcome base,
        // so the error is copied through that base. A missing item therefore stays a success
        // without a value, and a failure keeps its text.
        static_cast<Outcome&>(lookup) = found;
        if (found.value)
            lookup.value = found.value->password;
        return lookup;
    }

    Outcome remove(QString const& service, QString const& account) override
    {
        Attributes const attributes({{"service", service}, {"account", account}});
        Failure failure;
        // The boolean result is ignored on purpose: it is false both on an error and when nothing
        // matched. Only the GError tells them apart, which makes removing an absent item a
        // success.
        secret_password_clearv_sync(&passwordSchema, attributes.table, nullptr, &failure.error);
        return failure.outcome(what("remove", service, account));
    }

    Lookup<Credentials> internetPassword(QString const& host) override
    {
        // The search knows the host alone; the user name comes out of the "user" attribute of the
        // item found.
        return findItem(networkSchema, {{"server", host}}, "user",
                        QStringLiteral("read the internet password for %1").arg(host));
    }

    Outcome saveInternetPassword(QString const& host, Credentials const& credentials) override
    {
        // The user name is stored as an attribute and not inside the secret, which is where
        // internetPassword reads it back from.
        return storeItem(networkSchema, host, credentials.password, {{"server", host}, {"user", credentials.userName}},
                         QStringLiteral("save the internet password for %1").arg(host));
    }

private:
    static Outcome storeItem(SecretSchema const& schema, QString const& label, QString const& secret, Match match,
                             QString const& what)
    {
        // Copies the texts out of the match, whose backing array belongs to the caller's
        // expression.
        Attributes const attributes(match);
        Failure failure;
        bool const stored = secret_password_storev_sync(&schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                        label.toUtf8().constData(), secret.toUtf8().constData(),
                                                        nullptr, &failure.error);
        Outcome outcome = failure.outcome(what);
        // A false result without a GError would otherwise leave an empty error and read as a
        // successful save.
        if (!stored && outcome.ok())
            outcome.error = what + QStringLiteral(": the secret service refused the item");
        return outcome;
    }

    // The first item with the attributes: its secret as the password and the named attribute as
    // the user name. A matching item that stays locked is an error, never a missing item.
    static Lookup<Credentials> findItem(SecretSchema const& schema, Match match,
                                        char const* userAttribute, QString const& what)
    {
        Attributes const attributes(match);
        Failure failure;
        // Without SECRET_SEARCH_ALL the search yields at most one item. The flags ask the service
        // to unlock it and to load its secret, so that the secret is at hand below. A null list
        // can mean no match or a failure, and only the error separates the two.
        GList* items = secret_service_search_sync(
            nullptr, &schema, attributes.table,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
            &failure.error);
        Lookup<Credentials> lookup;
        static_cast<Outcome&>(lookup) = failure.outcome(what);
        // With no error and an empty list this block is skipped, and the lookup returns as a
        // success without a value: the item is not stored.
        if (lookup.ok() && items) {
            auto* item = static_cast<SecretItem*>(items->data);
            // The unlock request can go unanswered or be declined, so the lock state is checked
            // again. A secret that was not loaded is null too and ends in the same error.
            SecretValue* secret = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
            if (!secret) {
                lookup.error = what + QStringLiteral(": the item is locked");
            } else {
                Credentials credentials;
                credentials.password = fromUtf8(secret_value_get_text(secret));
                if (userAttribute) {
                    // The call hands over a reference to the table. The user name is copied into a
                    // QString before that reference is dropped, and an item without the attribute
                    // gives a null QString.
                    GHashTable* found = secret_item_get_attributes(item);
                    credentials.userName = fromUtf8(static_cast<char const*>(g_hash_table_lookup(found, userAttribute)));
                    g_hash_table_unref(found);
                }
                secret_value_unref(secret);
                lookup.value = credentials;
            }
        }
        // Releases the list together with the item borrowed from it, so it has to follow the last
        // use of the item. A null list is fine here.
        g_list_free_full(items, g_object_unref);
        return lookup;
    }

    static QString what(char const* verb, QString const& service, QString const& account)
    {
        // The account fills the second place and the service the third: "save", "Parlane" and
        // "anna" give "save the secret of anna for Parlane". The secret itself is not passed in,
        // which keeps it out of error texts.
        return QStringLiteral("%1 the secret of %2 for %3").arg(QLatin1String(verb), account, service);
    }
};

} // namespace

// Looks only at the bus and its names and asks for no secret, so a store returned here can still
// fail on its first call.
std::unique_ptr<SecretStore> SecretStore::secretService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString const name = QStringLiteral("org.freedesktop.secrets");
    if (!bus.isConnected() || !bus.interface()) {
        qCInfo(lcSecretService) << "No session bus: the secret service cannot be reached";
        return nullptr;
    }
    auto* const names = bus.interface();
    // A service that is not running but can be activated counts as present, since the bus starts
    // it on the first call. If a query itself fails, its value is false or an empty list, and the
    // result is null.
    if (!names->isServiceRegistered(name).value() && !names->activatableServiceNames().value().contains(name)) {
        qCInfo(lcSecretService) << "No secret service answers on the session bus";
        return nullptr;
    }
    return std::make_unique<SecretServiceStore>();
}

} // namespace platform::secrets
