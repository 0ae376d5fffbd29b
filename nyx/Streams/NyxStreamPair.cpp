/*
 * Carries bytes between two ends through one shared manager, which has a buffer for each
 * direction, named after the end that reads from it. A write appends to the peer's buffer and
 * posts a read event to the peer; a read takes from the front of its own buffer.
 * m_readableNotified, guarded by the manager's mutex like the buffers, keeps a burst of writes
 * down to one read event until the peer reads. Each end owns the manager, while the manager refers
 * to the ends weakly.
 */
#include "nyx/Streams/NyxStreamPair.h"

#include <algorithm>
#include <cstring>

void NyxStreamPair::pair(NyxSharedPtr<NyxStream>& first, NyxSharedPtr<NyxStream>& second)
{
    NyxSharedPtr<NyxStreamPairManager> manager(new NyxStreamPairManager);
    NyxSharedPtr<NyxStreamPairImpl> one(new NyxStreamPairImpl(manager));
    NyxSharedPtr<NyxStreamPairImpl> two(new NyxStreamPairImpl(manager));
    {
        NyxMutex::Scope lock(*manager->m_mutex);
        // Strong references here would form a cycle with the ends' m_manager, and neither end
        // would ever be destroyed.
        manager->m_first = one.makeWeak();
        manager->m_second = two.makeWeak();
        manager->m_firstEnd = one.get();
    }
    first = one;
    second = two;
}

NyxStreamPairManager::NyxStreamPairManager()
    : m_mutex(new NyxMutex), m_toFirst(new NyxBuffer<unsigned char>), m_toSecond(new NyxBuffer<unsigned char>)
{
}

NyxStreamPairManager::~NyxStreamPairManager() = default;

NyxSharedPtr<NyxStreamPairImpl> NyxStreamPairManager::otherEnd(NyxStreamPairImpl const* end) const
{
    // An end other than m_firstEnd counts as the second; comparing addresses needs no live
    // reference to the caller.
    return (end == m_firstEnd ? m_second : m_first).makeStrong();
}

NyxSharedPtr<NyxBuffer<unsigned char>> const& NyxStreamPairManager::bufferOf(NyxStreamPairImpl const* end) const
{
    return end == m_firstEnd ? m_toFirst : m_toSecond;
}

int NyxStreamPairManager::write(NyxSharedPtr<NyxStreamPairImpl> end, void const* data, unsigned int size, NyxError&)
{
    NyxMutex::Scope lock(*m_mutex);
    NyxSharedPtr<NyxStreamPairImpl> other = otherEnd(end.get());
    if (!other)
        return -1;
    bufferOf(other.get())->append(static_cast<unsigned char const*>(data), size);
    if (!other->m_readableNotified) {
        other->m_readableNotified = 1;
        other->postEvent(NyxStream::ReadEvent);
    }
    end->postEvent(NyxStream::WriteEvent);
    return static_cast<int>(size);
}

int NyxStreamPairManager::read(NyxSharedPtr<NyxStreamPairImpl> end, void* buffer, unsigned int size, NyxError&)
{
    NyxMutex::Scope lock(*m_mutex);
    auto const& pending = bufferOf(end.get());
    NyxSharedPtr<NyxStreamPairImpl> other = otherEnd(end.get());
    // Cleared even when nothing is pending, so that the next write posts a read event again.
    end->m_readableNotified = 0;
    if (pending->length() == 0)
        return other ? 0 : -1;
    unsigned int count = std::min(size, pending->length());
    if (count == 0)
        return other ? 0 : -1;
    std::memcpy(buffer, pending->data(), count);
    pending->remove(0, count);
    // With 10 bytes pending, a read of 4 leaves 6 and posts another event; the read of those 6
    // posts none while the peer lives. Once the peer is gone, the event follows even the last
    // byte, so that the reader comes back for its -1.
    if (pending->length() == 0 && other)
        return static_cast<int>(count);
    end->m_readableNotified = 1;
    end->postEvent(NyxStream::ReadEvent);
    return static_cast<int>(count);
}

// The going end can no longer be made strong, so its peer is found by its weak reference.
void NyxStreamPairManager::imDead(NyxStreamPairImpl* end)
{
    NyxMutex::Scope lock(*m_mutex);
    NyxSharedPtr<NyxStreamPairImpl> other = otherEnd(end);
    if (other && !other->m_readableNotified) {
        other->m_readableNotified = 1;
        other->postEvent(NyxStream::ReadEvent);
    }
}

NyxStreamPairImpl::NyxStreamPairImpl(NyxSharedPtr<NyxStreamPairManager> manager) : m_manager(manager) {}

NyxStreamPairImpl::~NyxStreamPairImpl()
{
    if (m_manager)
        m_manager->imDead(this);
}

int NyxStreamPairImpl::readImpl(void* buffer, unsigned int size, NyxError& error)
{
    return m_manager->read(NyxSharedPtr<NyxStreamPairImpl>(this), buffer, size, error);
}

int NyxStreamPairImpl::writeImpl(void const* data, unsigned int size, NyxError& error)
{
    return m_manager->write(NyxSharedPtr<NyxStreamPairImpl>(this), data, size, error);
}
