// A test program that ends without its exit check: it starts a child of a group of its own and, by
// a plain fork and exec, a grandchild that its parent leaves to it, writes a file in its temporary
// folder, prints their ids and the folder, and once a line comes on its input ends the way its
// argument names: "kill" (as ctest's timeout kills it),
// "abort" (as a crash or a failed check ends it) or "exit" (as a sanitizer halts it).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/ChildProcess.h"

int main(int argc, char** argv)
{
    peer_test::ChildProcess child;
    int ids[2];
    if (!child.start({"/bin/sleep", "60"}) || ::pipe(ids) != 0)
        return 1;
    pid_t const parent = ::fork();
    if (parent == 0) {
        pid_t const grandchild = ::fork();
        if (grandchild == 0) {
            ::execl("/bin/sleep", "sleep", "60", nullptr);
            ::_exit(127);
        }
        ::_exit(::write(ids[1], &grandchild, sizeof grandchild) == sizeof grandchild ? 0 : 1);
    }
    pid_t grandchild = 0;
    if (parent < 0 || ::read(ids[0], &grandchild, sizeof grandchild) != sizeof grandchild)
        return 1;
    ::waitpid(parent, nullptr, 0);
    char const* const folder = std::getenv("TMPDIR");
    if (folder == nullptr || std::fopen((std::string(folder) + "/left.txt").c_str(), "w") == nullptr)
        return 1;
    std::printf("%d %d %s\n", child.pid(), grandchild, folder);
    std::fflush(stdout);
    char line = 0;
    if (::read(STDIN_FILENO, &line, 1) != 1 || argc != 2)
        return 1;
    std::string const how = argv[1];
    rlimit const noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (how == "abort")
        std::abort();
    if (how == "exit")
        ::_exit(3);
    ::raise(SIGKILL);
    return 1;
}
