#include "platform/appframe/FileReplacement.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace appframe {

namespace {

// As many links as the system follows in one path.
int const mostLinks = 40;

std::mutex syncLock;
FileSync& syncOverride()
{
    static FileSync sync;
    return sync;
}

int sync(int fd, QByteArray const& path)
{
    FileSync override;
    {
        std::lock_guard hold(syncLock);
        override = syncOverride();
    }
    return override ? override(fd, QFile::decodeName(path)) : ::fsync(fd);
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    for (auto [permission, bit] : {std::pair{QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR},
                                   {QFileDevice::ExeOwner, S_IXUSR}, {QFileDevice::ReadGroup, S_IRGRP},
                                   {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
                                   {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH},
                                   {QFileDevice::ExeOther, S_IXOTH}})
        if (permissions.testFlag(permission))
            mode |= bit;
    return mode;
}

QByteArray folderOf(QByteArray const& path)
{
    qsizetype const slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// The file at the end of the path's chain of links, each relative link read from the folder it
// is in; a path that names nothing (yet) is its own end. Nothing, with errno set, for a loop, a
// chain too long or a link that cannot be read.
std::optional<QByteArray> endOfLinks(QByteArray path)
{
    for (int links = 0; links <= mostLinks; ++links) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        ssize_t const length = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
        if (length < 0)
            return std::nullopt;
        if (length >= target.size()) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    errno = ELOOP;
    return std::nullopt;
}

// A new file of a free name in the folder, short whatever the target's name is, with the mode
// given (less the umask when it is the default); -1 with errno set when none could be made.
int createIn(QByteArray const& folder, QByteArray& name, std::optional<mode_t> mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/." + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".new";
        int const fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (fd >= 0 && mode && ::fchmod(fd, *mode) != 0) {
            int const error = errno;
            ::close(fd);
            ::unlink(name.constData());
            errno = error;
            return -1;
        }
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, QByteArray const& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        ssize_t const n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno = n == 0 ? EIO : errno;  // no byte taken and no reason given
            return false;
        }
        done += n;
    }
    return true;
}

// 0 when the folder's entries are on the disk, else the errno; a file system that has nothing to
// sync for a folder says so with EINVAL.
int syncFolder(QByteArray const& folder)
{
    int const fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int const error = sync(fd, folder) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

std::optional<QString> replaceFile(QString const& path, QByteArray const& bytes,
                                   std::optional<QFileDevice::Permissions> permissions)
{
    std::optional<QByteArray> const end = endOfLinks(QFile::encodeName(path));
    int const unfollowed = errno;
    QString const shown = end ? QFile::decodeName(*end) : path;
    auto const failure = [&shown](char const* step, int error) {
        return QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(step), shown, QString::fromLocal8Bit(std::strerror(error)));
    };
    if (!end)
        return failure("follow the links to", unfollowed);
    QByteArray const& target = *end;
    QByteArray const folder = folderOf(target);

    std::optional<mode_t> mode;
    if (permissions)
        mode = modeOf(*permissions);
    else if (struct stat old {}; ::stat(target.constData(), &old) == 0)
        mode = old.st_mode & 07777;
    QByteArray temporary;
    int const fd = createIn(folder, temporary, mode);
    if (fd < 0)
        return failure("make a file beside", errno);
    int error = writeAll(fd, bytes) && sync(fd, target) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    char const* step = "write";
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        step = "rename a new file over";
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return failure(step, error);
    }
    if (int const unsynced = syncFolder(folder); unsynced != 0)
        return failure("sync the folder of", unsynced);
    return std::nullopt;
}

void setFileSyncForTesting(FileSync sync)
{
    std::lock_guard hold(syncLock);
    syncOverride() = std::move(sync);
}

} // namespace appframe
