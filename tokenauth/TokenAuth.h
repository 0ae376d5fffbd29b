#pragma once

#include "http/OrvHTTPConnectionConfig.h"
#include "http/OrvHTTPSimple.h"
#include "nyx/Events/NyxTimer.h"

#include <string>

// The success event's payload: copies, taken at the moment of success, of the login results.
class TokenAuthInfo : public virtual NyxObject {
public:
    TokenAuthInfo(NyxSharedPtr<NyxString> orvCookie, NyxSharedPtr<NyxString> tCookie, NyxSharedPtr<NyxString> token,
                  NyxSharedPtr<NyxString> crumb);
    ~TokenAuthInfo() override;

    NyxSharedPtr<NyxString> const orvCookie;
    NyxSharedPtr<NyxString> const tCookie;
    NyxSharedPtr<NyxString> const token;
    NyxSharedPtr<NyxString> const crumb;
};

// The two-step HTTPS login against the login server: the token request exchanges an account
// name and password for a login token, the cookie request exchanges a token for the O and T
// cookies, a crumb and a partner id. A run starts with one of the authenticate calls and ends in
// exactly one event to the listener: AuthenticateSuccessEvent (payload a TokenAuthInfo) or
// AuthenticateFailureEvent (payload a NyxEventDataHolder<NyxError> with an error of
// TokenAuthErrors, or the HTTP library's). Used on the thread it was created on; results are
// always posted, never delivered inside authenticate. Passwords, tokens and cookies never reach
// a log.
class TokenAuth : public virtual NyxEventEmitter, public virtual NyxEventListener {
public:
    static char const* const AuthenticateSuccessEvent;  // "TokenAuth::AuthenticateSuccessEvent"
    static char const* const AuthenticateFailureEvent;  // "TokenAuth::AuthenticateFailureEvent"

    // How long each request may take, from its start to the last byte of its reply.
    static constexpr unsigned int defaultTimeout = 30000;  // milliseconds
    // The largest reply body read; a longer one fails the run.
    static constexpr unsigned int maxReplySize = 64 * 1024;

    // The login server is a host name, optionally with ":" and a port; the source id is the
    // client's word for itself, sent as "src". Both are copied.
    TokenAuth(NyxSharedPtr<NyxString const> loginServer, NyxSharedPtr<NyxString const> sourceID);
    ~TokenAuth() override;

    // Both start a new run, ending any outstanding one without its event. Nothing happens when
    // the error value already holds an error; an empty argument sets FND_commonInvalidParameter
    // and sends nothing. Set-up errors come back as the failure event.
    void authenticate(NyxSharedPtr<NyxString const> user, NyxSharedPtr<NyxString const> password, NyxError& error);
    void authenticate(NyxSharedPtr<NyxString const> token, NyxError& error);

    NyxSharedPtr<NyxString const> loginServer() const { return m_loginServer; }
    NyxSharedPtr<NyxString const> sourceID() const { return m_sourceID; }
    NyxSharedPtr<NyxString> token() const { return m_token; }
    NyxSharedPtr<NyxString> crumb() const { return m_crumb; }
    NyxSharedPtr<NyxString> orvCookie() const { return m_orvCookie; }
    NyxSharedPtr<NyxString> tCookie() const { return m_tCookie; }
    NyxSharedPtr<NyxString> partnerID() const { return m_partnerID; }
    bool succeeded() const { return m_succeeded; }

    // The proxy settings of later requests; none means a direct connection.
    NyxSharedPtr<OrvHTTPConnectionConfig> connectionConfig() const { return m_connectionConfig; }
    void setConnectionConfig(NyxSharedPtr<OrvHTTPConnectionConfig> config) { m_connectionConfig = config; }
    // Applies from the next request on; 0 lets requests wait for ever.
    void setTimeout(unsigned int milliseconds) { m_timeout = milliseconds; }
    unsigned int timeout() const { return m_timeout; }

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The error for a login-server status number.
    static NyxError status2Error(unsigned int status);
    // Called with each reply while the library's logger has Debug enabled. It writes nothing:
    // replies carry tokens and cookies.
    void dump(NyxSharedPtr<OrvHTTPSimple> request, char const* step);

    // Library start and stop in the foundation's form: the first nyxInit starts the HTTP and TLS
    // libraries and registers nyxDestroy with the unload list.
    static void nyxInit();
    static void nyxDestroy(int join);

private:
    enum class Step { Token, Cookie };

    void send(Step step, NyxSharedPtr<NyxString const> url);
    NyxSharedPtr<OrvHTTPConnectionConfig> requestConfig() const;
    void tokenReplied(NyxSharedPtr<NyxEvent> const& event);
    void cookieReplied(NyxSharedPtr<NyxEvent> const& event);
    // The body of a reply that the server sent whole with HTTP status 200, else none with the
    // error that ends the run.
    NyxSharedPtr<NyxBuffer<char>> replyBody(NyxSharedPtr<NyxEvent> const& event,
                                            NyxSharedPtr<OrvHTTPSimple> const& request, char const* step,
                                            NyxError& error);
    void succeed();
    void fail(NyxError const& error);
    // Releases both requests and the timer, so that nothing of a run reports any more.
    void endRun();

    NyxSharedPtr<NyxString const> m_loginServer;
    NyxSharedPtr<OrvHTTPSimple> m_tokenRequest;
    NyxSharedPtr<OrvHTTPSimple> m_cookieRequest;
    NyxSharedPtr<OrvHTTPConnectionConfig> m_connectionConfig;
    NyxSharedPtr<NyxString const> m_sourceID;
    NyxSharedPtr<NyxString> m_partnerID;
    NyxSharedPtr<NyxString> m_orvCookie;
    NyxSharedPtr<NyxString> m_tCookie;
    NyxSharedPtr<NyxString> m_crumb;
    NyxSharedPtr<NyxString> m_token;
    std::string m_tokenKey;  // the source id and "=": the key of the token reply's token line
    int m_succeeded = 0;
    NyxSharedPtr<NyxTimer> m_timer;  // of the outstanding request; a new one for each
    unsigned int m_timeout = defaultTimeout;

    static int s_initialized;
    static int s_destroyed;
};
