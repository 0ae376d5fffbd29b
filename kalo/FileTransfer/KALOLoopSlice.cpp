#include "kalo/FileTransfer/KALOLoopSlice.h"

#include "nyx/Common/NyxTime.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"

KALOLoopSlice::KALOLoopSlice(std::function<void()> resume) : m_resume(std::move(resume))
{
    // The main run loop is pumped by its thread's host loop, whose passes give the host its turns.
    if (NyxApplication::getPumpThreadId() != 0)
        return;
    // Ahead of the main run loop's own source, so that a signal from the events it pumps is
    // performed at the next pass, not later in the same one.
    m_next = std::make_shared<HostRunLoopSource>(
        [this] {
            // The resumed work may end the owner, and this with it: nothing here after the call.
            m_running = m_waiting = false;
            m_resume();
        },
        -1);
    HostRunLoop::current()->addSource(m_next);
}

KALOLoopSlice::~KALOLoopSlice()
{
    if (m_next)
        m_next->invalidate();
}

bool KALOLoopSlice::spent()
{
    if (!m_next || m_waiting)
        return m_waiting;
    unsigned int const now = NyxTime::intervalNow();
    if (!m_running) {
        m_running = true;
        m_sliceStart = now;
        return false;
    }
    if (NyxTime::intervalToMilliseconds(now - m_sliceStart) < s_sliceMilliseconds)
        return false;
    m_waiting = true;
    m_next->signal();
    return true;
}
