#include "app/Webcam/PrlWebcamViewStream.h"

#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamObservers.h"
#include "app/j2k/CDibCocoa.h"
#include "app/j2k/CJ2KExpand.h"

#include <algorithm>

PrlWebcamViewStream::PrlWebcamViewStream(PrlWebcamManager& manager, PrlUserPtr user)
    : m_expansionDib(std::make_unique<CDibCocoa>()), m_j2kExpand(std::make_unique<CJ2KExpand>()),
      m_observer(new PrlWebcamViewerObserver(this)), m_manager(manager), m_peer(std::move(user))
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
    if (type != kJ2KImageType || !hasVisibleViewer())
        return;
    if (!m_j2kExpand->ReadInput(bytes, length) || !m_j2kExpand->Expand(m_expansionDib.get()))
        return;
    QSizeF const size(m_expansionDib->GetWidth(), m_expansionDib->GetHeight());
    if (size != m_dimensions) {
        QSizeF const previous = m_dimensions;
        tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamImageSizeChanged(*this, previous, size); });
        m_dimensions = size;
    }
    QImage const& frame = m_expansionDib->GetOffscreenData();
    tellDelegates([&](PrlWebcamViewerDelegate& delegate) { delegate.viewStreamVideoFrame(*this, frame); });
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
