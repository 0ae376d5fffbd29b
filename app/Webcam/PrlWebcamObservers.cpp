/*
 * Translates the webcam service's callbacks into calls on the engine or on a view stream:
 * identities become users, integer flags become booleans, and rates are narrowed to float. The
 * broadcast observer looks up its engine afresh for each report it forwards, while the viewer
 * observer holds a plain stream pointer that detach() clears. In both cases a null target means
 * the report is dropped. Some reports, such as failed connections and invitation results, are only
 * logged.
 */
#include "app/Webcam/PrlWebcamObservers.h"

#include "app/Users/PrlUserController.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamViewStream.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogLogger.h"

namespace {

// The line serves as the format, so it may hold one %ld at most; the value is a long to match it.
void debug(char const* line, long value = 0) { NyxLog::rootLogger()->logFormat(NyxLogLevel::Debug, line, value); }

// A null identity gives a null user without a lookup, so the engine's handlers can be called with
// null.
PrlUserPtr userOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return identity ? PrlUserController::sharedController().userWithKALOIdentity(identity) : PrlUserPtr();
}

} // namespace

// ---- the own broadcast

void PrlWebcamBroadcastObserver::reportTo(PrlWebcamManager* engine)
{
    m_engine = engine;
    // Stays set for good, which lets engine() tell an engine that has gone from one that was never
    // named.
    m_bound = true;
}

// Before reportTo() the answer is the shared engine; afterwards it is the named engine, or null
// once that is destroyed. Testing the pointer alone would send late reports of a destroyed engine
// to the shared one.
PrlWebcamManager* PrlWebcamBroadcastObserver::engine() const
{
    return m_bound ? m_engine.data() : &PrlWebcamManager::sharedManager();
}

void PrlWebcamBroadcastObserver::OnConnectionStateChanged(int state)
{
    if (PrlWebcamManager* const target = engine())
        target->onConnectionStateChanged(state);
}

void PrlWebcamBroadcastObserver::OnBroadcastConnectFailed(int code) { debug("WBO: Connect failed with error code %ld", code); }

void PrlWebcamBroadcastObserver::OnDisconnect(int code) { debug("WBO: Disconnected with error code %ld", code); }

void PrlWebcamBroadcastObserver::OnPromptUserForViewRequest(NyxSharedPtr<KALOIdentity>) { debug("WBO: Prompt for view request"); }

void PrlWebcamBroadcastObserver::OnViewerCountChanged(int count)
{
    debug("WBO: Viewer count changed %ld", count);
    // The count steers the frame path: at 0 the engine goes on showing the preview but hands
    // nothing to the coder.
    if (PrlWebcamManager* const target = engine())
        target->setViewerCount(count);
}

void PrlWebcamBroadcastObserver::OnViewerAdded(NyxSharedPtr<KALOIdentity> user)
{
    debug("WBO: Viewer added");
    if (PrlWebcamManager* const target = engine())
        target->onBroadcastViewerAdded(userOf(user));
}

void PrlWebcamBroadcastObserver::OnViewerRemoved(NyxSharedPtr<KALOIdentity> user)
{
    debug("WBO: Viewer removed");
    if (PrlWebcamManager* const target = engine())
        target->onBroadcastViewerRemoved(userOf(user));
}

void PrlWebcamBroadcastObserver::OnSuperModeChanged(int mode)
{
    debug("WBO: Super mode changed");
    // Only the low byte counts as the flag: 0x101 means on, 0x100 means off.
    if (PrlWebcamManager* const target = engine())
        target->onSuperModeChanged((mode & 0xFF) != 0);
}

void PrlWebcamBroadcastObserver::OnP2PStatusChanged(int status)
{
    debug("WBO: P2P status changed");
    if (PrlWebcamManager* const target = engine())
        target->onP2PStatusChanged((status & 0xFF) != 0);
}

void PrlWebcamBroadcastObserver::OnPaused() { debug("WBO: Paused"); }

void PrlWebcamBroadcastObserver::OnUnpaused() { debug("WBO: Unpaused"); }

void PrlWebcamBroadcastObserver::OnBroadcastRateChanged(double framesPerSecond, double bytesPerFrame)
{
    NyxLog::rootLogger()->logFormat(NyxLogLevel::Debug, "WBO: Broadcast rate changed, fps:%g, bpf:%g", framesPerSecond,
                                    bytesPerFrame);
    // The bytes per frame become the coder's budget, and a rate of 0 halts the coding until
    // another report raises it.
    if (PrlWebcamManager* const target = engine())
        target->setFrameRate(float(framesPerSecond), float(bytesPerFrame));
}

void PrlWebcamBroadcastObserver::OnReadyToSendImages()
{
    debug("WBO: Ready to send images");
    if (PrlWebcamManager* const target = engine())
        target->onReadyToSendImages();
}

void PrlWebcamBroadcastObserver::OnBroadcastAskPermission(NyxSharedPtr<KALOIdentity> user)
{
    debug("WBO: Broadcast Ask Permission");
    if (PrlWebcamManager* const target = engine())
        target->broadcastAskPermission(userOf(user));
}

void PrlWebcamBroadcastObserver::OnInvitationSuccess(NyxSharedPtr<KALOIdentity>, int) { debug("WBO: Invitation suceeded"); }

void PrlWebcamBroadcastObserver::OnInvitationDeclined(NyxSharedPtr<KALOIdentity>) { debug("WBO: Invitation declined"); }

// ---- a watched contact

void PrlWebcamViewerObserver::OnConnectionStateChanged(int state)
{
    debug("WVO: Connection state is now %ld", state);
    if (m_stream)
        m_stream->updateConnectionState(state);
}

void PrlWebcamViewerObserver::OnViewerConnectFailed(int code) { debug("WVO: Connect failed with error code %ld", code); }

void PrlWebcamViewerObserver::OnDisconnect(int code)
{
    debug("WVO: Disconnected with error code %ld", code);
    if (m_stream)
        m_stream->viewerDisconnected(code);
}

void PrlWebcamViewerObserver::OnReceiveImage(char const* frame, int length, int imageType, int)
{
    // Empty frames are dropped here, so the stream is never given a length of 0 or less.
    if (m_stream && length > 0)
        m_stream->updateImageWithData(frame, length, imageType);
}

void PrlWebcamViewerObserver::OnUpdateSuperState(int state)
{
    debug("WVO: Super state is now %ld", state);
    if (m_stream)
        m_stream->updateSuperState((state & 0xFF) != 0);
}

void PrlWebcamViewerObserver::OnUpdateP2PStatus(int status)
{
    debug("WVO: P2P status is now %ld", status);
    // The status is passed on whole, unlike the broadcast side, which reduces it to a boolean.
    if (m_stream)
        m_stream->updateP2PStatus(status);
}
