#pragma once
// What the HTTP benchmarks share: the foundation started with its main run loop pumped on the
// benchmark's thread and bounded pumping; pairs are reported through testing/BenchPairs.h.

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/HttpPeers.h"

#include <poll.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <chrono>

namespace http_bench {

inline void startFoundation() {
    static bool const started = [] {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
        return true;
    }();
    (void)started;
}

// Pumps the main run loop until the condition holds or the bound has passed.
template <class Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto const loop = HostRunLoop::current();
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 5);
        loop->dispatch();
    }
    return true;
}

// Runs wrk (one thread, eight connections, 5 s, with the extra arguments) against the URL while
// pumping the run loop; its report goes into the folder. Its requests per second, or 0.
inline double wrk(peer_test::TempDir& dir, std::string const& url, std::vector<std::string> const& extra = {}) {
    std::string const output = dir.file("wrk.out");
    std::filesystem::remove(output);
    std::vector<std::string> command = {peer_test::findProgram("wrk"), "-t1", "-c8", "-d5s"};
    command.insert(command.end(), extra.begin(), extra.end());
    command.push_back(url);
    peer_test::PeerProcess process;
    if (!process.start(command, output))
        return 0;
    pumpUntil([&] { return process.wait(std::chrono::milliseconds(0)) != -1; }, std::chrono::seconds(30));
    std::ifstream in(output);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch match;
    return std::regex_search(text, match, std::regex("Requests/sec:\\s+([0-9.]+)")) ? std::stod(match[1]) : 0;
}

}  // namespace http_bench
