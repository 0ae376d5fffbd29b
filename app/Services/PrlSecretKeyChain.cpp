/*
 * Reads and writes login tokens, and reads proxy credentials, through the platform's secret store,
 * which is held by reference. Token calls refuse an empty account name before they touch the
 * store. Writes pass their outcome through reported, so a failure is both logged and returned;
 * failed reads are logged and come back empty.
 */
#include "app/Services/PrlSecretKeyChain.h"

#include <QLoggingCategory>

#include "platform/appframe/Constants.h"
#include "platform/secrets/SecretStore.h"

QString const PrlSecretKeyChain::serviceName APPFRAME_CONSTANT = QStringLiteral("Parlane");

namespace {

Q_LOGGING_CATEGORY(keychainLog, "parlane.keychain")

// The store's error texts name the item and the reason, never the secret.
bool reported(platform::secrets::Outcome const& outcome, char const* what, QString const& account)
{
    if (!outcome.ok())
        qCWarning(keychainLog, "%s the token of \"%s\" failed: %s", what, qUtf8Printable(account),
                  qUtf8Printable(outcome.error));
    return outcome.ok();
}

} // namespace

void PrlSecretKeyChain::installShared()
{
    // Built at the first call and kept until the program ends, so the pointer handed to setShared
    // does not dangle.
    static PrlSecretKeyChain keyChain(platform::secrets::SecretStore::shared());
    if (!sharedInstance())
        setShared(&keyChain);
}

QString PrlSecretKeyChain::tokenForUserName(QString const& userName)
{
    if (userName.isEmpty())
        return {};
    auto const read = m_store.read(serviceName, userName);
    if (!read.ok())
        qCWarning(keychainLog, "reading the token of \"%s\" failed: %s", qUtf8Printable(userName),
                  qUtf8Printable(read.error));
    // A failed read and a missing token look the same to the caller; only the log tells them
    // apart.
    return read.value.value_or(QString());
}

bool PrlSecretKeyChain::setToken(QString const& token, QString const& userName)
{
    if (userName.isEmpty())
        return false;
    // Turned into a removal, so that an empty secret is never saved.
    if (token.isEmpty())
        return removeTokenForUserName(userName);
    return reported(m_store.save(serviceName, userName, token), "saving", userName);
}

bool PrlSecretKeyChain::removeTokenForUserName(QString const& userName)
{
    if (userName.isEmpty())
        return false;
    return reported(m_store.remove(serviceName, userName), "removing", userName);
}

PrlKeyChain::Credentials PrlSecretKeyChain::credentialsForServer(QString const& host)
{
    if (host.isEmpty())
        return {};
    auto const found = m_store.internetPassword(host);
    if (!found.ok())
        qCWarning(keychainLog, "reading the credentials of \"%s\" failed: %s", qUtf8Printable(host),
                  qUtf8Printable(found.error));
    if (!found.value)
        return {};
    return {found.value->userName, found.value->password};
}
