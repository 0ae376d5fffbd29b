/*
 * Small helpers over POSIX file calls that report a failed call through their return value alone.
 */
#include "orvcl/sys/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvcl::sys {

std::int64_t GetFileSize(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool CreatePath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    // Only the last folder is made: for "/a/b/c.txt" that is "/a/b", which fails when "/a" is
    // missing.
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    struct stat info{};
    // errno is tested before stat() can overwrite it. A plain file of that name also gives EEXIST,
    // hence the directory test.
    return errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsWritable(const std::string& directory)
{
    if (directory.empty())
        return false;
    const std::string probe = directory + (directory.back() == '/' ? "" : "/") + "WriteCheck.tmp";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool DeleteIfSizeExceeds(const std::string& path, std::int64_t limit)
{
    const auto size = GetFileSize(path);
    // An unreadable size is -1, so with a limit of 0 or more nothing is removed.
    return size > limit && std::remove(path.c_str()) == 0;
}

} // namespace orvcl::sys
