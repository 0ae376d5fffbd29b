#pragma once
// How the webcam service reports to the application: one broadcast observer for the local
// broadcast and one viewer observer per watched webcam, called one at a time on the main thread.
// An observer may call back into the service from inside a call. The operations that the library
// never calls are there for the application's own use.

#include "kalo/Records/KALOIdentity.h"

class KALOWebcamBroadcastObserver : public virtual NyxObject {
public:
    // The broadcast client's state: 2 connecting, 7 paused, 6 resumed.
    virtual void OnConnectionStateChanged(int state) = 0;
    virtual void OnBroadcastConnectFailed(int reason) = 0;  // not called by the library
    virtual void OnDisconnect(int reason) = 0;              // not called by the library
    virtual void OnPromptUserForViewRequest(NyxSharedPtr<KALOIdentity> user) = 0;  // not called by the library
    // Every viewer count that the server reports, at most 10,000.
    virtual void OnViewerCountChanged(int count) = 0;
    virtual void OnViewerAdded(NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void OnViewerRemoved(NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void OnSuperModeChanged(int on) = 0;
    // 1 when the frames move to the direct link, 0 when they go back to the server.
    virtual void OnP2PStatusChanged(int direct) = 0;
    virtual void OnPaused() = 0;    // not called by the library
    virtual void OnUnpaused() = 0;  // not called by the library
    virtual void OnBroadcastRateChanged(double framesPerSecond, double bytesPerFrame) = 0;
    // The server acknowledged the upload: frames may be sent from now on.
    virtual void OnReadyToSendImages() = 0;
    // The application's user decides whether the user may watch, and answers through the service.
    virtual void OnBroadcastAskPermission(NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void OnInvitationSuccess(NyxSharedPtr<KALOIdentity> user, int result) = 0;  // not called by the library
    virtual void OnInvitationDeclined(NyxSharedPtr<KALOIdentity> user) = 0;            // not called by the library
};

class KALOWebcamViewerObserver : public virtual NyxObject {
public:
    // The viewer client's state: 2 connecting, 4 accepted, 6 playing, 7 paused here, 8 paused by
    // the broadcaster.
    virtual void OnConnectionStateChanged(int state) = 0;
    virtual void OnViewerConnectFailed(int reason) = 0;  // not called by the library
    // The viewing over the server ended with the viewer client's reason; nothing follows.
    virtual void OnDisconnect(int reason) = 0;
    // A frame, valid during the call only: from the server with its image type and direct 0, from
    // the direct link with image type 1 and direct 1.
    virtual void OnReceiveImage(char const* frame, int length, int imageType, int direct) = 0;
    virtual void OnUpdateSuperState(int on) = 0;
    // 2 while a direct link is tried, 1 once it is up, 3 when it failed or ended.
    virtual void OnUpdateP2PStatus(int status) = 0;
};

// Part of the interface for applications that decide about viewers elsewhere; the library holds
// and calls none.
class KALOWebcamPermissionsDelegate : public NyxObject {
public:
    virtual int MayWatch(NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void AllowedUsersChanged() = 0;
    virtual void InvitedUsersChanged() = 0;
};
