#include "platform/NyxSSL/NyxSSLLib.h"

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Common/NyxInitializers.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "platform/NyxSSL/NyxSSLConnection.h"
#include "platform/NyxSSL/NyxSSLErrors.h"

#include <openssl/ssl.h>

#include <mutex>

namespace {

std::mutex g_contextMutex;
SSL_CTX* g_context = nullptr;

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
        SSL_CTX_set_default_verify_paths(context);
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
