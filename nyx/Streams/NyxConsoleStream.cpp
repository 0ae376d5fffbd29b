#include "nyx/Streams/NyxConsoleStream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "nyx/Threads/NyxThread.h"

NyxConsoleStream::NyxConsoleStream() : m_consoleMutex(new NyxMutex)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeRead = pipe[0];
        m_wakeWrite = pipe[1];
        m_pollThread.reset(new NyxThread(&pollThreadFunction, this, "NyxConsoleStream"));
        NyxError error;
        m_pollThread->start(1, error);
    }
    ::fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
}

NyxConsoleStream::~NyxConsoleStream()
{
    {
        NyxMutex::Scope lock(*m_consoleMutex);
        m_running = 0;
        wake();
    }
    if (m_pollThread)
        m_pollThread->join();
    m_pollThread.reset();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
    ::fcntl(STDIN_FILENO, F_SETFL, 0);
}

void NyxConsoleStream::wake()
{
    char byte = 0;
    if (m_wakeWrite >= 0)
        (void)!::write(m_wakeWrite, &byte, 1);
}

int NyxConsoleStream::pollThreadFunction(void* stream)
{
    static_cast<NyxConsoleStream*>(stream)->pollLoop();
    return 0;
}

void NyxConsoleStream::pollLoop()
{
    for (;;) {
        // A descriptor that is not watched has a negative number, which poll passes over.
        pollfd watched[3] = {{m_wakeRead, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
        {
            NyxMutex::Scope lock(*m_consoleMutex);
            if (!m_running)
                return;
            if (!m_readNotified)
                watched[1].fd = STDIN_FILENO;
            if (!m_writeNotified)
                watched[2].fd = STDOUT_FILENO;
        }
        if (::poll(watched, 3, -1) < 0 && errno != EINTR)
            return;
        bool postRead = false, postWrite = false;
        {
            NyxMutex::Scope lock(*m_consoleMutex);
            if (watched[0].revents) {
                char drained[16];
                while (::read(m_wakeRead, drained, sizeof drained) > 0) {
                }
                continue;
            }
            if (!m_readNotified && watched[1].revents) {
                m_readNotified = 1;
                postRead = true;
            }
            if (!m_writeNotified && watched[2].revents) {
                m_writeNotified = 1;
                postWrite = true;
            }
        }
        if (postRead)
            postThroughRunLoop(ReadEvent);
        if (postWrite)
            postThroughRunLoop(WriteEvent);
    }
}

int NyxConsoleStream::readImpl(void* buffer, unsigned int size, NyxError&)
{
    if (!buffer || size == 0)
        return 0;
    NyxMutex::Scope lock(*m_consoleMutex);
    wake();
    m_readNotified = 0;
    ssize_t count = ::read(STDIN_FILENO, buffer, size);
    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    if (count == 0) {
        m_readNotified = 1;
        return -1;
    }
    return static_cast<int>(count);
}

int NyxConsoleStream::writeImpl(void const* data, unsigned int size, NyxError&)
{
    if (!data || size == 0)
        return 0;
    NyxMutex::Scope lock(*m_consoleMutex);
    wake();
    m_writeNotified = 0;
    ssize_t count = ::write(STDOUT_FILENO, data, size);
    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<int>(count);
}
