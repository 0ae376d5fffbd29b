#pragma once
// Runs a shell script as root of a new unprivileged user namespace with a network namespace of its
// own, for tests that build networks of namespaces and start this test program again inside them.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/LoopbackPeer.h"

namespace namespace_test {

inline bool available(const char* command)
{
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether this machine lets an unprivileged user make user and network namespaces.
inline bool namespacesAllowed()
{
    return std::system("unshare -rn true >/dev/null 2>&1") == 0;
}

struct ScriptRun {
    int status = -1; // as std::system returns it
    std::string output;
};

// Runs the script with DIR (the folder), PROGRAM (this test program) and the assignments given
// ("NAME='value' ...") in its environment; its status and everything it wrote.
inline ScriptRun runInNamespaces(const peer_test::TempDir& dir, const std::string& script,
                                 const std::string& assignments = "")
{
    const std::string path = dir.file("namespaces.sh");
    std::ofstream(path) << script;
    char program[4096] = {};
    if (::readlink("/proc/self/exe", program, sizeof program - 1) <= 0)
        return {};
    const std::string command = "DIR='" + dir.file("") + "' PROGRAM='" + program + "' " + assignments +
                                " unshare -rn sh '" + path + "' > '" + dir.file("run.out") + "' 2>&1";
    ScriptRun run;
    run.status = std::system(command.c_str());
    std::ifstream output(dir.file("run.out"));
    run.output.assign(std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>());
    return run;
}

} // namespace namespace_test
