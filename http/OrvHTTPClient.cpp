#include "http/OrvHTTPClient.h"

#include "http/OrvHTTPClientImplCommon.h"
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPProto.h"
#include "http/SingletonHTTPListener.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Common/NyxInitializers.h"

#include <mutex>

char const* const g_sslConnectionType = "NyxSSLConnection";

unsigned short const OrvHTTPClient::defaultPortHTTP = 80;
unsigned short const OrvHTTPClient::defaultPortHTTPS = 443;
char const* const OrvHTTPClient::ResponseEvent = "OrvHTTPClient::ResponseEvent";
char const* const OrvHTTPClient::FailureEvent = "OrvHTTPClient::FailureEvent";
char const* const OrvHTTPClient::ProgressEvent = "OrvHTTPClient::ProgressEvent";

unsigned int OrvHTTPClient::s_id = 1000;
NyxSharedPtr<NyxMutex> OrvHTTPClient::s_mtx;
int OrvHTTPClient::_nyxInitialized = 0;
int OrvHTTPClient::_nyxDestroyed = 0;

OrvHTTPClient::OrvHTTPClient() = default;

OrvHTTPClient::~OrvHTTPClient() = default;

void OrvHTTPClient::setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config) {
    if (m_impl)
        m_impl->setConnectionConfig(config);
    else
        m_pendingConfig = config;
}

NyxSharedPtr<OrvHTTPConnectionConfig> OrvHTTPClient::connectionConfig() {
    if (m_impl)
        return m_impl->connectionConfig();
    if (!m_pendingConfig)
        m_pendingConfig.reset(new OrvHTTPConnectionConfig());
    return m_pendingConfig;
}

void OrvHTTPClient::processEvent(NyxSharedPtr<NyxEvent> event) {
    sendEvent(event->eventCode(), event->eventData(), event->eventParameter());
}

void OrvHTTPClient::connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error) {
    clientImpl()->connect(host, port, error);
}

void OrvHTTPClient::executeRequest(NyxSharedPtr<NyxString const> uri, NyxSharedPtr<OrvHTTPRequest> request,
                                   NyxError& error) {
    clientImpl()->executeRequest(uri, request, error);
}

void OrvHTTPClient::disconnect() { clientImpl()->disconnect(); }

void OrvHTTPClient::endRequest() { clientImpl()->endRequest(); }

unsigned int OrvHTTPClient::id() { return clientImpl()->id(); }

NyxSharedPtr<OrvHTTPClientImpl> OrvHTTPClient::clientImpl() {
    if (!m_impl) {
        m_impl.reset(new OrvHTTPClientImplCommon());
        m_impl->setListener(NyxWeakPtr<NyxEventListener>(this));
        if (m_pendingConfig) {
            m_impl->setConnectionConfig(m_pendingConfig);
            m_pendingConfig.reset();
        }
    }
    return m_impl;
}

unsigned int OrvHTTPClient::getUniqueID() {
    static std::once_flag made;
    std::call_once(made, [] { s_mtx.reset(new NyxMutex()); });
    NyxMutex::Scope hold(*s_mtx);
    return s_id++;
}

NyxSharedPtr<OrvHTTPRequest> OrvHTTPClient::singleRequest(NyxSharedPtr<NyxString const> url,
                                                         NyxSharedPtr<OrvHTTPRequest> request, NyxError& error) {
    if (!request)
        request.reset(new OrvHTTPRequest());
    if (url) {
        NyxSharedPtr<OrvHTTPURL> parsed(new OrvHTTPURL());
        parsed->parse(url, error);
        if (error != NyxError())
            return nullptr;
        NyxSharedPtr<NyxString const> const scheme = parsed->scheme();
        bool const https = scheme->compareNoCase(NyxString("https")) == 0;
        if (!https && scheme->compareNoCase(NyxString("http")) != 0) {
            error = NyxError(OrvHTTPErrors::InvalidScheme);
            return nullptr;
        }
        if (parsed->port() == -1)
            parsed->setPort(https ? defaultPortHTTPS : defaultPortHTTP);
        request->setURL(parsed);
    }
    request->setHeader(NyxString::make(OrvHTTPProto::ConnectionHeader), NyxString::make("close"));
    return request;
}

unsigned int OrvHTTPClient::executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                 NyxSharedPtr<OrvHTTPRequest> request,
                                                 NyxSharedPtr<NyxEventListener> listener,
                                                 NyxSharedPtr<OrvHTTPConnectionConfig> config, NyxError& error) {
    if (url && error != NyxError())
        return 0;
    request = singleRequest(url, request, error);
    if (!request)
        return 0;
    // Only the shared listener keeps a one-shot client alive until its answer.
    NyxSharedPtr<SingletonHTTPListener> const shared = SingletonHTTPListener::shared();
    if (!shared) {
        if (error == NyxError())
            error = NyxError(OrvHTTPErrors::InvalidState);
        return 0;
    }
    NyxSharedPtr<OrvHTTPClient> client(new OrvHTTPClient());
    if (config)
        client->setConnectionConfig(config);
    client->connect(request->host(), request->port(), error);
    client->executeRequest(request->URL()->fullPath(), request, error);
    if (error == NyxError()) {
        client->setListener(NyxWeakPtr<NyxEventListener>(shared.get()));
        shared->add(client, listener);
    }
    return client->id();
}

unsigned int OrvHTTPClient::executeSingleRequest(NyxSharedPtr<NyxString const> url,
                                                 NyxSharedPtr<OrvHTTPRequest> request,
                                                 NyxSharedPtr<NyxEventListener> listener, NyxError& error) {
    return executeSingleRequest(url, request, listener, nullptr, error);
}

void OrvHTTPClient::nyxInit() {
    NyxInitializers::startLibrary(_nyxInitialized, _nyxInit, nyxDestroy);
}

void OrvHTTPClient::nyxDestroy(int join) {
    NyxInitializers::stopLibrary(_nyxDestroyed, nyxDestroy, _nyxDestroy, join);
}

void OrvHTTPClient::_nyxInit() {
    NyxFoundationLib::nyxInit();
    SingletonHTTPListener::setShared(NyxSharedPtr<SingletonHTTPListener>(new SingletonHTTPListener()));
}

void OrvHTTPClient::_nyxDestroy(int) { SingletonHTTPListener::setShared(nullptr); }
