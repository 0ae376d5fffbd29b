#pragma once
// The store of secrets (login tokens) by account name. The platform's secret store installs
// itself at start; while none is installed no token is kept at all, never in the clear.

#include <QString>

class PrlKeyChain {
public:
    virtual ~PrlKeyChain() = default;
    // The installed store, or null.
    static PrlKeyChain* sharedInstance();
    static void setShared(PrlKeyChain* keyChain);

    // Empty when there is none.
    virtual QString tokenForUserName(QString const& userName) = 0;
    virtual void setToken(QString const& token, QString const& userName) = 0;
    virtual void removeTokenForUserName(QString const& userName) = 0;
};
