/*
 * Splits webcam sending into a client for the upload server and one for a direct viewer link, each
 * paired with an observer interface of its own. Both take events through processEvent and work on
 * one KALOWebcamTransport at a time. Observers are held weakly, so their owner has to keep them
 * alive. For the server client, set the observer and the configuration before Connect, because the
 * notices and the connect text depend on them.
 */
#pragma once
// The broadcaster's webcam connections. KALOWebcamBroadcastClient asks a configuration server
// where to upload, moves to the upload server it names, sends its connect text, streams frames
// and passes the server's control traffic to its observer. KALOWebcamBroadcastPeerClient sends
// frames straight to one viewer over a direct link that it opens or was handed.

#include "kalo/Modules/WebCam/KALOWebcamTransport.h"
#include "kalo/Records/KALOIdentity.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Network/NyxNetworkClient.h"

class KALOWebcamBroadcastClientObserver : public virtual NyxObject {
public:
    virtual void OnBroadcasterConnect() = 0;
    // The reason is a non-zero status from a server packet or the parameter of the transport's
    // disconnect event.
    virtual void OnBroadcasterDisconnect(int reason) = 0;
    // Called on an acknowledgement with status 0; config is the one that named the upload host.
    virtual void OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K> config) = 0;
    // 2 connecting, 7 paused, 6 resumed.
    virtual void OnBroadcasterConnectionStateChanged(int state) = 0;
    // The user has a non-empty name, but room may be empty text. SendPermissionForUser carries the
    // reply.
    virtual void OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> room) = 0;
    virtual void OnBroadcasterViewerCountChanged(int count) = 0;
    virtual void OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString> address) = 0;
    virtual void OnBroadcasterUploadToPeerAddress() = 0;
};

class KALOWebcamBroadcastPeerClientObserver : public virtual NyxObject {
public:
    KALOWebcamBroadcastPeerClientObserver() = default;
    ~KALOWebcamBroadcastPeerClientObserver() override = default;
    virtual void OnPeerBroadcasterViewerISP(int connectionClass) = 0;
    // The reason is a control record's non-zero status, the disconnect event's parameter, or
    // s_neverConnected when the link ends before it ever came up.
    virtual void OnPeerBroadcasterDisconnect(int reason) = 0;
    // 2 connecting, 1 connected.
    virtual void OnPeerBroadcasterConnectionStateChanged(int state) = 0;
};

class KALOWebcamBroadcastClient : public NyxNetworkClient, public virtual NyxObject {
public:
    static constexpr int s_maxViewerCount = 10000;
    enum State { Connecting = 2, Resumed = 6, Paused = 7 };

    explicit KALOWebcamBroadcastClient(NyxSharedPtr<NyxLogLogger> logger);

    // True means only that the configuration session began; OnBroadcasterReadyToStreamData tells
    // when frames can follow.
    virtual bool Connect(NyxSharedPtr<NyxString> configServer);
    virtual void Disconnect();
    // False, with nothing stored, when the local IPv4 address cannot be found.
    virtual bool SetConfiguration(int appNumber, NyxSharedPtr<NyxString> countryCode, NyxSharedPtr<KALOIdentity> user,
                                  NyxSharedPtr<NyxString> extraText, NyxSharedPtr<NyxString> token,
                                  NyxSharedPtr<NyxString> cameraName, int connectionClass);
    virtual void SetObserver(NyxWeakPtr<KALOWebcamBroadcastClientObserver> observer) { m_observer = observer; }
    virtual void SendPause(int paused);
    virtual void SendPermissionForUser(NyxSharedPtr<KALOIdentity> user, int permission);
    virtual void SendThrowUser(NyxSharedPtr<KALOIdentity> user);
    virtual void SendSuper(int wish);
    virtual void SendImage(NyxSharedPtr<NyxBufferDataSource> frame, unsigned int seconds);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    NyxSharedPtr<KALOWebcamTransport> transport() const { return m_transport; }
    // The text sent to the upload server after "<SNDIMG>".
    std::string connectText() const;

    void OnConnect();
    void OnConfigConnect();
    void ProcessConfigPacket(NyxSharedPtr<KALOWebcamUplCfgJ2K> config);
    void ProcessBroadcastAckPacket(NyxSharedPtr<KALOWebcamSizeStruct> ack);
    void ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record);

private:
    void dropTransport();
    template <class Call>
    void tell(Call call);

    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<KALOWebcamTransport> m_transport;
    // 0 while dealing with the configuration server, 1 from just before the upload session starts;
    // it selects the handler for a connect event.
    int m_uploadPhase = 0;
    int m_paused = 0;
    // Kept from a configuration packet with status 0 until Disconnect or the next such packet;
    // null before the first.
    NyxSharedPtr<KALOWebcamUplCfgJ2K> m_uploadConfig;
    NyxWeakPtr<KALOWebcamBroadcastClientObserver> m_observer;
    NyxSharedPtr<NyxString> m_countryCode;
    NyxSharedPtr<KALOIdentity> m_user;
    NyxSharedPtr<NyxString> m_extraText;
    NyxSharedPtr<NyxString> m_token;
    // Holds a placeholder name until SetConfiguration succeeds.
    NyxSharedPtr<NyxString> m_cameraName;
    std::string m_localAddress;
    std::string m_appId;
    std::string m_osVersion;
    std::string m_connectionClass;
};

class KALOWebcamBroadcastPeerClient : public NyxNetworkClient, public virtual NyxObject {
public:
    enum State { Connected = 1, Connecting = 2 };
    static constexpr int s_neverConnected = 20;

    KALOWebcamBroadcastPeerClient();
    // For a link the viewer opened.
    explicit KALOWebcamBroadcastPeerClient(NyxSharedPtr<NyxNetworkConnection> accepted);

    // A client built on an accepted connection needs this call too, as it attaches the link and
    // reports Connected.
    virtual bool Connect(NyxSharedPtr<NyxString> connectionString);
    virtual void Disconnect();
    virtual void SetObserver(NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver> observer) { m_observer = observer; }
    virtual void SendImage(NyxSharedPtr<NyxBufferDataSource> frame, unsigned int seconds);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    void OnConnect();
    void ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record);

private:
    template <class Call>
    void tell(Call call);

    NyxSharedPtr<KALOWebcamTransport> m_transport;
    NyxWeakPtr<KALOWebcamBroadcastPeerClientObserver> m_observer;
    // Set by OnConnect and read on disconnect to choose between the event's reason and
    // s_neverConnected.
    int m_connected = 0;
    // 1 for a client built on an accepted connection; Connect then adopts that link instead of
    // opening one.
    int m_accepted = 0;
};
