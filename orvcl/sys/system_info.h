#pragma once

#include <cstdint>
#include <string>

namespace orvcl::sys {

// Processor clock in MHz as the process first read it; 0 when unknown.
int get_cpu_speed();
// Not reported: 0.
int get_cpu_cores();
std::uint64_t get_system_memory_size();

// Readings that replace the three above, for tests; null restores the machine's own.
struct machine_readings {
    int cpu_speed = 0;
    int cpu_cores = 0;
    std::uint64_t memory = 0;
};
void set_machine_readings(const machine_readings* readings);
// "major-minor" of the system version, for example "6-1".
std::string get_os_version();
// The setting "intl", "us" when absent.
std::string get_intl();
// The setting "Internet Connection" (-1 when absent) into kind, and its name: 0 "dialup",
// 1 "dsl", 2 "lan", anything else "unknown".
std::string get_connection_type(int& kind);

// The user name is not reported: "dummy".
bool GetSystemUserName(std::string& name);
// Module and application paths are not reported: the text is left as it is.
void GetModulePath(std::string& path);
void GetUserAppPath(std::string& path);

// Atomic compare-and-swap of a 32-bit word; true when the swap happened.
bool cas(volatile std::int32_t* word, std::int32_t expected, std::int32_t desired);
// Atomic compare-and-swap of a pointer; true when the word holds desired afterwards.
bool cas(void* volatile* word, void* expected, void* desired);

} // namespace orvcl::sys
