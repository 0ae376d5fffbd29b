#include "kalo/HTTP/NyxHTTPClient.h"

#include "kalo/HTTP/NyxHTTPText.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <cstdlib>

NyxHTTPClientObserver::NyxHTTPClientObserver() = default;
NyxHTTPClientObserver::~NyxHTTPClientObserver() = default;

NyxHTTPClient::NyxHTTPClient(NyxSharedPtr<NyxDataSourceCache> cache)
    : m_cache(cache ? cache : NyxSharedPtr<NyxDataSourceCache>(new NyxDataSourceCache())),
      m_cookies(new NyxHTTPCookieJar()) {}

NyxHTTPClient::~NyxHTTPClient() {
    if (m_transport)
        m_transport->setListener(NyxWeakPtr<NyxEventListener>());
}

void NyxHTTPClient::SetProxy(NyxSharedPtr<NyxString> host, unsigned short port) {
    m_proxyHost = host;
    m_proxyPort = port;
}

void NyxHTTPClient::AddCookie(NyxSharedPtr<NyxString> const& text, NyxSharedPtr<NyxString> const& domain) {
    m_cookies->AddCookieForDomain(text, domain);
}

bool NyxHTTPClient::ParseURL(NyxSharedPtr<NyxString> const& url, NyxSharedPtr<NyxString>& host, unsigned short& port,
                             NyxSharedPtr<NyxString>& path) {
    std::string const text = utf8Of(url);
    std::size_t const colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || text.compare(colon + 1, 2, "//") != 0)
        return false;
    std::size_t const hostStart = colon + 3;
    std::size_t const hostEnd = text.find_first_of(":/", hostStart);
    if (hostEnd == std::string::npos)
        return false;
    std::size_t slash = hostEnd;
    if (text[hostEnd] == ':') {
        slash = text.find('/', hostEnd);
        if (slash == std::string::npos)
            return false;
        std::string const digits = text.substr(hostEnd + 1, slash - hostEnd - 1);
        if (!digits.empty())
            port = static_cast<unsigned short>(std::atoi(digits.c_str()));
    } else {
        port = 80;
    }
    host = NyxString::make(text.substr(hostStart, hostEnd - hostStart).c_str());
    path = NyxString::make(text.substr(slash).c_str());
    return true;
}

unsigned int NyxHTTPClient::makeRequest(NyxHTTPRequest::RequestCommand command, NyxSharedPtr<NyxString> const& url,
                                        NyxSharedPtr<NyxString> host, NyxSharedPtr<NyxDataSource> const& body,
                                        unsigned int id, NyxWeakPtr<NyxHTTPClientObserver> const& observer,
                                        unsigned short port) {
    NyxSharedPtr<NyxString> path = url;
    if (!host || host->isEmpty()) {
        unsigned short ignored = 0;
        if (!ParseURL(url, host, ignored, path))
            return 0;
    }
    NyxSharedPtr<NyxHTTPRequest> const request(new NyxHTTPRequest(NyxHTTPMessage::HTTP_1_1));
    bool const proxied = m_proxyHost && !m_proxyHost->isEmpty();
    request->SetCommand(command, proxied ? url : path);
    request->SetHost(host, port);
    if (body)
        request->SetContent(body);
    m_cookies->AddCookiesToRequest(request);
    return ExecuteRequest(request, observer, id);
}

unsigned int NyxHTTPClient::Get(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host,
                                NyxSharedPtr<NyxDataSource> body, unsigned int id,
                                NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port) {
    return makeRequest(NyxHTTPRequest::GET, url, host, body, id, observer, port);
}

unsigned int NyxHTTPClient::Put(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host,
                                NyxSharedPtr<NyxDataSource> body, unsigned int id,
                                NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port) {
    return makeRequest(NyxHTTPRequest::PUT, url, host, body, id, observer, port);
}

unsigned int NyxHTTPClient::Post(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host,
                                 NyxSharedPtr<NyxDataSource> body, unsigned int id,
                                 NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port) {
    return makeRequest(NyxHTTPRequest::POST, url, host, body, id, observer, port);
}

unsigned int NyxHTTPClient::Head(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host,
                                 NyxSharedPtr<NyxDataSource> body, unsigned int id,
                                 NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port) {
    return makeRequest(NyxHTTPRequest::HEAD, url, host, body, id, observer, port);
}

unsigned int NyxHTTPClient::ExecuteRequest(NyxSharedPtr<NyxHTTPRequest> request,
                                           NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned int id) {
    if (!request)
        return 0;
    if (!m_persistent)
        request->AddHeaderField(NyxString::make(kHTTPHeader_Connection_Field), NyxString::make("close"));
    if (id == 0)
        id = m_cache->InsertNewSourceAndTarget(nullptr, NyxSharedPtr<NyxDataSource>(new NyxBufferDataSource(60000)));
    m_queue.push_back(Entry{request, observer, id});
    pump();
    return id;
}

bool NyxHTTPClient::connected() const { return connection() && connection()->isConnected(); }

void NyxHTTPClient::pump() {
    if (m_inFlight != 0 || m_queue.empty())
        return;
    Entry const& first = m_queue.front();
    m_currentObserver = first.observer.makeStrong() ? first.observer : m_defaultObserver;
    if (!connected()) {
        NyxSharedPtr<NyxString> host;
        unsigned short port = 0;
        first.request->GetHost(host, port);
        connectTo(host, port);
        return;
    }
    Entry const entry = first;
    m_queue.pop_front();
    m_inFlight = entry.id;
    m_transport->SetDataTarget(m_cache->GetTarget(entry.id));
    m_transport->SetDataSource(m_cache->GetSource(entry.id));
    if (!m_transport->SendMessage(entry.request))
        complete(nullptr);
}

NyxSharedPtr<NyxString> NyxHTTPClient::addressOf(NyxSharedPtr<NyxString> const& host, unsigned short port) const {
    bool const proxied = m_proxyHost && !m_proxyHost->isEmpty();
    return NyxTCPConnection::createConnectionString(proxied ? m_proxyHost : host, proxied ? m_proxyPort : port);
}

bool NyxHTTPClient::connectTo(NyxSharedPtr<NyxString> const& host, unsigned short port) {
    NyxSharedPtr<NyxString> const address = addressOf(host, port);
    if (connected())
        return connection()->remoteConnectionString()->compare(address) == 0;
    if (!connection() || !m_transport) {
        NyxSharedPtr<NyxNetworkConnection> const made =
            NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection));
        if (!made)
            return false;
        setConnection(made);
        m_transport.reset(new NyxHTTPMessageTransport(made, NyxHTTPMessageTransport::ClientSide));
        m_transport->setListener(NyxWeakPtr<NyxEventListener>(this));
        made->setListener(NyxWeakPtr<NyxEventListener>(m_transport.get()));
    }
    m_transport->BeginSession(address);
    return true;
}

bool NyxHTTPClient::Connect(NyxSharedPtr<NyxString> host, unsigned short port) {
    if (connected())
        return m_persistent && connectTo(host, port);
    m_persistent = connectTo(host, port) ? 1 : 0;
    return m_persistent != 0;
}

void NyxHTTPClient::Disconnect() {
    if (m_transport)
        m_transport->EndSession();
    m_persistent = 0;
    setConnection(nullptr);
    if (m_transport)
        m_transport->setListener(NyxWeakPtr<NyxEventListener>());
    m_transport.reset();
}

void NyxHTTPClient::complete(NyxSharedPtr<NyxHTTPResponse> const& response) {
    if (m_inFlight == 0)
        return;
    if (NyxSharedPtr<NyxHTTPClientObserver> const observer = m_currentObserver.makeStrong())
        observer->OnRequestComplete(response ? 1 : 0, response);
    m_cache->RemoveDataSource(m_inFlight);
    m_inFlight = 0;
}

void NyxHTTPClient::processEvent(NyxSharedPtr<NyxEvent> event) {
    if (!m_transport || event->eventSource().unsafeGet() != static_cast<NyxEventEmitter*>(m_transport.get()))
        return;
    NyxSharedPtr<NyxHTTPClient> const self(this);
    char const* const code = event->eventCode();
    NyxSharedPtr<NyxHTTPClientObserver> const observer = m_currentObserver.makeStrong();
    if (code == NyxHTTPMessageTransport::HTE_MessageReceived) {
        if (m_inFlight == 0)
            return;
        complete(event->eventData().dynamicCast<NyxHTTPResponse>());
        // The server closes after an answer to "Connection: close": the next request waits for
        // a connection of its own rather than go out on the closing one.
        if (!m_persistent)
            Disconnect();
        pump();
    } else if (code == NyxHTTPMessageTransport::HTE_ReceiveDataProgress ||
               code == NyxHTTPMessageTransport::HTE_SendDataProgress) {
        if (m_inFlight && observer)
            observer->OnRequestProgress(0,
                                        code == NyxHTTPMessageTransport::HTE_SendDataProgress ? HTTPExchange_Sending
                                                                                               : HTTPExchange_Receiving,
                                        m_transport->GetContentProgress(), m_transport->GetContentSize());
    } else if (code == NyxHTTPMessageTransport::HTE_Connect) {
        if (m_persistent && observer)
            observer->OnConnect();
        pump();
    } else if (code == NyxHTTPMessageTransport::HTE_Disconnect || code == NyxHTTPMessageTransport::HTE_Error) {
        // A request still in flight gets no answer any more: it ends, and the queue goes on.
        complete(nullptr);
        if (code == NyxHTTPMessageTransport::HTE_Disconnect && m_persistent) {
            m_persistent = 0;
            if (observer)
                observer->OnDisconnect();
        }
        pump();
    }
}
