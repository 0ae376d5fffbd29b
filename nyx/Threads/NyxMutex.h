#pragma once
// NyxMutex: a recursive monitor (lock, unlock, wait with or without a time limit, notify one or
// all), held for a scope through NyxMutex::NyxLock.
//
// Timed waits measure their limit on the monotonic clock, so a change of the wall clock neither
// lengthens nor shortens them; a wait of an interrupted thread (NyxThread::interrupt) throws
// NyxThreadInterruptedException.

#include <memory>

#include "nyx/Common/NyxSharedPtr.h"

class NyxWaitState;

class NyxMutex : public virtual NyxObject {
public:
    NyxMutex();
    ~NyxMutex() override;

    // Enters the monitor; the holder may enter again, and each entry needs one unlock().
    void lock();
    void unlock();
    // Gives up the monitor entirely while waiting, at most the given milliseconds, and gets it back
    // with the same entry count. Returns after a notify, at the limit, or early; callers wait in
    // a loop over their own condition. Throws NyxThreadInterruptedException when the calling thread
    // is interrupted or does not hold the monitor.
    void wait(unsigned int milliseconds);
    // wait() with no time limit.
    void wait();
    // Wake one or every waiter. The caller holds the monitor, or has just let go of a hold in which
    // it changed what the waiters wait for: every thread that began waiting before that hold is
    // reached, and one that began later sees the change before it waits.
    void notify();
    void notifyAll();

    // Holds a mutex from construction to destruction; keeps the mutex alive meanwhile.
    class NyxLock : public virtual NyxObject {
    public:
        explicit NyxLock(NyxSharedPtr<NyxMutex> mutex);
        ~NyxLock() override;
        NyxLock(NyxLock const&) = delete;
        NyxLock& operator=(NyxLock const&) = delete;

    private:
        NyxSharedPtr<NyxMutex> m_mutex;
    };

    // Holds a mutex that the holder keeps alive by other means, without the reference counting
    // and allocation of NyxLock; for the event system's hot paths.
    class Scope {
    public:
        explicit Scope(NyxMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
        ~Scope() { m_mutex.unlock(); }
        Scope(Scope const&) = delete;
        Scope& operator=(Scope const&) = delete;

    private:
        NyxMutex& m_mutex;
    };

    struct Monitor;

private:
    std::shared_ptr<Monitor> const m_monitor;
};

// A plain non-recursive lock: taking it again on the holding thread blocks for ever.
class NyxNRMutex : public virtual NyxObject {
public:
    NyxNRMutex();
    ~NyxNRMutex() override;

    // Holds the raw lock of a NyxNRMutex, which must outlive every NyxLock made from it.
    class NyxLock {
    public:
        explicit NyxLock(NyxSharedPtr<NyxNRMutex> const& mutex);
        ~NyxLock();
        NyxLock(NyxLock const&) = delete;
        NyxLock& operator=(NyxLock const&) = delete;

    private:
        struct PRLock* m_lock;
    };

private:
    struct PRLock* m_lock;
};

// A reader/writer lock: many shared holders or one exclusive holder. Readers are admitted whenever
// no writer holds it, even while writers wait. There is no upgrade from shared to exclusive.
class NyxSharedMutex : public virtual NyxObject {
public:
    NyxSharedMutex();
    ~NyxSharedMutex() override;

    // Non-zero takes or gives back a shared hold, zero an exclusive one.
    void lock(int shared);
    void unlock(int shared);

    class NyxLock : public virtual NyxObject {
    public:
        NyxLock(NyxSharedPtr<NyxSharedMutex> mutex, int shared);
        ~NyxLock() override;
        NyxLock(NyxLock const&) = delete;
        NyxLock& operator=(NyxLock const&) = delete;

    private:
        NyxSharedPtr<NyxSharedMutex> m_mutex;
        int const m_shared;
    };

private:
    NyxSharedPtr<NyxMutex> m_monitor;
    int m_readers = 0;
    int m_writer = 0;
};
