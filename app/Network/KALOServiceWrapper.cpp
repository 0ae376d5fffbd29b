/*
 * Builds a protocol session and takes it down again, each in a fixed order. The constructor
 * prepares the configuration, creates the service over it and then the adapter, and passes each
 * observed module through observed(), which needs both to exist. The webcam service follows the
 * modules because it is initialized with the protocol service. Later, applyProxyTo copies the
 * configuration's proxy settings to a token authenticator on request.
 */
#include "app/Network/KALOServiceWrapper.h"

#include "app/Network/KALOConfigurationDatabaseMacOSX.h"
#include "http/OrvHTTPConnectionConfig.h"
#include "app/Network/PrlParlaneAuthenticationHandler.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlUserController.h"
#include "app/Webcam/PrlWebcamObservers.h"

// The number the webcam clients tell the webcam server for this program.
static constexpr int kWebcamApplicationNumber = 2;

KALOServiceWrapper::KALOServiceWrapper(PrlServiceCallbackHandlers* service)
    : KALOServiceWrapper(service, NyxSharedPtr<KALOConfigurationDatabaseMacOSX>(new KALOConfigurationDatabaseMacOSX),
                         PrlUserController::sharedController())
{
}

KALOServiceWrapper::KALOServiceWrapper(PrlServiceCallbackHandlers* bridge, NyxSharedPtr<KALOConfigurationDatabaseMacOSX> configuration,
                                       PrlUserController& userController)
    : m_configuration(std::move(configuration))
{
    // The parameter was moved from in the initializer list, so the body uses the member. The
    // defaults are set before the service is given the configuration.
    m_configuration->setHardCodedDefaults();
    m_service.reset(new KALOService(m_configuration));
    m_observer.reset(new KALOServiceObserver_LocalImp(bridge, &userController));
    m_service->initialize();
    // The adapter is added after initialize(), so it is not yet registered for anything the
    // service reports during that call.
    m_service->addObserver(NyxWeakPtr<KALOServiceObserver>(m_observer.get()));
    m_buddy = observed<KALOBuddyManagementModule, KALOBuddyManagementObserver>();
    m_messaging = observed<KALOMessagingModule, KALOMessagingObserver>();
    m_webcam = observed<KALOWebcamSignalingModule, KALOWebcamSignalingObserver>();
    m_presence = observed<KALOPresenceModule, KALOPresenceObserver>();
    m_fileTransfer = observed<KALOFileTransferModule, KALOFileTransferObserver>();
    m_conference = observed<KALOConferenceModule, KALOConferenceObserver>();
    m_chat = observed<KALOChatModule, KALOChatObserver>();
    m_stealth = observed<KALOStealthModule, KALOStealthObserver>();
    m_alerts = observed<KALOAlertsModule, KALOAlertsObserver>();
    m_friendIcon = observed<KALOFriendIconModule, KALOFriendIconObserver>();
    m_profiles = observed<KALOProfilesModule, KALOProfilesObserver>();
    m_playBeacon = observed<KALOPlayBeaconModule, KALOPlayBeaconObserver>();
    m_sms = observed<KALOSMSModule, KALOSMSObserver>();
    // Registered like the others, so that the filters apply to incoming messages and spam
    // reports reach the server.
    m_filter = observed<KALOFilteringModule, KALOFilteringObserver>();
    // This module gets no observer, so it is registered directly instead of through observed().
    m_spim.reset(new KALOSpimModule);
    m_service->registerModule(m_spim);
    PrlPreferences& preferences = m_configuration->preferences();
    // When either condition fails, m_p2p stays null, so users of p2p() must check it.
    if (preferences.p2pEnabled() && preferences.connectionMode() != ConnectionModeFirewall)
        m_p2p = observed<KALOP2PModule, KALOP2PObserver>();
    m_webcamService.reset(new KALOWebcamService(kWebcamApplicationNumber));
    m_webcamService->Initialize(m_service);
    // Only 1 to 65535 is passed on; with 0, -1 or 70000 the webcam service keeps the port it
    // already has.
    if (qint32 const port = preferences.defaultWebcamPort(); port > 0 && port <= 65535)
        m_webcamService->setServerPort(port);
    m_webcamObserver.reset(new PrlWebcamBroadcastObserver);
}

KALOServiceWrapper::~KALOServiceWrapper()
{
    // The explicit order matters: by default members die in reverse order of declaration, which
    // would release the adapter before the service. Here the webcam service goes first, then the
    // protocol service it was given, then the adapter. Each reset drops only the wrapper's own
    // reference.
    m_webcamService.reset();
    m_service.reset();
    m_observer.reset();
    m_configuration.reset();
    m_buddy.reset();
    m_messaging.reset();
    m_webcam.reset();
    m_presence.reset();
    m_fileTransfer.reset();
    m_conference.reset();
    m_chat.reset();
    m_stealth.reset();
    m_alerts.reset();
    m_friendIcon.reset();
    m_profiles.reset();
    m_playBeacon.reset();
    m_sms.reset();
    m_filter.reset();
    m_spim.reset();
    m_p2p.reset();
    m_tokenAuth.reset();
    m_authHandler.reset();
    m_webcamObserver.reset();
}

void KALOServiceWrapper::setAuthHandler(NyxSharedPtr<PrlParlaneAuthenticationHandler> handler)
{
    m_authHandler = std::move(handler);
}

template <class Module, class Observer>
NyxSharedPtr<Module> KALOServiceWrapper::observed()
{
    NyxSharedPtr<Module> const module(new Module);
    // Observing starts before registration, so a report raised while registering can reach the
    // adapter. The pointer is weak, so m_observer has to keep the adapter alive.
    module->addObserver(NyxWeakPtr<Observer>(m_observer.get()));
    m_service->registerModule(module);
    return module;
}

void KALOServiceWrapper::applyProxyTo(TokenAuth& tokenAuth) const
{
    // The null test must precede length(). A proxy that is on but has an empty host counts as off,
    // and the empty configuration replaces one set earlier.
    if (!m_configuration->getHttpProxyEnabled() || !m_configuration->getHttpProxyServer() ||
        m_configuration->getHttpProxyServer()->length() == 0) {
        tokenAuth.setConnectionConfig({});
        return;
    }
    NyxSharedPtr<OrvHTTPConnectionConfig> const config(new OrvHTTPConnectionConfig);
    config->proxyHost = m_configuration->getHttpProxyServer();
    // The cast keeps the low 16 bits: 8080 stays 8080, but 65616 would become 80.
    config->proxyPort = static_cast<unsigned short>(m_configuration->getHttpProxyPort());
    config->proxyUserName = m_configuration->getHttpProxyUserName();
    config->proxyPassword = m_configuration->getHttpProxyPassword();
    tokenAuth.setConnectionConfig(config);
}
