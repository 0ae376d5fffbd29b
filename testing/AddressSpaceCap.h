#pragma once
// Work done in a child process whose address space may grow only so far beyond what the test
// process holds, so that a reader that would take gigabytes fails there instead of in the test.
// The sanitizers reserve shadow memory of terabytes: under them the work runs uncapped.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace address_space {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool capped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool capped = false;
#else
inline constexpr bool capped = true;
#endif
#else
inline constexpr bool capped = true;
#endif

// What `work` answers, run in a child whose address space may grow by `allowance` bytes; false
// when the child ends otherwise (an uncaught std::bad_alloc aborts it) or still runs after
// `seconds`, when an alarm ends it.
inline bool answerWithin(unsigned long long allowance, std::function<bool()> const& work, unsigned seconds = 120)
{
    if (!capped)
        return work();
    std::fflush(nullptr);
    pid_t const child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlim_t const limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + allowance;
        rlimit const cap{limit, limit};
        ::alarm(seconds);
        ::_exit(pages > 0 && ::setrlimit(RLIMIT_AS, &cap) == 0 && work() ? 0 : 1);
    }
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace address_space
