#pragma once
// The friend list's view of the user's own broadcast: the picture that the webcam engine sends,
// with a status bubble that tells how many contacts watch, how many invitations are pending
// (its close button cancels them), or that the broadcast is paused. In a splitter, its pane opens
// while the user broadcasts and closes again afterwards when it opened for the broadcast. Main
// thread only.

#include "app/Webcam/PrlWebcamManager.h"
#include "platform/appframe/Responder.h"

#include <QWidget>

class PrlStatusBubble;
class PrlWebcamImageView;
class QMenu;

class PrlWebcamView : public QWidget, public WebcamBroadcastViewDelegate, public appframe::Responder {
    Q_OBJECT
public:
    explicit PrlWebcamView(QWidget* parent = nullptr);
    ~PrlWebcamView() override;

    void updateViewerCount();
    // Opens the view's pane of its splitter for a broadcast, or closes it after one.
    void showForBroadcast(bool broadcasting);
    // The bubble's action.
    void cancelInvite(appframe::Sender sender);
    void takeSnapshot();
    // The same menu for the picture, the bubble and the view.
    void setMenu(QMenu* menu);
    PrlWebcamImageView* videoView() const { return m_videoView; }
    PrlStatusBubble* statusBubble() const { return m_statusBubble; }

    void broadcasterVideoFrame(PrlWebcamManager& broadcaster, QImage const& frame) override;

protected:
    appframe::ActionTableBase const* actionTable() const override;

private:
    PrlWebcamImageView* m_videoView;
    PrlStatusBubble* m_statusBubble;
    bool m_openedForBroadcast = false;
};
