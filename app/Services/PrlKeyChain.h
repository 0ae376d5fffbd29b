#pragma once
// The store of login tokens by account name, and of the credentials saved for proxy hosts. The
// secret store's keychain (PrlSecretKeyChain) installs itself at start; while none is installed
// no token is kept at all, never in the clear.

#include <QString>

class PrlKeyChain {
public:
    struct Credentials {
        QString userName;
        QString password;
    };

    virtual ~PrlKeyChain() = default;
    // The installed store, or null.
    static PrlKeyChain* sharedInstance();
    static void setShared(PrlKeyChain* keyChain);

    // Empty when there is none.
    virtual QString tokenForUserName(QString const& userName) = 0;
    // False when the store failed: the token did not reach it (or was not removed), and nothing
    // reads as saved. An empty token removes the saved one.
    virtual bool setToken(QString const& token, QString const& userName) = 0;
    virtual bool removeTokenForUserName(QString const& userName) = 0;
    // The account and password saved for a host; empty texts when there are none.
    virtual Credentials credentialsForServer(QString const& host) { (void)host; return {}; }
};
