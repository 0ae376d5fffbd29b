#include "app/Webcam/PrlWebcamViewStream.h"

#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamObservers.h"
#include "app/j2k/CDibCocoa.h"
#include "app/j2k/CJ2KExpand.h"
#include "platform/appframe/MainThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The stream's decoder and picture, and the worker that decodes into them, started by the first
// frame. The main thread hands a frame over only while none is being decoded, and reads the picture
// only between the worker's report and the next hand-over: the picture needs no lock.
class PrlWebcamViewStream::FrameDecoder {
public:
    explicit FrameDecoder(PrlWebcamViewStream& stream) : m_stream(stream) {}
    // Waits for the frame being decoded; a report still on its way finds the stream gone.
    ~FrameDecoder()
    {
        {
            std::lock_guard const guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_worker.joinable())
            m_worker.join();
    }
    FrameDecoder(FrameDecoder const&) = delete;
    FrameDecoder& operator=(FrameDecoder const&) = delete;

    bool isDecoding() const { return m_decoding; }

    // False, and the frame dropped, while another one is being decoded.
    bool decode(char const* bytes, int length)
    {
        if (m_decoding)
            return false;
        m_decoding = true;
        {
            std::lock_guard const guard(m_mutex);
            m_frame.assign(bytes, bytes + length);
            m_framePending = true;
        }
        if (!m_worker.joinable())
            m_worker = std::thread([this] { decodeFrames(); });
        m_wake.notify_one();
        return true;
    }
    // The picture has been delivered: the next frame may be decoded into it.
    void pictureTaken() { m_decoding = false; }
    CDibCocoa const& picture() const { return m_expansionDib; }

private:
    void decodeFrames()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_framePending; });
            if (m_stopping)
                return;
            m_framePending = false;
            lock.unlock();
            bool const decoded = m_j2kExpand.ReadInput(m_frame.data(), int(m_frame.size())) && m_j2kExpand.Expand(&m_expansionDib);
            appframe::performOnMainThread([this, alive = std::weak_ptr<void>(m_alive), decoded] {
                if (alive.lock())
                    m_stream.frameDecoded(decoded);
            });
            lock.lock();
        }
    }

    PrlWebcamViewStream& m_stream;
    CJ2KExpand m_j2kExpand;
    CDibCocoa m_expansionDib;
    bool m_decoding = false; // main thread only
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<char> m_frame;
    bool m_framePending = false;
    bool m_stopping = false;
    std::shared_ptr<void> const m_alive = std::make_shared<bool>();
    std::thread m_worker;
};

PrlWebcamViewStream::PrlWebcamViewStream(PrlWebcamManager& manager, PrlUserPtr user)
    : m_decoder(std::make_unique<FrameDecoder>(*this)), m_observer(new PrlWebcamViewerObserver(this)),
      m_manager(manager), m_peer(std::move(user))
{
}

PrlWebcamViewStream::~PrlWebcamViewStream() { m_observer->detach(); }

NyxSharedPtr<KALOWebcamViewerObserver> PrlWebcamViewStream::observer() const
{
    return NyxSharedPtr<KALOWebcamViewerObserver>(m_observer);
}

void PrlWebcamViewStream::addViewerDelegate(PrlWebcamViewerDelegate* delegate)
{
    if (delegate)
        m_viewDelegates.push_back(delegate);
}

void PrlWebcamViewStream::removeViewerDelegate(PrlWebcamViewerDelegate* delegate)
{
    std::erase(m_viewDelegates, delegate);
    if (m_viewDelegates.empty()) {
        // The engine drops its reference; this one keeps the stream until the call returns.
        std::shared_ptr<PrlWebcamViewStream> const self = weak_from_this().lock();
        m_manager.closeViewerForFriend(m_peer);
    }
}

template <class Call>
void PrlWebcamViewStream::tellDelegates(Call const& call)
{
    // A delegate may remove itself, or another, while it is told: the removed are not told.
    std::shared_ptr<PrlWebcamViewStream> const self = weak_from_this().lock();
    std::vector<PrlWebcamViewerDelegate*> const delegates = m_viewDelegates;
    for (PrlWebcamViewerDelegate* const delegate : delegates)
        if (std::find(m_viewDelegates.cbegin(), m_viewDelegates.cend(), delegate) != m_viewDelegates.cend())
            call(*delegate);
}

void PrlWebcamViewStream::updateImageWithData(char const* bytes, int length, int type)
{
    if (type != kJ2KImageType || !hasVisibleViewer() || length < CJ2KVerify::kHeaderBytes || length > CJ2KVerify::kMaxFrameBytes)
        return;
    m_decoder->decode(bytes, length);
}

bool PrlWebcamViewStream::isDecodingFrame() const { return m_decoder->isDecoding(); }

void PrlWebcamViewStream::frameDecoded(bool decoded)
{
    // A delegate may close the viewer, and the engine let go of the stream, while it is told.
    std::shared_ptr<PrlWebcamViewStream> const self = weak_from_this().lock();
    if (decoded) {
        CDibCocoa const& picture = m_decoder->picture();
        QSizeF const size(picture.GetWidth(), picture.GetHeight());
        if (size != m_dimensions) {
            QSizeF const previous = m_dimensions;
            tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamImageSizeChanged(*this, previous, size); });
            m_dimensions = size;
        }
        QImage const& frame = picture.GetOffscreenData();
        tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamVideoFrame(*this, frame); });
    }
    m_decoder->pictureTaken();
}

void PrlWebcamViewStream::updateConnectionState(int state)
{
    tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamConnectionState(*this, state); });
}

void PrlWebcamViewStream::updateSuperState(bool on)
{
    tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamSuperState(*this, on); });
}

void PrlWebcamViewStream::updateP2PStatus(int status)
{
    tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamP2PStatus(*this, status); });
}

void PrlWebcamViewStream::viewerDisconnected(int code)
{
    tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamEndedWithError(*this, code); });
}
