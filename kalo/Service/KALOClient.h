#pragma once
// The service's connection to the server: picks a reachable port through the port selector, or
// connects directly, owns the route while connected, sends through it and turns each of its
// events into one call of its single observer.

#include "kalo/Transport/KALONetworkController.h"
#include "kalo/Transport/KALOPortSelector.h"

class KALOClientObserver : public virtual NyxObject {
public:
    virtual void onConnect(short port) = 0;
    virtual void onConnectionError(NyxError error) = 0;
    virtual void onDisconnect(NyxError error) = 0;
    // Chatscape data that another user sent through the server: a mural notice (flag 0 or 6) and
    // a mural call with its text.
    virtual void onReceiveMURALMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                       NyxSharedPtr<NyxString> muralId, int muralFlag) = 0;
    virtual void onReceiveMURAL_RPCMessage(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                                           NyxSharedPtr<NyxString> muralId, int flag, NyxSharedPtr<NyxString> text) = 0;
    virtual void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> data,
                                             int flag) = 0;
    virtual void onReceiveMessage(NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onConnectionFeedback(NyxSharedPtr<NyxString> text, unsigned int parameter) = 0;
    virtual void onMessageSent(NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const& error) = 0;
    virtual void onResendMessage(NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> profile,
                                 NyxSharedPtr<KALOIdentity> recipient) = 0;
};

class KALOClient : public virtual KALOPortSelectorObserver, public virtual NyxEventListener {
public:
    explicit KALOClient(unsigned int serviceInstanceId);
    ~KALOClient() override;

    void onColoPortSelected(NyxSharedPtr<KALONetworkController> route, short port) override;
    void onColoPortFailed(NyxError const& error) override;

    // Dropped without a report when there is no route.
    virtual void sendMessage(NyxSharedPtr<KALOMessage> message);
    virtual void setObserver(NyxWeakPtr<KALOClientObserver> observer) { m_observer = std::move(observer); }
    virtual unsigned int getSessionID() const;
    // A direct connection to host (the configuration's server when null); ends any earlier route.
    virtual void connect(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxString const> host,
                         unsigned int retry, NyxError& error);
    virtual void disconnect();
    // Chatscape data to another user through the server; dropped without a route.
    virtual void sendMURAL_RPC(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                               NyxSharedPtr<NyxString> muralId, int flag, NyxSharedPtr<NyxString> text);
    virtual void sendMURALMessage(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                                  int muralFlag, NyxSharedPtr<NyxString> muralId);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    unsigned int getServiceInstanceId() const { return m_serviceInstanceId; }
    void setCookies(NyxSharedPtr<NyxString> const& first, NyxSharedPtr<NyxString> const& second);
    void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix);
    // Raw TCP: the port selector finds the port; the client-server form connects directly.
    void startPortRotation(NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxSharedPtr<NyxString const> host,
                           NyxError& error);
    static short parsePortFromConnectionString(NyxSharedPtr<NyxString const> text);

private:
    void adopt(NyxSharedPtr<KALONetworkController> route);
    void processPacket(NyxSharedPtr<KALOMessage> const& message);
    void sendDataThru(NyxSharedPtr<KALOIdentity> const& from, NyxSharedPtr<KALOIdentity> const& to,
                      NyxSharedPtr<NyxString> const& text, int flag, NyxSharedPtr<NyxString> const& muralId, int muralFlag);
    void handleSendDataThru(NyxSharedPtr<KALOMessage> const& message);
    void handleReceiveAddressBookChanged(NyxSharedPtr<KALOMessage> const& message);

    NyxSharedPtr<KALONetworkController> m_route;
    NyxWeakPtr<KALOClientObserver> m_observer;
    NyxSharedPtr<NyxString> m_loggerSuffix;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<KALOPortSelector> m_portSelector;
    unsigned int m_serviceInstanceId;
    short m_port = 0;
};
