#pragma once

#include "http/OrvHTTPHandler.h"
#include "http/OrvHTTPReadLineStream.h"
#include "http/OrvHTTPTransaction.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "platform/Patmatch/PatmatchRegex.h"

#include <list>
#include <map>
#include <set>

// A handler mounted on the server under a pattern of request paths.
class OrvHTTPMountedHandler : public NyxObject {
public:
    unsigned int id = 0;
    NyxSharedPtr<PatmatchRegex> pattern;
    NyxSharedPtr<OrvHTTPHandler> handler;
};

// The embedded HTTP/1.1 server. It listens on the bound endpoints, keeps one request reader per
// connection that parses a head only once it is complete, hands each request to the first
// handler whose pattern matches its path (the standard 404 page when none does) and writes the
// answer. An HTTP/1.1 connection carries further requests, one after the other: a request that
// arrives early waits until the answer before it is out. Malformed requests get the standard
// 400 page, a request line beyond maxRequestLineLength 414, a declared body beyond the body
// limit 413 and a head that is not whole within the head time-out 408; the connection is closed
// after each of them. Connections that fail or stay idle beyond the idle time-out are dropped
// with their transactions; a peer that has stopped sending still gets the answer to what it
// sent. Everything runs on the run loop of the thread that made the server.
class OrvHTTPServer : public virtual NyxEventListener {
public:
    static constexpr unsigned int defaultIdleTimeout = 30000;  // milliseconds
    static constexpr unsigned int defaultHeadTimeout = 60000;  // milliseconds
    static constexpr long long defaultMaxBodySize = 16 * 1024 * 1024;
    static constexpr std::size_t maxRequestLineLength = 8192;

    OrvHTTPServer();
    ~OrvHTTPServer() override;

    // Binds an endpoint (any local address when none is given); the local address, or none.
    NyxSharedPtr<NyxIPAddress> bind(NyxSharedPtr<NyxString> address, unsigned short port, NyxError& error);
    unsigned int mount(NyxSharedPtr<PatmatchRegex> pattern, NyxSharedPtr<OrvHTTPHandler> handler, NyxError& error);
    void start(NyxError& error);
    // No effect.
    void unmount(unsigned int id, NyxError& error);
    void stop(NyxError& error);
    void bindToStream(NyxSharedPtr<NyxStream> stream, NyxError& error);
    // How long a connection may wait for a request or an answer; 0 never drops it.
    void setIdleTimeout(unsigned int milliseconds) { m_idleTimeout = milliseconds; }
    // How long a request head may take from its first byte to its end, however steadily its
    // bytes arrive; 0 sets no limit.
    void setHeadTimeout(unsigned int milliseconds) { m_headTimeout = milliseconds; }
    // The largest request body a request may declare.
    void setMaxBodySize(long long bytes) { m_maxBodySize = bytes; }

    NyxSharedPtr<OrvHTTPHandler> findHandler(char const* path);
    NyxSharedPtr<OrvHTTPTransaction> allocateTransaction(NyxSharedPtr<NyxStream> stream,
                                                         NyxSharedPtr<OrvHTTPRequest> request);
    void deleteTransaction(NyxSharedPtr<OrvHTTPTransaction> transaction);
    NyxSharedPtr<OrvHTTPTransaction> transactionByID(unsigned int id);
    NyxSharedPtr<OrvHTTPTransaction> transactionByStream(NyxSharedPtr<NyxStream> stream);

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // What the status page shows.
    struct ByIdentity {
        template <class T>
        bool operator()(NyxSharedPtr<T> const& a, NyxSharedPtr<T> const& b) const {
            return std::less<T*>()(a.get(), b.get());
        }
    };
    std::set<NyxSharedPtr<NyxTCPConnection>, ByIdentity> const& listeners() const { return m_listeners; }
    std::set<NyxSharedPtr<NyxStream>, ByIdentity> const& streams() const { return m_streams; }
    std::list<NyxSharedPtr<OrvHTTPMountedHandler>> const& mountedHandlers() const { return m_handlers; }
    std::set<NyxSharedPtr<OrvHTTPTransaction>, ByIdentity> const& transactions() const { return m_transactions; }

private:
    static char const* const IdleEvent;
    static char const* const HeadEvent;

    // One accepted connection: its stream, its request reader, its idle timer and the deadline of
    // the head being read.
    struct Peer {
        NyxSharedPtr<NyxStream> stream;
        NyxSharedPtr<OrvHTTPReadLineStream> reader;
        NyxSharedPtr<NyxTimer> idle;
        NyxSharedPtr<NyxTimer> head;
        bool headTimed = false;
        NyxSharedPtr<NyxIPAddress> origin;
        NyxSharedPtr<NyxIPAddress> local;
        bool addressed = false;
    };

    void accept(NyxSharedPtr<NyxEvent> const& event);
    void readRequest(Peer& peer);
    void answer(NyxSharedPtr<OrvHTTPTransaction> const& transaction, NyxSharedPtr<OrvHTTPResponse> response);
    void refuse(Peer& peer, unsigned int code);
    void deliver(NyxSharedPtr<NyxEvent> const& event);
    void finished(NyxSharedPtr<NyxEvent> const& event, bool complete);
    void drop(NyxStream* stream);
    void touch(Peer& peer);
    void timeHead(Peer& peer, bool reading);
    Peer* peerOf(NyxEventEmitter* source);

    std::set<NyxSharedPtr<NyxTCPConnection>, ByIdentity> m_listeners;
    std::set<NyxSharedPtr<NyxStream>, ByIdentity> m_streams;
    std::list<NyxSharedPtr<OrvHTTPMountedHandler>> m_handlers;
    unsigned int m_nextMountId = 7777;
    std::set<NyxSharedPtr<OrvHTTPTransaction>, ByIdentity> m_transactions;
    std::map<NyxStream*, NyxSharedPtr<OrvHTTPTransaction>> m_transactionsByStream;
    std::map<unsigned int, NyxSharedPtr<OrvHTTPTransaction>> m_transactionsById;
    std::map<NyxStream*, Peer> m_peers;
    unsigned int m_idleTimeout = defaultIdleTimeout;
    unsigned int m_headTimeout = defaultHeadTimeout;
    long long m_maxBodySize = defaultMaxBodySize;
};
