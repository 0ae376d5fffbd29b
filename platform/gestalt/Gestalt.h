#pragma once

#include <string_view>

namespace platform::gestalt {

// The processor clock in MHz, 0 when the system does not tell.
int processorClockMHz();
// The same from the text of a cpuinfo file ("cpu MHz : 2599.998" lines).
int processorClockMHz(std::string_view cpuinfo);

struct SystemVersion {
    int major = 0;
    int minor = 0;
};

// The running kernel's version (uname release "6.1.0-13-amd64" gives 6 and 1).
SystemVersion systemVersion();
// The same from a release text; numbers that are missing stay 0.
SystemVersion systemVersion(std::string_view release);

} // namespace platform::gestalt
