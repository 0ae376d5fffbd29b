#pragma once

#include "kalo/HTTP/NyxHTTPMessageTransport.h"
#include "nyx/Network/NyxNetworkClient.h"

enum NyxHTTPMessageExchangeStatus : int { HTTPExchange_Sending = 1, HTTPExchange_Receiving = 2 };

class NyxHTTPServerInstance;

// Decides about requests and hands out their data. The server maps request paths only through
// it: it never turns a path into a file itself.
class NyxHTTPServerDelegate : public virtual NyxObject {
public:
    NyxHTTPServerDelegate();
    ~NyxHTTPServerDelegate() override;

    // Status 200 accepts the request; anything else refuses it.
    virtual void ValidateRequest(NyxSharedPtr<NyxHTTPRequest> request, int& status, unsigned int& requestId,
                                 int& flags) = 0;
    // The data to send for GET and HEAD.
    virtual void GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& resource,
                                       unsigned int requestId) = 0;
    // A POST whose body has arrived.
    virtual void PostResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, int& result, unsigned int requestId) = 0;
    // Where the body of an arriving request goes.
    virtual void GetContentStorageForRequest(NyxSharedPtr<NyxHTTPRequest> request,
                                             NyxSharedPtr<NyxDataSource>& storage, unsigned int requestId) = 0;
};

class NyxHTTPServerObserver : public virtual NyxObject {
public:
    NyxHTTPServerObserver();
    ~NyxHTTPServerObserver() override;

    virtual void OnNewRequest(NyxSharedPtr<NyxHTTPServerInstance> instance, NyxSharedPtr<NyxHTTPRequest> request,
                              unsigned int requestId) = 0;
    virtual void OnRequestProgress(unsigned int requestId, NyxHTTPMessageExchangeStatus status, long long progress,
                                   long long size) = 0;
    virtual void OnRequestComplete(unsigned int requestId, NyxSharedPtr<NyxHTTPServerInstance> instance, int result) = 0;
    virtual void OnDisconnect(unsigned int requestId, NyxSharedPtr<NyxHTTPServerInstance> instance) = 0;
    virtual void OnReceiveRequestError(unsigned int requestId, NyxSharedPtr<NyxHTTPServerInstance> instance,
                                       int error) = 0;
};

// Answers the one request of one accepted connection: 200 with the delegate's data, or an HTML
// error page (400 for a request that cannot be read, 404 for a refused GET or HEAD, the
// delegate's client-error status for a refused POST, 501 for PUT or without a delegate); every
// answer closes the connection. The observer hears OnDisconnect once, when the connection has
// ended whichever way, except after the owner's own Disconnect.
class NyxHTTPServerInstance : public NyxNetworkClient {
public:
    explicit NyxHTTPServerInstance(NyxWeakPtr<NyxHTTPServerDelegate> delegate);
    ~NyxHTTPServerInstance() override;

    // Takes over an accepted connection; nothing when it has one already.
    virtual void AcceptIncoming(NyxSharedPtr<NyxNetworkConnection> connection);
    virtual void Disconnect();
    // Answers are the instance's own: always false.
    bool SendResponse(NyxSharedPtr<NyxHTTPResponse>) { return false; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;
    // How long the connection may stay without traffic; for the next AcceptIncoming.
    void setIdleTimeout(unsigned int milliseconds) { m_idleTimeout = milliseconds; }

    NyxWeakPtr<NyxHTTPServerObserver> observer;

private:
    void requestReceived(NyxSharedPtr<NyxHTTPRequest> const& request);
    void storageNeeded(NyxSharedPtr<NyxHTTPRequest> const& request);
    // The delegate's verdict, told to the observer; false when there is no delegate.
    bool validate(NyxSharedPtr<NyxHTTPRequest> const& request, NyxSharedPtr<NyxHTTPServerDelegate>& delegate);
    // The status of the error page for a request that the delegate refused.
    int refusalCode(NyxHTTPRequest::RequestCommand command) const;
    void connectionEnded();
    void sendErrorPage(int code);
    void send(NyxSharedPtr<NyxHTTPResponse> const& response);
    void finished();

    int m_flags = 0;
    unsigned int m_requestId = 0;
    NyxWeakPtr<NyxHTTPServerDelegate> m_delegate;
    int m_validationStatus = 0;
    bool m_ended = false;
    NyxHTTPMessage::HTTPVersion m_requestVersion = NyxHTTPMessage::HTTP_1_1;
    NyxSharedPtr<NyxHTTPResponse> m_response;
    NyxSharedPtr<NyxDataSource> m_errorBody;
    NyxSharedPtr<NyxHTTPMessageTransport> m_transport;
    unsigned int m_idleTimeout = NyxHTTPMessageTransport::defaultIdleTimeout;
};
