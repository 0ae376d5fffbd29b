#pragma once
// Lets a long piece of work on the main run loop's thread (a file coming in as fast as the network
// gives it) take the loop in slices: when a slice has lasted s_sliceMilliseconds, the work stops
// as a socket that cannot take more does, and `resume` is called at the loop's next pass, after
// the host (the windows) has had its turn. A thread pumped otherwise (a named run loop) is never
// cut.

#include <functional>
#include <memory>

class HostRunLoopSource;

class KALOLoopSlice {
public:
    static constexpr unsigned int s_sliceMilliseconds = 20;

    explicit KALOLoopSlice(std::function<void()> resume);
    ~KALOLoopSlice();
    KALOLoopSlice(KALOLoopSlice const&) = delete;
    KALOLoopSlice& operator=(KALOLoopSlice const&) = delete;

    // Whether the work must stop now: true from the end of a slice until `resume` is called. The
    // first call after a resume begins a new slice; a slice that lasts past a wait of the work
    // (for the network, say) ends at its first call after the wait, costing one extra pass.
    bool spent();

private:
    std::function<void()> const m_resume;
    std::shared_ptr<HostRunLoopSource> m_next;
    bool m_running = false;  // a slice has begun
    bool m_waiting = false;  // it has ended and the loop's next pass is awaited
    unsigned int m_sliceStart = 0;  // interval ticks
};
