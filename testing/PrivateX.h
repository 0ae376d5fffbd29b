// A private X server (Xvfb) on a display number it picks, for one test; DISPLAY names it
// meanwhile. For tests that draw into windows without a desktop; its screen is 800 by 600 unless
// the test asks for another ("WIDTHxHEIGHTxDEPTH").
#pragma once

#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "testing/PipedProcess.h"

namespace parlane_test {

class PrivateX {
public:
    explicit PrivateX(const std::string& screen = "800x600x24")
    {
        const std::string program = peer_test::findProgram("Xvfb");
        if (program.empty() || !server_.start({program, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen}))
            return;
        // Xvfb writes the display number as a line once it accepts clients.
        const std::optional<std::string> number = server_.line(std::chrono::seconds(30));
        if (!number || number->empty())
            return;
        display_ = ":" + *number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~PrivateX()
    {
        server_.stop(std::chrono::milliseconds(0)); // it does not end on its own
        ::unsetenv("DISPLAY");
    }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    bool running() const { return !display_.empty(); }

private:
    peer_test::PipedProcess server_;
    std::string display_;
};

} // namespace parlane_test
