// A test program that is killed: it starts a child of a group of its own and, by a plain fork and
// exec, a grandchild that its parent leaves to it, prints their ids, and kills itself once a line
// comes on its input.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "testing/ChildProcess.h"

int main()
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
    std::printf("%d %d\n", child.pid(), grandchild);
    std::fflush(stdout);
    char line = 0;
    if (::read(STDIN_FILENO, &line, 1) == 1)
        ::raise(SIGKILL);
    return 1;
}
