/*
 * Picks the backend that holds the process's secrets: shared() builds one store through choose(),
 * which tries the Secret Service unless the defaults say "file" and otherwise falls back to the
 * file backend.
 */
#include "platform/secrets/SecretStore.h"

#include <QDir>

#include "platform/appframe/UserDefaults.h"

namespace platform::secrets {

SecretStore& SecretStore::shared()
{
    // Initialised once, even with several threads calling; a later change of the default does not
    // switch the backend.
    static std::unique_ptr<SecretStore> const store = choose(appframe::UserDefaults::standard());
    return *store;
}

std::unique_ptr<SecretStore> SecretStore::choose(appframe::UserDefaults const& defaults)
{
    if (defaults.string(QStringLiteral("SecretStoreBackend")) != QLatin1String("file"))
        if (auto store = secretService())
            return store;
    return file();
}

QString SecretStore::defaultFileFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset and an empty variable are treated alike.
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Parlane/Secrets");
}

} // namespace platform::secrets
