#include "nyx/Log/NyxLogRuntime.h"

#include <chrono>

#include <unistd.h>

long long NyxLogRuntime::currentThreadId() { return static_cast<long long>(gettid()); }

long long NyxLogRuntime::now() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::tm NyxLogRuntime::expandTime(long long time, int& microseconds) {
    constexpr long long kPerSecond = 1000000;
    long long seconds = time / kPerSecond;
    long long rest = time % kPerSecond;
    if (rest < 0) {  // times before 1970 round down to the second before
        rest += kPerSecond;
        --seconds;
    }
    std::time_t const t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    localtime_r(&t, &fields);
    microseconds = static_cast<int>(rest);
    return fields;
}
