#pragma once

#include "kalo/Transport/KALOHttpClient.h"
#include "kalo/Transport/KALOMessageRateLimiter.h"
#include "kalo/Transport/KALOTransport.h"
#include "kalo/Transport/KALOTransportConfigurator.h"

#include <list>
#include <string>
#include <set>

// The request of one POST and the HTTP client that runs it: dropping the holder releases the
// client and so abandons the request.
class KALOHTTPRequestHolder : public NyxObject {
public:
    explicit KALOHTTPRequestHolder(NyxSharedPtr<OrvHTTPRequest> request_) : request(std::move(request_)) {}

    NyxSharedPtr<OrvHTTPRequest> request;
    NyxSharedPtr<KALOHttpClient> client;
};

// KALO packets over plain HTTP: every message sent becomes one POST of its packet bytes; the
// answer starts with a 4-byte control word (packet count, status polling interval in minutes,
// message polling interval in seconds, little-endian) followed by the server's packets. The two
// intervals are kept and reported as connection feedback; no timer runs here. One request is in
// flight at a time; a failed attempt is retried (OrvTE_RetryQueueMessage) up to three times.
// Each POST runs on its own HTTP client from the transport configurator (directly or through the
// configured proxy); an answer other than 200 counts as a failed attempt.
class KALOHTTPTransport : public KALOTransport {
public:
    static constexpr unsigned int defaultMaxRetries = 3;
    static constexpr std::uint32_t packetLimit = 10000;

    KALOHTTPTransport();
    ~KALOHTTPTransport() override;

    // The maker of every POST's request and HTTP client; nothing is sent without one.
    void setConfigurator(NyxSharedPtr<KALOTransportConfigurator> configurator) { m_configurator = configurator; }
    // How many times a failed attempt is asked for again before the message fails.
    void setMaxRetries(unsigned int retries) { m_maxRetries = retries; }
    void setPostResource(NyxSharedPtr<NyxString const> path) { m_postResource = path; }
    // The T cookie first, then the O cookie, both without their "T=" and "O=".
    void setCookies(NyxSharedPtr<NyxString> const& tCookie, NyxSharedPtr<NyxString> const& orvCookie) override;
    void setCookieList(std::set<NyxSharedPtr<NyxString>, NyxString::less> const& cookies);
    void setRateLimiter(NyxSharedPtr<KALOMessageRateLimiter> limiter) { m_rateLimiter = limiter; }

    void beginSession(NyxError& error) override;
    // Fails, at once and in order, what the rate limiter still holds.
    void endSession() override;
    bool isConnected() const override { return m_connected != 0; }
    bool isNetworkConnected() const override { return m_connected != 0; }
    // A message sent while another is in flight ends the earlier one with OrvTE_SendFailed
    // (KALO_OperationCancelled): no message is dropped without an event.
    bool sendMessage(NyxSharedPtr<KALOMessage> message) override;
    NyxSharedPtr<NyxString const> loggingName() const override;
    NyxSharedPtr<NyxBuffer<char>> makeNetPacket(NyxSharedPtr<KALOMessage const> message) override;
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The answer body: the control word, then the packets. Bodies of 20 bytes or less are
    // ignored whole.
    void parseAnswer(char const* bytes, std::size_t length);

    // The cookie text of each POST: "T=...", "O=..." and the list, joined by "; ".
    std::string cookieText() const;
    unsigned int statusPollingInterval() const { return m_statusPollingInterval; }
    unsigned int messagePollingInterval() const { return m_messagePollingInterval; }
    unsigned int lastServerMessageInterval() const { return m_lastServerMessageInterval; }

protected:
    // The scheme of the POSTs' URL.
    virtual char const* urlScheme() const { return "http"; }

private:
    void applyControlWord(unsigned char const* word);
    void deliver(KALOMessageHeader header, char const* payload, std::size_t length);
    void learnFrom(KALOMessage const& message);
    void succeed();
    void retry(NyxError const& error);
    void fail(NyxError const& error);
    void clearRequest();
    void feedback(char const* name, unsigned int seconds);

    NyxSharedPtr<KALOMessageRateLimiter> m_rateLimiter;
    NyxSharedPtr<KALOHTTPRequestHolder> m_request;  // in flight; releasing it abandons its answer
    NyxSharedPtr<KALOMessage> m_currentMessage;
    std::string m_chunks;  // the pieces of a chunked packet so far
    bool m_chunking = false;
    NyxSharedPtr<KALOTransportConfigurator> m_configurator;
    int m_connected = 0;
    NyxSharedPtr<NyxString> m_orvCookie;
    NyxSharedPtr<NyxString> m_tCookie;
    std::list<NyxSharedPtr<NyxString>> m_cookieList;
    NyxSharedPtr<NyxString> m_webID;
    NyxSharedPtr<NyxString> m_mainUserID;
    NyxSharedPtr<NyxString> m_host;
    NyxSharedPtr<NyxString const> m_postResource;
    unsigned int m_statusPollingInterval = 300;
    int m_statusIntervalFromServer = 0;
    unsigned int m_messagePollingInterval = 30;
    unsigned int m_lastServerMessageInterval = 0;
    int m_messageIntervalFromServer = 0;
    unsigned int m_retryCount = 0;
    unsigned int m_maxRetries = defaultMaxRetries;
};
