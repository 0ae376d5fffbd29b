#pragma once
// A stream over the process's standard input and output, watched by a thread of its own: each
// "SME.readable" asks the listener to read until read answers 0 or -1, each "SME.writeable" that
// standard output takes data; the next event of a kind comes only after a read or write.
// Standard input is non-blocking while the stream exists.

#include "nyx/Streams/NyxStream.h"
#include "nyx/Threads/NyxMutex.h"

class NyxThread;

class NyxConsoleStream : public virtual NyxStream {
public:
    NyxConsoleStream();
    NyxConsoleStream(NyxConsoleStream const&) = delete;
    NyxConsoleStream& operator=(NyxConsoleStream const&) = delete;
    ~NyxConsoleStream() override;

protected:
    // 0 when nothing is waiting; -1 once input has ended (standard input is then no longer watched).
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;

private:
    static int pollThreadFunction(void* stream);
    void pollLoop();
    void wake();  // with the console mutex held

    NyxSharedPtr<NyxThread> m_pollThread;
    NyxSharedPtr<NyxMutex> m_consoleMutex;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    int m_readNotified = 0;
    int m_writeNotified = 0;
    int m_running = 1;
};
