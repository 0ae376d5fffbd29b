#pragma once
// The whole protocol over HTTP, where raw TCP is blocked: every outgoing message is the body of
// its own POST on the client-post channel (one in flight, later ones queued in order), and the
// server's messages come in the answers to one standing POST on the server-post channel (a long
// poll renewed after every answer). The server ties a session's requests together by the session
// id string of its first answer; the client proves each request by a hash over a per-session
// secret that it sent once, over HTTPS, with the greeting.

#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/Transport/KALOChunkCollector.h"
#include "kalo/Transport/KALOHttpClient.h"
#include "kalo/Transport/KALOTransport.h"
#include "nyx/Threads/NyxMutex.h"

class KALOHttpCsTransport;
class KALOTransportConfigurator;

// One request of either channel and the HTTP client that runs it (kept for the retries).
class KALOHttpCsRequestHolder : public NyxObject {
public:
    KALOHttpCsRequestHolder(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<OrvHTTPRequest> request,
                            NyxSharedPtr<KALOTransportConfigurator> configurator,
                            NyxWeakPtr<KALOHttpCsTransport> transport, unsigned int retryLimit);

    void execute(NyxError& error);

    NyxSharedPtr<KALOMessage> message;
    NyxSharedPtr<OrvHTTPRequest> request;  // dropped before a client-post retry: built anew
    NyxSharedPtr<KALOTransportConfigurator> configurator;
    NyxWeakPtr<KALOHttpCsTransport> transport;
    unsigned int retryLimit;
    unsigned int attempts = 0;
    NyxWeakPtr<NyxEventListener> listener;
    NyxSharedPtr<KALOHttpClient> client;
};

class KALOHttpCsTransport : public KALOTransport {
public:
    static char const* const MessageTimeoutEvent;
    static char const* const PostChannelRetryTimer;
    static char const* const GetChannelRetryTimer;
    static constexpr double messageTimeoutSeconds = 3.0;
    static constexpr double retrySeconds = 2.0;
    static constexpr unsigned int maxMessageSize = 10000;
    static constexpr unsigned short defaultGreetingPort = 443;
    // Caps of answer bodies kept in memory.
    static constexpr unsigned int defaultMaxAnswerSize = 1024 * 1024;

    KALOHttpCsTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration,
                        NyxSharedPtr<KALOTransportConfigurator> configurator);
    explicit KALOHttpCsTransport(NyxSharedPtr<KALOConfigurationDatabase> configuration);
    ~KALOHttpCsTransport() override;

    void beginSession(NyxError& error) override;
    void endSession() override;
    bool isConnected() const override { return m_sessionActive != 0; }
    bool sendMessage(NyxSharedPtr<KALOMessage> message) override;
    // First the T cookie, then the O cookie.
    void setCookies(NyxSharedPtr<NyxString> const& tCookie, NyxSharedPtr<NyxString> const& oCookie) override;
    void setCookieList(std::set<std::string> const& cookies);
    NyxSharedPtr<NyxString const> loggingName() const override;
    NyxSharedPtr<NyxBuffer<char>> makeNetPacket(NyxSharedPtr<KALOMessage const> message) override;
    bool isNetworkConnected() const override { return isConnected(); }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The port of the greeting's HTTPS request; 443 unless set.
    void setGreetingPort(unsigned short port) { m_greetingPort = port; }
    void setMaxAnswerSize(unsigned int bytes) { m_maxAnswerSize = bytes; }
    unsigned int maxAnswerSize() const { return m_maxAnswerSize; }

    // The client of a new request: one whose request succeeded, or a new one.
    NyxSharedPtr<KALOHttpClient> takeClient();
    NyxSharedPtr<OrvHTTPRequest> createFullRequest(NyxSharedPtr<KALOMessage> const& message);
    NyxSharedPtr<OrvHTTPRequest> createHttpRequest(NyxSharedPtr<KALOMessage const> const& message);
    void establishGetChannel();
    // Reads one answer body; false when it is refused (Error element, other session, ...).
    bool parseMessageData(char const* bytes, std::size_t length);

    NyxSharedPtr<NyxString const> sessionIdString() const { return m_sessionIdString; }
    int requestCounter() const { return m_requestCounter; }
    int serverSequenceNumber() const { return m_serverSeqno; }
    NyxSharedPtr<NyxString const> mainUserId() const { return m_mainUserId; }
    std::size_t queuedMessages() const { return m_sendQueue.size(); }
    bool serverPostStanding() const { return m_serverPost.get() != nullptr; }
    // The request hash over counter, session id string, secret and channel, upper-case hex;
    // empty when it cannot be computed.
    static std::string requestHash(int counter, std::string_view sessionId, std::string_view secret,
                                   char const* channel);

private:
    std::string startPacket(KALOMessage const& message);
    // Views of the session's texts, valid while they stay as they are.
    std::string_view sessionIdText() const;
    std::string_view secretText() const;
    void doSendMessage(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder);
    void retryRequest(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder, NyxError const& error);
    void requestSucceeded(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder);
    void requestFailed(NyxSharedPtr<KALOHttpCsRequestHolder> const& holder, NyxError const& error);
    NyxError processHttpResponse(NyxSharedPtr<KALOHttpClient> const& client);
    void answerFromClient(NyxSharedPtr<NyxEvent> const& event);
    void storeCookiesFromCurrentMessage(KALOMessage const& message);
    void storeMainUserIdFromCurrentMessage(KALOMessage const& message);
    void stopTimer(NyxSharedPtr<NyxTimer>& timer);
    void startTimer(NyxSharedPtr<NyxTimer>& timer, char const* code, double seconds);
    void renewServerPost();
    // The URL of a request: the connection string's server (the configuration's without one), or
    // for the greeting HTTPS at the greeting port; made again when either of them changed.
    NyxSharedPtr<OrvHTTPURL const> urlFor(bool secure);

    struct Destination {
        NyxSharedPtr<NyxString const> connectionString;
        unsigned short greetingPort = 0;
        NyxSharedPtr<OrvHTTPURL const> url;
    };
    Destination m_destinations[2];  // plain, and the greeting's

    NyxSharedPtr<KALOConfigurationDatabase> m_configuration;
    NyxSharedPtr<KALOTransportConfigurator> m_configurator;
    NyxSharedPtr<NyxMutex> m_lock;
    int m_requestCounter = 0;
    int m_serverSeqno = -1;
    NyxSharedPtr<NyxBuffer<char>> m_secret;
    NyxSharedPtr<NyxString> m_sessionIdString;
    NyxSharedPtr<KALOChunkCollector> m_chunkCollector;
    std::deque<NyxSharedPtr<KALOHttpCsRequestHolder>> m_sendQueue;
    NyxSharedPtr<KALOHttpCsRequestHolder> m_serverPost;
    NyxSharedPtr<KALOHttpCsRequestHolder> m_clientPost;
    // The clients of requests that succeeded, for the next requests (one for each channel).
    std::vector<NyxSharedPtr<KALOHttpClient>> m_endedClients;
    NyxSharedPtr<NyxTimer> m_serverPostRetryTimer;
    NyxSharedPtr<NyxTimer> m_clientPostRetryTimer;
    NyxSharedPtr<NyxTimer> m_messageTimeoutTimer;
    NyxSharedPtr<NyxString> m_oCookie;
    NyxSharedPtr<NyxString> m_tCookie;
    std::vector<NyxSharedPtr<NyxString>> m_extraCookies;
    NyxSharedPtr<NyxString> m_mainUserId;
    int m_sessionActive = 0;
    unsigned int m_retryLimit = 3;
    unsigned short m_greetingPort = defaultGreetingPort;
    unsigned int m_maxAnswerSize = defaultMaxAnswerSize;
};
