#pragma once
// The window in which the user watches one contact's webcam, one per webcam session: an
// invitation panel when the contact has invited the user, then the contact's picture with a
// status bubble along its bottom that tells that the view is starting, that the webcam is
// paused, or why the view ended; its close button closes the window. The window takes the
// picture's size with its top edge fixed, shows the live picture as its icon while minimised,
// and saves snapshots. The controller owns itself until its window closes. Main thread only.

#include "app/Users/PrlUser.h"
#include "app/Webcam/PrlWebcamViewStream.h"
#include "platform/appframe/WindowController.h"

#include <memory>

class PrlStatusBubble;
class PrlWebcamImageView;
class PrlWebcamSession;
class QLabel;
class QPushButton;

class PrlWebcamWindowController : public appframe::WindowController, public PrlWebcamViewerDelegate {
    Q_OBJECT
public:
    static QString const kNibName;
    // The picture's size taken for a first frame, and the invitation panel's.
    static constexpr QSize kDefaultImageSize{320, 240};
    static constexpr QSize kInvitationSize{320, 117};

    PrlWebcamWindowController();
    ~PrlWebcamWindowController() override;

    std::shared_ptr<PrlWebcamSession> session() const { return m_session; }
    void setSession(std::shared_ptr<PrlWebcamSession> session);
    void updateWindowTitle();
    void viewWebcamOfPeer();
    void resetWindow();
    void takeSnapshot();
    void claimInputFocus();
    bool isStopped() const { return m_stopped; }
    PrlWebcamImageView* videoView() const { return m_videoView; }
    PrlStatusBubble* statusBubble() const { return m_statusBubble; }

    // The window's actions.
    void inviteAccepted(appframe::Sender sender);
    void inviteDeclined(appframe::Sender sender);
    void viewProfile(appframe::Sender sender);
    void cancelSession(appframe::Sender sender);

    // What the session tells.
    void onSentWebcamInvite(PrlUserPtr const& user);
    void onWebcamInviteAccepted();
    void onWebcamInviteDeclined();

    // PrlWebcamViewerDelegate
    void viewStreamVideoFrame(PrlWebcamViewStream& stream, QImage const& frame) override;
    void viewStreamImageSizeChanged(PrlWebcamViewStream& stream, QSizeF const& from, QSizeF const& to) override;
    void viewStreamConnectionState(PrlWebcamViewStream& stream, int state) override;
    void viewStreamSuperState(PrlWebcamViewStream&, bool) override {}
    void viewStreamP2PStatus(PrlWebcamViewStream&, int) override {}
    void viewStreamEndedWithError(PrlWebcamViewStream& stream, int code) override;

    // What the window tells.
    void windowWillClose();
    void windowWillMiniaturize();
    void windowDidDeminiaturize();

    // The end text of a view for the service's code.
    static QString endText(int code);

    // The outlets the window's builder fills.
    QLabel* inviteText = nullptr;
    QWidget* inviteView = nullptr;
    QPushButton* acceptButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* profileButton = nullptr;

protected:
    void windowDidLoad() override;
    appframe::ActionTableBase const* actionTable() const override;

private:
    struct WindowEvents : appframe::WindowDelegate {
        explicit WindowEvents(PrlWebcamWindowController& owner) : owner(owner) {}
        void windowWillClose(QWidget*) override { owner.windowWillClose(); }
        PrlWebcamWindowController& owner;
    };
    void showDockImageWhenMinimised();
    // Gives the window's content the size, with the window's top edge where it is.
    void setContentSizeKeepingTop(QSize const& size);

    PrlWebcamImageView* m_videoView = nullptr;
    std::shared_ptr<PrlWebcamSession> m_session;
    std::shared_ptr<PrlWebcamViewStream> m_myWebcamViewStream;
    PrlStatusBubble* m_statusBubble = nullptr;
    bool m_stopped = false;
    WindowEvents m_windowEvents{*this};
};
