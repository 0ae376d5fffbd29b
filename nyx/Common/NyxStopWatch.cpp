/*
 * Times laps as differences of interval clock readings: start() sets the mark that stop() and
 * seconds() subtract.
 */
#include "nyx/Common/NyxStopWatch.h"

#include "nyx/Common/NyxTime.h"

NyxStopWatch::~NyxStopWatch() = default;

void NyxStopWatch::start() {
    m_startMark = NyxTime::intervalNow();
    m_running = true;
}

void NyxStopWatch::stop() {
    if (!m_running)
        return;
    // The lap replaces the kept time rather than adding to it.
    m_stoppedTime = NyxTime::intervalNow() - m_startMark;  // unsigned: a wrap of the clock is harmless
    m_running = false;
}

void NyxStopWatch::reset() {
    m_running = false;
    m_stoppedTime = 0;
}

double NyxStopWatch::seconds() const {
    unsigned int ticks = m_stoppedTime;
    if (m_running)
        ticks += NyxTime::intervalNow() - m_startMark;
    // 1500 milliseconds read as 1.5.
    return NyxTime::intervalToMilliseconds(ticks) / 1000.0;
}
