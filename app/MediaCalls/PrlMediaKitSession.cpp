/*
 * Connects the media framework's controller to the program's service object for as long as the
 * session lives. Commands such as credentials, logging and shutdown go down to the controller; its
 * delegate callbacks go up to the service, with calls and accounts wrapped in QVariant.
 * Construction installs the session as delegate and as shared session, and destruction takes both
 * back.
 */
#include "app/MediaCalls/PrlMediaKitSession.h"

#include "app/MediaCalls/Settings/PrlCallForwardingController.h"
#include "app/MediaCalls/Settings/PrlVoicemailConfigController.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Sounds/PrlSoundset.h"

PrlMediaKitSession::PrlMediaKitSession(PrlService& service, OrvMediaController& controller)
    : m_service(service), m_controller(controller)
{
    // The framework is given a local file path, so the sound set's base URL is converted first.
    m_controller.setConfiguration({{QStringLiteral("ringtonesPath"), PrlSoundset::defaultSoundset()->baseURL().toLocalFile()}});
    m_controller.setDelegate(this);
    setShared(this);
}

std::unique_ptr<PrlMediaKitSession> PrlMediaKitSession::forProgram(PrlService& service, PrlPreferences& preferences)
{
    if (preferences.boolForKey(QStringLiteral("DisableMediaIntegration")))
        return nullptr;
    // Passes no controller, so the session works on the shared one.
    return std::make_unique<PrlMediaKitSession>(service);
}

PrlMediaKitSession::~PrlMediaKitSession()
{
    // The settings controllers that the session's refreshes made go with it, not at exit, when the
    // URL loading's own statics may be gone.
    PrlCallForwardingController::dispose();
    PrlVoicemailConfigController::dispose();
    // Another session may have been installed since; only an entry that still points here is
    // cleared, so the newer one stays in place.
    if (shared() == this)
        setShared(nullptr);
    // The controller is held by reference and can outlive the session; a delegate left behind
    // would be called after its destruction.
    if (m_controller.delegate() == this)
        m_controller.setDelegate(nullptr);
}

void PrlMediaKitSession::setLoginCredentials(QVariantMap const& credentials)
{
    m_controller.setLoginCredentials(credentials);
}

void PrlMediaKitSession::shutdown()
{
    m_controller.shutdown();
}

void PrlMediaKitSession::setIsLogging(bool logging)
{
    m_controller.setIsLogging(logging);
}

void PrlMediaKitSession::refreshSettingsFromServer()
{
    // Each shared controller runs its own request, so the two refreshes neither wait for nor
    // cancel each other.
    PrlCallForwardingController::sharedController().refreshSettingsFromServer();
    PrlVoicemailConfigController::sharedController().refreshSettingsFromServer();
}

std::optional<QVariantMap> PrlMediaKitSession::mediaControllerWillCompleteLoginWithCredentials(
    OrvMediaController&, QVariantMap const& credentials)
{
    // The service's answer goes back to the framework unchanged, including an empty optional.
    return m_service.mediaControllerWillCompleteLoginWithCredentials(credentials);
}

void PrlMediaKitSession::mediaControllerDidCompleteLoginWithCredentials(OrvMediaController&, QVariantMap const& credentials)
{
    m_service.mediaControllerDidCompleteLogin(credentials);
}

void PrlMediaKitSession::mediaControllerDidReceiveCall(OrvMediaController&, OrvMediaCallPtr const& call)
{
    // The variant holds an OrvMediaCallPtr, the type that the registry's QVariant overload of
    // addIncomingCall takes out again.
    m_service.mediaControllerDidReceiveCall(QVariant::fromValue(call));
}

void PrlMediaKitSession::mediaControllerUserAccountUpdateFor(OrvMediaController&,
                                                             std::optional<OrvMediaAccount> const& account)
{
    // Without an account the default-constructed record is still sent, so the service hears that
    // the account is gone.
    PrlVoiceAccount voice;
    if (account) {
        voice.account = QVariant::fromValue(*account);
        voice.balance = float(account->balance());
        voice.balanceString = account->balanceString();
        voice.phoneNumbers = account->phoneNumbers();
    }
    m_service.mediaControllerUserAccountUpdate(voice);
}
