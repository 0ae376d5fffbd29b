#pragma once
// Runs a shell script as root of a new unprivileged user namespace with a network namespace of its
// own, for tests that build networks of namespaces and start this test program again inside them,
// and moves a thread of that program into one of those namespaces.

#include <fcntl.h>
#include <sched.h>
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

// What every script starts with: "netns" starts a process that holds a network namespace of its
// own and returns once it is in there, its pid in $NS (for nsenter -t and /proc/$NS/ns/net). When
// the script ends, the processes whose pids are in $PIDS (the holders among them) and those whose
// pid files are in $DIR end too.
inline constexpr const char* s_prelude = R"sh(set -e
ip link set lo up
PIDS=
trap 'set +e; kill $PIDS 2>/dev/null; for p in "$DIR"/*.pid; do [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null; done' EXIT
netns() {
  unshare -n sleep 120 & NS=$!
  PIDS="$PIDS $NS"
  for i in $(seq 100); do [ "$(readlink /proc/$NS/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.05; done
}
)sh";

struct ScriptRun {
    int status = -1; // as std::system returns it
    std::string output;
};

// Runs the script after the prelude with DIR (the folder), PROGRAM (this test program) and the
// assignments given ("NAME='value' ...") in its environment; its status and everything it wrote.
inline ScriptRun runInNamespaces(const peer_test::TempDir& dir, const std::string& script,
                                 const std::string& assignments = "")
{
    const std::string path = dir.file("namespaces.sh");
    std::ofstream(path) << s_prelude << script;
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

// The calling thread in another network namespace (given by its path) while it lives; what the
// thread creates meanwhile (sockets, threads) lives there.
class InNamespace {
public:
    explicit InNamespace(const char* path)
        : own_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)), entered_(path != nullptr && enter(path))
    {
    }
    ~InNamespace()
    {
        if (entered_)
            ::setns(own_, CLONE_NEWNET);
        ::close(own_);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool entered() const { return entered_; }

private:
    static bool enter(const char* path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    int own_;
    bool entered_;
};

} // namespace namespace_test
