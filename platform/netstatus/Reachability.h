#pragma once
// Whether a server can be reached: its name resolves within the time bound and the routing table
// leads to one of its addresses (a datagram socket connects to it; nothing is sent). Any thread.

#include <chrono>
#include <string>

namespace platform::netstatus {

bool isServerReachable(std::string const& host, std::chrono::milliseconds bound = std::chrono::seconds(5));

} // namespace platform::netstatus
