#pragma once

#include "http/OrvHTTPConnectionConfig.h"
#include "http/OrvHTTPRequest.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"

// What the client facade asks of its implementation.
class OrvHTTPClientImpl : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    virtual void setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config) = 0;
    virtual NyxSharedPtr<OrvHTTPConnectionConfig> connectionConfig() = 0;
    virtual void connect(NyxSharedPtr<NyxString const> host, unsigned short port, NyxError& error) = 0;
    virtual void disconnect() = 0;
    virtual void endRequest() = 0;
    virtual void executeRequest(NyxSharedPtr<NyxString const> uri, NyxSharedPtr<OrvHTTPRequest> request,
                                NyxError& error) = 0;
    virtual unsigned int id() = 0;
    ~OrvHTTPClientImpl() override = default;
};
