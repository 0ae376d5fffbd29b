/*
 * Answers questions about the machine and its configuration from three sources: an installed
 * machine_readings, the platform library and the settings; what is not reported gets a fixed
 * answer. Two compare-and-swap wrappers stand beside these, and they differ in what true means.
 */
#include "orvcl/sys/system_info.h"

#include <atomic>

#include "orvcl/sys/settings.h"
#include "platform/gestalt/Gestalt.h"

namespace orvcl::sys {
namespace {

// Not owned: the readings must stay alive while installed and until any getter that has already
// loaded the pointer is done.
std::atomic<const machine_readings*> g_readings{nullptr};

} // namespace

void set_machine_readings(const machine_readings* readings)
{
    g_readings.store(readings);
}

int get_cpu_speed()
{
    const machine_readings* readings = g_readings.load();
    // Tested ahead of the static below, so installed readings are never kept as the machine's own
    // speed.
    if (readings)
        return readings->cpu_speed;
    // Read once: the kernel builds the whole processor table for each read of it, a quarter of a
    // millisecond that every call's audio set-up would otherwise wait for.
    static const int clock = platform::gestalt::processorClockMHz();
    return clock;
}

int get_cpu_cores()
{
    const machine_readings* readings = g_readings.load();
    return readings ? readings->cpu_cores : 0;
}

std::uint64_t get_system_memory_size()
{
    const machine_readings* readings = g_readings.load();
    return readings ? readings->memory : 0;
}

std::string get_os_version()
{
    const auto version = platform::gestalt::systemVersion();
    return std::to_string(version.major) + "-" + std::to_string(version.minor);
}

std::string get_intl()
{
    std::string intl;
    settings().GetStringValue("intl", intl, "us");
    return intl;
}

std::string get_connection_type(int& kind)
{
    settings().GetIntValue("Internet Connection", kind, -1);
    switch (kind) {
    case 0:
        return "dialup";
    case 1:
        return "dsl";
    case 2:
        return "lan";
    default:
        return "unknown";
    }
}

bool GetSystemUserName(std::string& name)
{
    name = "dummy";
    return true;
}

void GetModulePath(std::string&) {}

void GetUserAppPath(std::string&) {}

bool cas(volatile std::int32_t* word, std::int32_t expected, std::int32_t desired)
{
    // On failure the builtin stores the value it found in expected, which is a local copy here; a
    // caller that retries must read the word again.
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool cas(void* volatile* word, void* expected, void* desired)
{
    // After a failed swap, expected holds the value found, so this also accepts a word that
    // already held desired. With the word at B, a swap from A to B returns true though this call
    // changed nothing; true is therefore no proof that the caller made the change.
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ||
           expected == desired;
}

} // namespace orvcl::sys
