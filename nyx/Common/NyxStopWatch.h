#pragma once
// Measures elapsed time on the interval clock, in seconds to the millisecond.

#include "nyx/Common/NyxObject.h"

class NyxStopWatch : public virtual NyxObject {
public:
    NyxStopWatch() = default;
    ~NyxStopWatch() override;

    // Starts a lap; a running watch starts its lap again. The kept time is left alone.
    void start();
    // Keeps the length of this lap and stops; nothing when not running.
    void stop();
    void reset();
    // The kept time, plus the running lap when the watch runs.
    double seconds() const;

private:
    // Any clock reading is a valid start mark, 0 included (the interval clock wraps through it).
    bool m_running = false;
    unsigned int m_startMark = 0;
    unsigned int m_stoppedTime = 0;
};
