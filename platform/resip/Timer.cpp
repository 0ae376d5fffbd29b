#include "platform/resip/Timer.h"

#include <algorithm>

namespace resip {

unsigned long Timer::T1 = 500;
unsigned long Timer::T2 = 4000;

unsigned long Timer::transactionTimeout()
{
    constexpr unsigned long standard = 64 * 500;
    return std::min(64 * T1, standard);
}

} // namespace resip
