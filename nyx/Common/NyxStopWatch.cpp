#include "nyx/Common/NyxStopWatch.h"

#include "nyx/Common/NyxTime.h"

NyxStopWatch::~NyxStopWatch() = default;

void NyxStopWatch::start() { m_startMark = NyxTime::intervalNow(); }

void NyxStopWatch::stop() {
    if (m_startMark == 0)
        return;
    m_stoppedTime = NyxTime::intervalNow() - m_startMark;  // unsigned: a wrap of the clock is harmless
    m_startMark = 0;
}

void NyxStopWatch::reset() {
    m_startMark = 0;
    m_stoppedTime = 0;
}

double NyxStopWatch::seconds() const {
    unsigned int ticks = m_stoppedTime;
    if (m_startMark != 0)
        ticks += NyxTime::intervalNow() - m_startMark;
    return NyxTime::intervalToMilliseconds(ticks) / 1000.0;
}
