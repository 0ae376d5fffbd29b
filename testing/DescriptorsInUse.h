#pragma once
// A process with many files open: this many descriptors held open for the object's life (the soft
// limit on open files raised when it is lower), so that the next descriptor the process opens is
// numbered above them, where a select() set cannot hold it.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace parlane_test {

class DescriptorsInUse {
public:
    explicit DescriptorsInUse(int count)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        rlimit raised = m_saved;
        rlim_t const wanted = rlim_t(count) + 256;
        if (raised.rlim_cur < wanted && (raised.rlim_max == RLIM_INFINITY || raised.rlim_max >= wanted)) {
            raised.rlim_cur = wanted;
            m_raised = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
        }
        // Each one takes the lowest number free, so that none is left free below the last.
        int const null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0)
            return;
        m_held.push_back(null);
        while (int(m_held.size()) < count) {
            int const fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                break;
            m_held.push_back(fd);
        }
    }
    ~DescriptorsInUse()
    {
        for (int fd : m_held)
            ::close(fd);
        if (m_raised)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorsInUse(DescriptorsInUse const&) = delete;
    DescriptorsInUse& operator=(DescriptorsInUse const&) = delete;

    // The highest descriptor held, or -1 when none could be opened.
    int highest() const { return m_held.empty() ? -1 : m_held.back(); }

private:
    rlimit m_saved{};
    bool m_raised = false;
    std::vector<int> m_held;
};

} // namespace parlane_test
