#include "platform/NyxSSL/NyxSSLLib.h"

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Common/NyxInitializers.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "platform/NyxSSL/NyxSSLConnection.h"
#include "platform/NyxSSL/NyxSSLErrors.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

std::mutex g_contextMutex;
SSL_CTX* g_context = nullptr;

// A program talks to a handful of servers; the bound only guards against a caller that never
// stops naming new ones.
constexpr std::size_t maxKeptSessions = 64;
// Under g_contextMutex; freed when the library stops, and never destroyed at exit, which may come
// after the TLS library's own clean-up.
std::map<std::string, SSL_SESSION*>& g_sessions = *new std::map<std::string, SSL_SESSION*>;

// Called by the TLS library when a server hands out a session (with TLS 1.3, after the
// handshake); the connection's app data is its key.
int keepSession(SSL* ssl, SSL_SESSION* session) {
    auto const* peer = static_cast<std::string const*>(SSL_get_app_data(ssl));
    if (!peer)
        return 0;
    NyxSSLLib::storeSession(*peer, session);
    return 1;
}

void freeSessions() {
    for (auto& [peer, session] : g_sessions)
        SSL_SESSION_free(session);
    g_sessions.clear();
}

// The system's trust anchors: its folder of certificates under their hashed names, each read when
// a chain names it, and its bundle file, read whole at the first verification that the context
// and the folder cannot serve (on a system whose folder holds every anchor, never). The places are
// the TLS library's defaults, which SSL_CERT_DIR and SSL_CERT_FILE change.
std::mutex g_bundleMutex;

char const* bundleFile() {
    char const* const chosen = ::secure_getenv(X509_get_default_cert_file_env());
    return chosen ? chosen : X509_get_default_cert_file();
}

// The bundle's lookup: reads the file into the store once it can be read, then answers from it.
int findInBundle(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, X509_NAME const* name, X509_OBJECT* found) {
    if (type != X509_LU_X509)
        return 0;
    {
        std::lock_guard lock(g_bundleMutex);
        if (!X509_LOOKUP_get_method_data(lookup)) {
            if (X509_load_cert_crl_file(lookup, bundleFile(), X509_FILETYPE_PEM) <= 0)
                return 0;
            X509_LOOKUP_set_method_data(lookup, lookup);
        }
    }
    X509_STORE* const store = X509_LOOKUP_get_store(lookup);
    X509_STORE_lock(store);
    X509_OBJECT* const kept = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
    X509* const anchor = kept ? X509_OBJECT_get0_X509(kept) : nullptr;
    // The store keeps its reference; the caller takes its own from the found object.
    bool const answered = anchor && X509_OBJECT_set1_X509(found, anchor) == 1;
    if (answered)
        X509_free(anchor);
    X509_STORE_unlock(store);
    return answered ? 1 : 0;
}

X509_LOOKUP_METHOD* bundleLookup() {
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* const made = X509_LOOKUP_meth_new("system bundle, read when first needed");
        if (made)
            X509_LOOKUP_meth_set_get_by_subject(made, findInBundle);
        return made;
    }();
    return method;
}

void trustSystemAnchors(SSL_CTX* context) {
    X509_STORE* const store = SSL_CTX_get_cert_store(context);
    if (X509_LOOKUP* const folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    if (X509_LOOKUP_METHOD* const bundle = bundleLookup())
        X509_STORE_add_lookup(store, bundle);
}

}  // namespace

int NyxSSLLib::_nyxInitialized = 0;
int NyxSSLLib::_nyxDestroyed = 0;

void NyxSSLLib::nyxInit() {
    NyxInitializers::startLibrary(_nyxInitialized, _nyxInit, nyxDestroy);
}

void NyxSSLLib::nyxDestroy(int join) {
    NyxInitializers::stopLibrary(_nyxDestroyed, nyxDestroy, _nyxDestroy, join);
}

void NyxSSLLib::_nyxInit() {
    NyxFoundationLib::nyxInit();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context) {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        trustSystemAnchors(context);
        // Sessions are kept under each connection's own key (see storeSession).
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(context, keepSession);
    }
    {
        std::lock_guard lock(g_contextMutex);
        g_context = context;
    }
    NyxNetworkConnectionFactory::registerClass<NyxSSLConnection>(NyxSSLConnection::className);
}

void NyxSSLLib::_nyxDestroy(int) {
    NyxNetworkConnectionFactory::unregisterClass<NyxSSLConnection>(NyxSSLConnection::className);
    std::lock_guard lock(g_contextMutex);
    // Connections hold their own reference to the context, so freeing ours is safe.
    SSL_CTX_free(g_context);
    g_context = nullptr;
    freeSessions();
}

void NyxSSLLib::addTrustedCertificates(char const* pemFile, NyxError& error) {
    std::lock_guard lock(g_contextMutex);
    if (!g_context) {
        error = NyxError(NyxSSLErrors::NotStarted);
        return;
    }
    if (!pemFile || SSL_CTX_load_verify_locations(g_context, pemFile, nullptr) != 1)
        error = NyxError(NyxCommonErrors::FND_fileNotFound);
}

ssl_ctx_st* NyxSSLLib::clientContext() {
    std::lock_guard lock(g_contextMutex);
    return g_context;
}

void NyxSSLLib::storeSession(std::string const& peer, SSL_SESSION* session) {
    std::lock_guard lock(g_contextMutex);
    auto const kept = g_sessions.find(peer);
    if (kept != g_sessions.end()) {
        SSL_SESSION_free(kept->second);
        kept->second = session;
        return;
    }
    if (g_sessions.size() >= maxKeptSessions)
        freeSessions();
    g_sessions.emplace(peer, session);
}

SSL_SESSION* NyxSSLLib::findSession(std::string const& peer) {
    std::lock_guard lock(g_contextMutex);
    auto const kept = g_sessions.find(peer);
    if (kept == g_sessions.end() || !SSL_SESSION_is_resumable(kept->second))
        return nullptr;
    SSL_SESSION_up_ref(kept->second);
    return kept->second;
}

void NyxSSLLib::forgetSession(std::string const& peer) {
    std::lock_guard lock(g_contextMutex);
    auto const kept = g_sessions.find(peer);
    if (kept == g_sessions.end())
        return;
    SSL_SESSION_free(kept->second);
    g_sessions.erase(kept);
}
