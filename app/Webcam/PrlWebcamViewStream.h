#pragma once
// The picture of one watched contact: the stream owns the viewer observer that the webcam service
// reports to, decodes the JPEG 2000 frames it receives into one picture, rewritten in place for
// every frame, and hands frames and state changes to its viewer delegates, in the order they were
// added. Main thread only, but for the decoding: one worker thread of the stream decodes a frame
// at a time while the main thread goes on, and frames that arrive meanwhile are dropped; the
// picture reaches the delegates on the main thread.

#include "app/Users/PrlUser.h"
#include "kalo/Modules/WebCam/KALOWebcamObservers.h"

#include <QImage>
#include <QSizeF>

#include <memory>
#include <vector>

class PrlWebcamManager;
class PrlWebcamViewStream;
class PrlWebcamViewerObserver;

// The values are the webcam service's.
class PrlWebcamViewerDelegate {
public:
    virtual ~PrlWebcamViewerDelegate() = default;
    // The picture is the stream's, valid until the next frame.
    virtual void viewStreamVideoFrame(PrlWebcamViewStream& stream, QImage const& frame) = 0;
    virtual void viewStreamImageSizeChanged(PrlWebcamViewStream& stream, QSizeF const& from, QSizeF const& to) = 0;
    virtual void viewStreamConnectionState(PrlWebcamViewStream& stream, int state) = 0;
    virtual void viewStreamSuperState(PrlWebcamViewStream& stream, bool on) = 0;
    virtual void viewStreamP2PStatus(PrlWebcamViewStream& stream, int status) = 0;
    virtual void viewStreamEndedWithError(PrlWebcamViewStream& stream, int code) = 0;
};

class PrlWebcamViewStream : public std::enable_shared_from_this<PrlWebcamViewStream> {
public:
    // Frames of this type are JPEG 2000 pictures; others are dropped.
    static constexpr int kJ2KImageType = 1;

    PrlWebcamViewStream(PrlWebcamManager& manager, PrlUserPtr user);
    ~PrlWebcamViewStream();
    PrlWebcamViewStream(PrlWebcamViewStream const&) = delete;
    PrlWebcamViewStream& operator=(PrlWebcamViewStream const&) = delete;

    NyxSharedPtr<KALOWebcamViewerObserver> observer() const;
    PrlUserPtr user() const { return m_peer; }
    QSizeF dimensions() const { return m_dimensions; }

    // An object added twice is held twice; removing takes every occurrence, and the last one gone
    // closes the viewer.
    void addViewerDelegate(PrlWebcamViewerDelegate* delegate);
    void removeViewerDelegate(PrlWebcamViewerDelegate* delegate);
    bool hasVisibleViewer() const { return true; }

    // A frame that is not a picture, or that the decoder refuses, leaves the last picture; so does
    // one that arrives while another is being decoded.
    void updateImageWithData(char const* bytes, int length, int type);
    // From a frame's hand-over to the worker until its picture has reached the delegates, or the
    // decoder has refused it.
    bool isDecodingFrame() const;
    void updateConnectionState(int state);
    void updateSuperState(bool on);
    void updateP2PStatus(int status);
    void viewerDisconnected(int code);

private:
    class FrameDecoder;

    template <class Call>
    void tellDelegates(Call const& call);
    void frameDecoded(bool decoded);

    std::unique_ptr<FrameDecoder> m_decoder;
    NyxSharedPtr<PrlWebcamViewerObserver> m_observer;
    PrlWebcamManager& m_manager;
    std::vector<PrlWebcamViewerDelegate*> m_viewDelegates;
    PrlUserPtr m_peer;
    QSizeF m_dimensions{0, 0};
};
