#include "orvcl/sys/timer.h"

namespace orvcl::sys {

timer::timer(int delay_ms, callback call, void* argument, bool repeat)
    : thread_(std::make_unique<thread_functor>([=, this] { run(delay_ms, call, argument, repeat); }))
{
}

timer::~timer()
{
    cancelled_.set();
    thread_.reset();
}

void timer::run(int delay_ms, callback call, void* argument, bool repeat)
{
    const int delay = delay_ms < 0 ? 0 : delay_ms;
    while (!cancelled_.wait(delay)) {
        call(argument);
        if (!repeat)
            break;
    }
}

} // namespace orvcl::sys
