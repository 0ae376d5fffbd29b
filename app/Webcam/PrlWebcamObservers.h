#pragma once
// The application's webcam observers: the broadcast observer turns the service's reports about
// the own broadcast into calls of the webcam engine that started it (the shared engine until one
// has); a viewer observer passes a watched contact's frames and states to its view stream. Both
// are called on the main thread.

#include "kalo/Modules/WebCam/KALOWebcamObservers.h"

#include <QPointer>

class PrlWebcamManager;
class PrlWebcamViewStream;

class PrlWebcamBroadcastObserver : public KALOWebcamBroadcastObserver {
public:
    // Later reports go to the engine, and nowhere once it has gone.
    void reportTo(PrlWebcamManager* engine);

    void OnConnectionStateChanged(int state) override;
    void OnBroadcastConnectFailed(int code) override;
    void OnDisconnect(int code) override;
    void OnPromptUserForViewRequest(NyxSharedPtr<KALOIdentity> user) override;
    void OnViewerCountChanged(int count) override;
    void OnViewerAdded(NyxSharedPtr<KALOIdentity> user) override;
    void OnViewerRemoved(NyxSharedPtr<KALOIdentity> user) override;
    void OnSuperModeChanged(int mode) override;
    void OnP2PStatusChanged(int status) override;
    void OnPaused() override;
    void OnUnpaused() override;
    void OnBroadcastRateChanged(double framesPerSecond, double bytesPerFrame) override;
    void OnReadyToSendImages() override;
    void OnBroadcastAskPermission(NyxSharedPtr<KALOIdentity> user) override;
    void OnInvitationSuccess(NyxSharedPtr<KALOIdentity> user, int result) override;
    void OnInvitationDeclined(NyxSharedPtr<KALOIdentity> user) override;

private:
    PrlWebcamManager* engine() const;

    QPointer<PrlWebcamManager> m_engine;
    bool m_bound = false;
};

class PrlWebcamViewerObserver : public KALOWebcamViewerObserver {
public:
    explicit PrlWebcamViewerObserver(PrlWebcamViewStream* stream) : m_stream(stream) {}
    // The stream is going: later reports go nowhere.
    void detach() { m_stream = nullptr; }

    void OnConnectionStateChanged(int state) override;
    void OnViewerConnectFailed(int code) override;
    void OnDisconnect(int code) override;
    void OnReceiveImage(char const* frame, int length, int imageType, int direct) override;
    void OnUpdateSuperState(int state) override;
    void OnUpdateP2PStatus(int status) override;

private:
    PrlWebcamViewStream* m_stream;
};
