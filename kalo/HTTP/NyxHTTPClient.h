#pragma once

#include "kalo/HTTP/NyxHTTPCookie.h"
#include "kalo/HTTP/NyxHTTPMessageTransport.h"
#include "kalo/HTTP/NyxHTTPServerInstance.h"
#include "nyx/Network/NyxNetworkClient.h"

#include <deque>

// What the embedded client tells about its requests.
class NyxHTTPClientObserver : public virtual NyxObject {
public:
    NyxHTTPClientObserver();
    ~NyxHTTPClientObserver() override;

    virtual void OnConnect() = 0;
    virtual void OnDisconnect() = 0;
    virtual void OnRequestProgress(unsigned int id, NyxHTTPMessageExchangeStatus status, long long progress,
                                   long long size) = 0;
    // 1 with the answer (any status; only a 200's body is in the target), or 0 without one when
    // the connection ended before an answer came.
    virtual void OnRequestComplete(unsigned int result, NyxSharedPtr<NyxHTTPResponse> response) = 0;
};

// The protocol library's small HTTP client: requests are queued and sent one after the other on
// one connection (directly or to an HTTP proxy); each answer's body goes to the target of the
// request's pair in the data-source cache. Every request carries the jar's cookies for its host.
class NyxHTTPClient : public NyxNetworkClient {
public:
    explicit NyxHTTPClient(NyxSharedPtr<NyxDataSourceCache> cache);
    ~NyxHTTPClient() override;

    void SetDefaultObserver(NyxWeakPtr<NyxHTTPClientObserver> observer) { m_defaultObserver = observer; }
    void SetProxy(NyxSharedPtr<NyxString> host, unsigned short port);
    void AddCookie(NyxSharedPtr<NyxString> const& text, NyxSharedPtr<NyxString> const& domain);
    void ClearAllCookies() { m_cookies->ClearAllCookies(); }
    NyxSharedPtr<NyxHTTPCookieJar> cookieJar() const { return m_cookies; }

    // The cache id of the request's pair, 0 when the url cannot be parsed. The request goes to
    // the host argument (or the url's host when it is empty) on the port argument.
    unsigned int Get(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host, NyxSharedPtr<NyxDataSource> body,
                     unsigned int id, NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port);
    unsigned int Put(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host, NyxSharedPtr<NyxDataSource> body,
                     unsigned int id, NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port);
    unsigned int Post(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host, NyxSharedPtr<NyxDataSource> body,
                      unsigned int id, NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port);
    unsigned int Head(NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> host, NyxSharedPtr<NyxDataSource> body,
                      unsigned int id, NyxWeakPtr<NyxHTTPClientObserver> observer, unsigned short port);
    // Queues a prepared request; with id 0 a new pair (a buffer target) is made in the cache.
    unsigned int ExecuteRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxWeakPtr<NyxHTTPClientObserver> observer,
                                unsigned int id);
    // A connection that stays open for the requests that follow.
    bool Connect(NyxSharedPtr<NyxString> host, unsigned short port);
    void Disconnect();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // "scheme://host[:port]/path": the host and the path (with its leading slash).
    static bool ParseURL(NyxSharedPtr<NyxString> const& url, NyxSharedPtr<NyxString>& host, unsigned short& port,
                         NyxSharedPtr<NyxString>& path);

private:
    struct Entry {
        NyxSharedPtr<NyxHTTPRequest> request;
        NyxWeakPtr<NyxHTTPClientObserver> observer;
        unsigned int id;
    };

    unsigned int makeRequest(NyxHTTPRequest::RequestCommand command, NyxSharedPtr<NyxString> const& url,
                             NyxSharedPtr<NyxString> host, NyxSharedPtr<NyxDataSource> const& body, unsigned int id,
                             NyxWeakPtr<NyxHTTPClientObserver> const& observer, unsigned short port);
    void pump();
    bool connectTo(NyxSharedPtr<NyxString> const& host, unsigned short port);
    NyxSharedPtr<NyxString> addressOf(NyxSharedPtr<NyxString> const& host, unsigned short port) const;
    bool connected() const;
    // Ends the request in flight, with its answer or without one.
    void complete(NyxSharedPtr<NyxHTTPResponse> const& response);

    int m_persistent = 0;
    unsigned int m_inFlight = 0;
    NyxSharedPtr<NyxString> m_proxyHost;
    unsigned short m_proxyPort = 0;
    NyxSharedPtr<NyxHTTPMessageTransport> m_transport;
    NyxSharedPtr<NyxDataSourceCache> m_cache;
    NyxSharedPtr<NyxHTTPCookieJar> m_cookies;
    NyxWeakPtr<NyxHTTPClientObserver> m_defaultObserver;
    NyxWeakPtr<NyxHTTPClientObserver> m_currentObserver;
    std::deque<Entry> m_queue;
};
