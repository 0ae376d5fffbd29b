#pragma once
// The holder of the protocol session that the service bridge builds once: the configuration
// database, the protocol service, the observer adapter and the modules, each created, observed
// by the adapter and registered in a fixed order, and the token authenticator with its handler
// once the first token login made them. Used on the main thread.
//
// The peer-connection module exists only while "P2PEnabled" is on and the connection does not go
// over HTTP (read once, at construction). The webcam service works over the webcam-signalling
// module and reports the own broadcast to the one broadcast observer held here.

#include "app/Network/KALOServiceObserver_LocalImp.h"
#include "app/Network/PrlParlaneAuthenticationHandler.h"
#include "kalo/Modules/SpamReport/KALOSpimModule.h"
#include "kalo/Modules/WebCam/KALOWebcamService.h"
#include "kalo/Service/KALOService.h"
#include "tokenauth/TokenAuth.h"

class KALOConfigurationDatabaseMacOSX;
class PrlService;
class PrlServiceCallbackHandlers;

class KALOServiceWrapper {
public:
    // Over the shared registry and the application's configuration database.
    explicit KALOServiceWrapper(PrlServiceCallbackHandlers* service);
    // The configuration is given (the creator calls nothing on it before).
    KALOServiceWrapper(PrlServiceCallbackHandlers* service, NyxSharedPtr<KALOConfigurationDatabaseMacOSX> configuration,
                       PrlUserController& userController);
    ~KALOServiceWrapper();
    KALOServiceWrapper(KALOServiceWrapper const&) = delete;
    KALOServiceWrapper& operator=(KALOServiceWrapper const&) = delete;

    NyxSharedPtr<KALOService> service() const { return m_service; }
    NyxSharedPtr<KALOServiceObserver_LocalImp> observer() const { return m_observer; }
    NyxSharedPtr<KALOBuddyManagementModule> buddy() const { return m_buddy; }
    NyxSharedPtr<KALOMessagingModule> messaging() const { return m_messaging; }
    NyxSharedPtr<KALOWebcamSignalingModule> webcam() const { return m_webcam; }
    NyxSharedPtr<KALOPresenceModule> presence() const { return m_presence; }
    NyxSharedPtr<KALOFileTransferModule> fileTransfer() const { return m_fileTransfer; }
    NyxSharedPtr<KALOConferenceModule> conference() const { return m_conference; }
    NyxSharedPtr<KALOChatModule> chat() const { return m_chat; }
    NyxSharedPtr<KALOStealthModule> stealth() const { return m_stealth; }
    NyxSharedPtr<KALOAlertsModule> alerts() const { return m_alerts; }
    NyxSharedPtr<KALOFriendIconModule> friendIcon() const { return m_friendIcon; }
    NyxSharedPtr<KALOProfilesModule> profiles() const { return m_profiles; }
    NyxSharedPtr<KALOPlayBeaconModule> playBeacon() const { return m_playBeacon; }
    NyxSharedPtr<KALOSMSModule> sms() const { return m_sms; }
    NyxSharedPtr<KALOFilteringModule> filter() const { return m_filter; }
    NyxSharedPtr<KALOSpimModule> spim() const { return m_spim; }
    NyxSharedPtr<KALOP2PModule> p2p() const { return m_p2p; }
    NyxSharedPtr<TokenAuth> tokenAuth() const { return m_tokenAuth; }
    NyxSharedPtr<PrlParlaneAuthenticationHandler> authHandler() const { return m_authHandler; }
    NyxSharedPtr<KALOWebcamService> webcamService() const { return m_webcamService; }
    NyxSharedPtr<KALOWebcamBroadcastObserver> webcamObserver() const { return m_webcamObserver; }

    void setTokenAuth(NyxSharedPtr<TokenAuth> tokenAuth) { m_tokenAuth = std::move(tokenAuth); }
    void setAuthHandler(NyxSharedPtr<PrlParlaneAuthenticationHandler> handler);
    // The token login goes through the protocol connection's HTTP proxy, when one is on.
    void applyProxyTo(TokenAuth& tokenAuth) const;

private:
    // Creates the module, adds the adapter as its observer and registers it.
    template <class Module, class Observer>
    NyxSharedPtr<Module> observed();

    NyxSharedPtr<KALOService> m_service;
    NyxSharedPtr<KALOServiceObserver_LocalImp> m_observer;
    NyxSharedPtr<KALOConfigurationDatabaseMacOSX> m_configuration;
    NyxSharedPtr<KALOBuddyManagementModule> m_buddy;
    NyxSharedPtr<KALOMessagingModule> m_messaging;
    NyxSharedPtr<KALOWebcamSignalingModule> m_webcam;
    NyxSharedPtr<KALOPresenceModule> m_presence;
    NyxSharedPtr<KALOFileTransferModule> m_fileTransfer;
    NyxSharedPtr<KALOConferenceModule> m_conference;
    NyxSharedPtr<KALOChatModule> m_chat;
    NyxSharedPtr<KALOStealthModule> m_stealth;
    NyxSharedPtr<KALOAlertsModule> m_alerts;
    NyxSharedPtr<KALOFriendIconModule> m_friendIcon;
    NyxSharedPtr<KALOProfilesModule> m_profiles;
    NyxSharedPtr<KALOPlayBeaconModule> m_playBeacon;
    NyxSharedPtr<KALOSMSModule> m_sms;
    NyxSharedPtr<KALOFilteringModule> m_filter;
    NyxSharedPtr<KALOSpimModule> m_spim;
    NyxSharedPtr<KALOP2PModule> m_p2p;
    NyxSharedPtr<TokenAuth> m_tokenAuth;
    NyxSharedPtr<PrlParlaneAuthenticationHandler> m_authHandler;
    NyxSharedPtr<KALOWebcamService> m_webcamService;
    NyxSharedPtr<KALOWebcamBroadcastObserver> m_webcamObserver;
};
