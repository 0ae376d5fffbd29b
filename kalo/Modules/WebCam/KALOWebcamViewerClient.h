#pragma once
// The viewer's webcam connections. KALOWebcamViewerClient watches one user's webcam through the
// webcam server: it asks a configuration server where the images are, moves to the image server
// it names, sends its request text and passes frames, pause states, super mode and direct-link
// offers on through plain callbacks. KALOWebcamViewerPeerClient receives one broadcaster's frames
// over a direct link and hands on only the newest frame of each burst.

#include "kalo/Modules/WebCam/KALOWebcamTransport.h"
#include "kalo/Records/KALOIdentity.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Network/NyxNetworkClient.h"

#include <string>

class KALOWebcamService;

struct KALOWebcamViewerCallbacks {
    using Service = NyxWeakPtr<KALOWebcamService>;
    void (*onDisconnect)(unsigned int viewer, Service service, int reason) = nullptr;
    void (*onConnectionStateChanged)(unsigned int viewer, Service service, int state) = nullptr;
    void (*onReceiveImage)(unsigned int viewer, Service service, char const* bytes, int length, int imageType) = nullptr;
    void (*reserved)(unsigned int viewer, Service service) = nullptr;
    void (*onSuperModeChanged)(unsigned int viewer, Service service, int on) = nullptr;
    void (*onEnablePeer2Peer)(unsigned int viewer, Service service, NyxSharedPtr<NyxString> address) = nullptr;
};

struct KALOWebcamViewerPeerCallbacks {
    using Service = NyxWeakPtr<KALOWebcamService>;
    void (*onDisconnect)(unsigned int viewer, Service service, int reason) = nullptr;
    void (*onConnectionStateChanged)(unsigned int viewer, Service service, int state) = nullptr;
    void (*onReceiveImage)(unsigned int viewer, Service service, char const* bytes, int length) = nullptr;
};

// The states and reasons the viewer clients report.
namespace webcam_viewer {
enum State { PeerLinkUp = 1, Connecting = 2, Admitted = 4, Resumed = 6, Paused = 7, PausedByBroadcaster = 8 };
enum Reason { Network = 0, BadRecord = 4, AccessRefused = 14, AccessDenied = 15, PeerNeverConnected = 20 };
}  // namespace webcam_viewer

class KALOWebcamViewerClient : public NyxNetworkClient, public virtual NyxObject {
public:
    explicit KALOWebcamViewerClient(NyxSharedPtr<NyxLogLogger> logger);

    virtual bool Connect(NyxSharedPtr<NyxString> configServer);
    virtual void Disconnect();
    virtual void SendPause(int paused);
    virtual void SendUploadP2P();
    // False, with nothing stored, when the local IPv4 address cannot be found.
    virtual bool SetConfiguration(int appNumber, NyxSharedPtr<NyxString> countryCode, NyxSharedPtr<KALOIdentity> target,
                                  NyxSharedPtr<NyxString> roomName, NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> token,
                                  int connectionClass, int age);
    virtual void SetCallbacks(unsigned int viewerId, NyxWeakPtr<KALOWebcamService> service, KALOWebcamViewerCallbacks const& callbacks);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The text sent to the image server after "<REQIMG>".
    std::string requestText() const;
    int imageType() const { return m_imageType; }

    void OnConnect();
    void OnConfigConnect();
    void ProcessConfigPacket(NyxSharedPtr<KALOWebcamViewerConfig> config);
    void ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record);

private:
    void dropTransport();
    void endFor(int reason);
    void stateChanged(int state);

    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxSharedPtr<KALOWebcamTransport> m_transport;
    int m_viewPhase = 0;
    int m_paused = 0;
    int m_imageType = 0;
    NyxSharedPtr<NyxString> m_countryCode;
    NyxSharedPtr<KALOIdentity> m_target;
    NyxSharedPtr<NyxString> m_roomName;
    NyxSharedPtr<KALOIdentity> m_user;
    NyxSharedPtr<NyxString> m_token;
    unsigned int m_viewerId = 0;
    NyxWeakPtr<KALOWebcamService> m_service;
    KALOWebcamViewerCallbacks m_callbacks;
    std::string m_localAddress;
    std::string m_appId;
    std::string m_age;
    std::string m_osVersion;
    std::string m_connectionClass;
};

class KALOWebcamViewerPeerClient : public NyxNetworkClient, public virtual NyxObject {
public:
    KALOWebcamViewerPeerClient();
    // For a link the broadcaster opened.
    explicit KALOWebcamViewerPeerClient(NyxSharedPtr<NyxNetworkConnection> accepted);

    virtual bool Connect(NyxSharedPtr<NyxString> connectionString, int connectionClass);
    virtual void Disconnect();
    virtual void SetCallbacks(unsigned int viewerId, NyxWeakPtr<KALOWebcamService> service,
                              KALOWebcamViewerPeerCallbacks const& callbacks);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    void OnConnect();
    void ProcessControlPacket(NyxSharedPtr<KALOWebcamCtrlData> record);

private:
    void deliverNewestFrame();

    NyxSharedPtr<KALOWebcamTransport> m_transport;
    int m_connected = 0;
    NyxSharedPtr<KALOWebcamCtrlData> m_lastImage;
    int m_accepted = 0;
    KALOWebcamViewerPeerCallbacks m_callbacks;
    unsigned int m_viewerId = 0;
    NyxWeakPtr<KALOWebcamService> m_service;
    int m_connectionClass = 0;
};
