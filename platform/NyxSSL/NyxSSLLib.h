#pragma once

#include "nyx/Errors/NyxError.h"

#include <string>

struct ssl_ctx_st;
struct ssl_session_st;

// Start and stop of the TLS library: the client context that every TLS connection shares, which
// trusts the system's certificate store, and the registration of "NyxSSLConnection" with the
// foundation's connection factory. Start it after the foundation, stop it before.
class NyxSSLLib {
public:
    NyxSSLLib() = delete;

    // The first call starts the foundation if needed, makes the context and registers the
    // connection class; it also registers nyxDestroy to run when the libraries unload.
    static void nyxInit();
    static void nyxDestroy(int join);

    // Trusts the certificates of a PEM file as well as the system's: for a private authority.
    // FND_fileNotFound when the file cannot be read, NotStarted before nyxInit.
    static void addTrustedCertificates(char const* pemFile, NyxError& error);

    // The shared client context; null when the library is not started.
    static ssl_ctx_st* clientContext();

    // Sessions kept for resumption, by the verified host name and the address a connection went
    // to: a later connection to the same peer skips the certificate exchange. storeSession takes
    // the session's reference; findSession gives a new one (or null), which the caller frees.
    static void storeSession(std::string const& peer, ssl_session_st* session);
    static ssl_session_st* findSession(std::string const& peer);
    static void forgetSession(std::string const& peer);

private:
    static void _nyxInit();
    static void _nyxDestroy(int join);

    static int _nyxInitialized;
    static int _nyxDestroyed;
};
