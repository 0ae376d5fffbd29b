#include "kalo/HTTP/NyxHTTPServerInstance.h"

#include "nyx/Network/NyxTCPConnection.h"

#include <ctime>

NyxHTTPServerDelegate::NyxHTTPServerDelegate() = default;
NyxHTTPServerDelegate::~NyxHTTPServerDelegate() = default;
NyxHTTPServerObserver::NyxHTTPServerObserver() = default;
NyxHTTPServerObserver::~NyxHTTPServerObserver() = default;

NyxHTTPServerInstance::NyxHTTPServerInstance(NyxWeakPtr<NyxHTTPServerDelegate> delegate) : m_delegate(delegate) {}

NyxHTTPServerInstance::~NyxHTTPServerInstance() {
    if (m_transport)
        m_transport->setListener(NyxWeakPtr<NyxEventListener>());
}

void NyxHTTPServerInstance::AcceptIncoming(NyxSharedPtr<NyxNetworkConnection> connection) {
    if (m_transport || !connection)
        return;
    setConnection(connection);
    // An answer's last bytes go out at once, not after the peer's delayed acknowledgement.
    if (auto const tcp = connection.dynamicCast<NyxTCPConnection>()) {
        NyxError ignored;
        tcp->setNoDelay(1, ignored);
    }
    m_transport.reset(new NyxHTTPMessageTransport(connection, NyxHTTPMessageTransport::ServerSide));
    m_transport->setIdleTimeout(m_idleTimeout);
    connection->setListener(NyxWeakPtr<NyxEventListener>(m_transport.get()));
    m_transport->setListener(NyxWeakPtr<NyxEventListener>(this));
    m_transport->BeginSession(NyxString::make(""));
}

void NyxHTTPServerInstance::Disconnect() {
    m_ended = true;
    if (m_transport)
        m_transport->EndSession();
}

void NyxHTTPServerInstance::processEvent(NyxSharedPtr<NyxEvent> event) {
    if (!m_transport || event->eventSource().unsafeGet() != static_cast<NyxEventEmitter*>(m_transport.get()))
        return;
    NyxSharedPtr<NyxHTTPServerInstance> const self(this);
    char const* const code = event->eventCode();
    NyxSharedPtr<NyxHTTPServerObserver> const watcher = observer.makeStrong();
    NyxSharedPtr<NyxHTTPRequest> const request = event->eventData().dynamicCast<NyxHTTPRequest>();
    if (code == NyxHTTPMessageTransport::HTE_MessageReceived) {
        if (request)
            requestReceived(request);
    } else if (code == NyxHTTPMessageTransport::HTE_NeedContentStorageForRequest) {
        if (request)
            storageNeeded(request);
    } else if (code == NyxHTTPMessageTransport::HTE_BadRequest) {
        if (request)
            m_requestVersion = request->GetVersion() == NyxHTTPMessage::HTTP_1_0 ? NyxHTTPMessage::HTTP_1_0
                                                                                  : NyxHTTPMessage::HTTP_1_1;
        sendErrorPage(400);
    } else if (code == NyxHTTPMessageTransport::HTE_MessageSent) {
        finished();
    } else if (code == NyxHTTPMessageTransport::HTE_ReceiveDataProgress ||
               code == NyxHTTPMessageTransport::HTE_SendDataProgress) {
        if (watcher)
            watcher->OnRequestProgress(m_requestId,
                                       code == NyxHTTPMessageTransport::HTE_SendDataProgress ? HTTPExchange_Sending
                                                                                             : HTTPExchange_Receiving,
                                       m_transport->GetContentProgress(), m_transport->GetContentSize());
    } else if (code == NyxHTTPMessageTransport::HTE_Error) {
        if (watcher)
            watcher->OnReceiveRequestError(m_requestId, self, 1);
        m_transport->EndSession();
        connectionEnded();
    } else if (code == NyxHTTPMessageTransport::HTE_Disconnect) {
        connectionEnded();
    }
}

bool NyxHTTPServerInstance::validate(NyxSharedPtr<NyxHTTPRequest> const& request,
                                     NyxSharedPtr<NyxHTTPServerDelegate>& delegate) {
    delegate = m_delegate.makeStrong();
    if (!delegate)
        return false;
    int status = 0;
    delegate->ValidateRequest(request, status, m_requestId, m_flags);
    m_validationStatus = status;
    if (NyxSharedPtr<NyxHTTPServerObserver> const watcher = observer.makeStrong())
        watcher->OnNewRequest(NyxSharedPtr<NyxHTTPServerInstance>(this), request, m_requestId);
    return true;
}

void NyxHTTPServerInstance::requestReceived(NyxSharedPtr<NyxHTTPRequest> const& request) {
    m_requestVersion = request->GetVersion();
    NyxHTTPRequest::RequestCommand const command = request->GetCommand();
    if (command != NyxHTTPRequest::GET && command != NyxHTTPRequest::HEAD && command != NyxHTTPRequest::POST) {
        sendErrorPage(501);
        return;
    }
    NyxSharedPtr<NyxHTTPServerDelegate> delegate;
    if (!validate(request, delegate)) {
        sendErrorPage(501);
        return;
    }
    if (m_validationStatus != 200) {
        sendErrorPage(refusalCode(command));
        return;
    }
    NyxSharedPtr<NyxHTTPResponse> const response(new NyxHTTPResponse(NyxHTTPMessage::HTTP_1_1));
    response->SetResponseStatus(200);
    if (command == NyxHTTPRequest::POST) {
        int result = 0;
        delegate->PostResourceForRequest(request, result, m_requestId);
    } else {
        if (command == NyxHTTPRequest::HEAD)
            m_requestId = 0;
        NyxSharedPtr<NyxDataSource> resource;
        delegate->GetResourceForRequest(request, resource, m_requestId);
        response->SetContent(resource);
        response->SetHeaderOnly(command == NyxHTTPRequest::HEAD);
    }
    response->AddHeaderField(NyxString::make(kHTTPHeader_Connection_Field), NyxString::make("close"));
    send(response);
}

void NyxHTTPServerInstance::storageNeeded(NyxSharedPtr<NyxHTTPRequest> const& request) {
    NyxSharedPtr<NyxHTTPServerDelegate> delegate;
    if (!validate(request, delegate)) {
        sendErrorPage(501);
        return;
    }
    if (m_validationStatus != 200) {
        // Refused before a byte of the body is taken, and answered at once.
        m_transport->StopReceiving();
        sendErrorPage(refusalCode(request->GetCommand()));
        return;
    }
    NyxSharedPtr<NyxDataSource> storage;
    delegate->GetContentStorageForRequest(request, storage, m_requestId);
    m_transport->SetDataTarget(storage);
}

int NyxHTTPServerInstance::refusalCode(NyxHTTPRequest::RequestCommand command) const {
    bool const clientError = m_validationStatus >= 400 && m_validationStatus < 500;
    return command == NyxHTTPRequest::POST && clientError ? m_validationStatus : 404;
}

void NyxHTTPServerInstance::connectionEnded() {
    if (m_ended)
        return;
    m_ended = true;
    if (NyxSharedPtr<NyxHTTPServerObserver> const watcher = observer.makeStrong())
        watcher->OnDisconnect(m_requestId, NyxSharedPtr<NyxHTTPServerInstance>(this));
}

void NyxHTTPServerInstance::sendErrorPage(int code) {
    m_errorBody.reset(new NyxBufferDataSource(300));
    NyxSharedPtr<NyxHTTPResponse> const response(new NyxHTTPResponse(NyxHTTPMessage::HTTP_1_1));
    response->SetResponseStatus(code);
    response->AddHeaderField(NyxString::make(kHTTPHeader_Date_Field),
                             NyxString::make(NyxHTTPMessage::GetDate(static_cast<long>(std::time(nullptr)))));
    response->AddHeaderField(NyxString::make(kHTTPHeader_ContentType_Field), NyxString::make(kMIMEType_Text_HTML));
    response->AddHeaderField(NyxString::make(kHTTPHeader_Connection_Field), NyxString::make("close"));
    response->SetVersion(m_requestVersion);
    char const* const text = NyxHTTPResponse::StatusText(code);
    m_errorBody->Open(DS_OpenFlag_Overwrite);
    m_errorBody->WriteString("<HTML><HEAD><TITLE>");
    m_errorBody->WriteNumber(code);
    m_errorBody->WriteString(" ");
    m_errorBody->WriteString(text);
    m_errorBody->WriteString("</TITLE></HEAD><BODY><H1>");
    m_errorBody->WriteString(text);
    m_errorBody->WriteString("</H1><P>There was an error processing your request.</BODY></HTML>");
    m_errorBody->Close();
    response->SetContent(m_errorBody);
    send(response);
}

void NyxHTTPServerInstance::send(NyxSharedPtr<NyxHTTPResponse> const& response) {
    m_response = response;
    // A transport that cannot send (the peer has gone) ends the exchange here.
    if (!m_transport->SendMessage(response)) {
        m_transport->EndSession();
        connectionEnded();
    }
}

void NyxHTTPServerInstance::finished() {
    m_transport->EndSession();
    if (NyxSharedPtr<NyxHTTPServerObserver> const watcher = observer.makeStrong())
        watcher->OnRequestComplete(m_requestId, NyxSharedPtr<NyxHTTPServerInstance>(this), 0);
    m_errorBody.reset();
    m_response.reset();
    connectionEnded();
}
