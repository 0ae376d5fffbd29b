#pragma once
// The keychain over the platform's secret store: one generic password per account under the
// program's name, holding its login token, and the internet passwords saved for proxy hosts
// (read, never written). Failures reach the caller and the log, the secrets never the log.

#include "app/Services/PrlKeyChain.h"

namespace platform::secrets {
class SecretStore;
}

class PrlSecretKeyChain : public PrlKeyChain {
public:
    // The service name of the token items.
    static QString const serviceName;

    explicit PrlSecretKeyChain(platform::secrets::SecretStore& store) : m_store(store) {}

    // Installs a keychain over the process's secret store, unless one is installed already.
    static void installShared();

    QString tokenForUserName(QString const& userName) override;
    bool setToken(QString const& token, QString const& userName) override;
    bool removeTokenForUserName(QString const& userName) override;
    Credentials credentialsForServer(QString const& host) override;

private:
    platform::secrets::SecretStore& m_store;
};
