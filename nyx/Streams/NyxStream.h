#pragma once
// The event-driven byte stream: a read side and a write side, each with a position and a seek,
// a length, an optional flush and a hint query. Public operations serialise on the stream's own
// re-entrant mutex and report failures through the error argument; each does nothing when that
// argument already holds an error. Instead of blocking, a stream tells its listener when it can be
// read ("SME.readable"), when it can take data ("SME.writeable") and when it has failed
// ("SME.error").

#include <atomic>
#include <mutex>

#include "nyx/Errors/NyxError.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"

// Seek origins.
enum NyxOrigin_ { NyxOriginStart = 0, NyxOriginCurrent = 1, NyxOriginEnd = 2 };

class NyxStream : public virtual NyxEventEmitter {
public:
    static char const* const ReadEvent;
    static char const* const WriteEvent;
    static char const* const ErrorEvent;
    // Access hints a stream may honour; the streams of the foundation honour none.
    enum Hints { HintNone = 0, HintSequential = 1, HintRandomAccess = 2 };

    NyxStream();
    // The copy takes the positions, a mutex of its own and no listener.
    NyxStream(NyxStream const& other);
    NyxStream& operator=(NyxStream const& other);
    ~NyxStream() override;

    int read(void* buffer, unsigned int size, NyxError& error);
    int write(void const* data, unsigned int size, NyxError& error);
    // A negative offset is an invalid parameter (FND.0002).
    void readSeek(NyxOrigin_ origin, int offset, NyxError& error);
    void writeSeek(NyxOrigin_ origin, int offset, NyxError& error);
    int readPosition(NyxError& error);
    int writePosition(NyxError& error);
    int length(NyxError& error);
    void flush(NyxError& error);
    int hint(Hints hint, NyxError& error);

protected:
    // Called under the mutex with the error clear. The base answers FND.2001 and -1.
    virtual int readPositionImpl(NyxError& error);
    virtual void readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error);
    virtual int readImpl(void* buffer, unsigned int size, NyxError& error);
    virtual int lengthImpl(NyxError& error);
    virtual int hintImpl(Hints hint);
    virtual int writePositionImpl(NyxError& error);
    virtual void writeSeekImpl(NyxOrigin_ origin, int offset, NyxError& error);
    virtual int writeImpl(void const* data, unsigned int size, NyxError& error);
    virtual void flushImpl(NyxError& error);

    // Posts an event of this stream where postEvent must not be used: from its constructor, when
    // no strong reference holds it yet, or from another thread, which would read the listener
    // while its owner sets it. The event waits on the run loop of the thread that constructed the
    // stream and reaches whoever listens to the stream then, if the stream still exists.
    void postThroughRunLoop(char const* code);

    int m_readPosition = 0;
    int m_writePosition = 0;

private:
    class Relay;
    template <class Slot>
    auto guarded(NyxError& error, Slot slot) -> decltype(slot());

    // The relay of postThroughRunLoop, made by its first call (from any thread).
    Relay& relay();

    // Held by value: a stream is made for every request and answer, and most are used by one
    // thread only, which pays for no allocation this way.
    std::recursive_mutex m_mutex;
    long long m_pumpThreadId;            // the run loop of the thread that constructed the stream
    std::atomic<Relay*> m_relay{nullptr};  // holds a strong reference once made
};
