#pragma once
// The voice service of the program: the media framework's controller, with the service bridge
// answering it as its delegate, and ringing with the default sound set. Installed as the
// PrlMediaSession while it lives; none is made while "DisableMediaIntegration" is on.

#include "app/Services/PrlSessionCollaborators.h"
#include "mediakit/OrvMediaController.h"

#include <memory>

class PrlPreferences;
class PrlService;

class PrlMediaKitSession : public PrlMediaSession, public OrvMediaControllerDelegate {
public:
    explicit PrlMediaKitSession(PrlService& service,
                                OrvMediaController& controller = OrvMediaController::sharedController());
    ~PrlMediaKitSession() override;
    // The program's session, or none while the preference "DisableMediaIntegration" is on.
    static std::unique_ptr<PrlMediaKitSession> forProgram(PrlService& service, PrlPreferences& preferences);

    // PrlMediaSession
    void setLoginCredentials(QVariantMap const& credentials) override;
    void shutdown() override;
    void refreshSettingsFromServer() override;
    void setIsLogging(bool logging) override;

    // OrvMediaControllerDelegate, answered by the bridge
    std::optional<QVariantMap> mediaControllerWillCompleteLoginWithCredentials(OrvMediaController&,
                                                                                QVariantMap const& credentials) override;
    void mediaControllerDidCompleteLoginWithCredentials(OrvMediaController&, QVariantMap const& credentials) override;
    void mediaControllerDidReceiveCall(OrvMediaController&, OrvMediaCallPtr const& call) override;
    // The account travels as an OrvMediaAccount in the voice account's record; none as an empty one.
    void mediaControllerUserAccountUpdateFor(OrvMediaController&, std::optional<OrvMediaAccount> const& account) override;

private:
    PrlService& m_service;
    OrvMediaController& m_controller;
};
