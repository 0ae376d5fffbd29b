#include "platform/appframe/FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace appframe {

namespace {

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

// A new file of a free name beside the target, with the mode given (less the umask when it is
// the default); -1 with errno set when none could be made.
int createBeside(QByteArray const& target, QByteArray& name, std::optional<mode_t> mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".new";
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

} // namespace

std::optional<QString> replaceFile(QString const& path, QByteArray const& bytes,
                                   std::optional<QFileDevice::Permissions> permissions)
{
    QFileInfo const info(path);
    QString const resolved = info.isSymLink() ? info.symLinkTarget() : path;
    QByteArray const target = QFile::encodeName(resolved);
    auto const failure = [&resolved](char const* step, int error) {
        return QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(step), resolved, QString::fromLocal8Bit(std::strerror(error)));
    };

    std::optional<mode_t> mode;
    if (permissions)
        mode = modeOf(*permissions);
    else if (struct stat old {}; ::stat(target.constData(), &old) == 0)
        mode = old.st_mode & 07777;
    QByteArray temporary;
    int const fd = createBeside(target, temporary, mode);
    if (fd < 0)
        return failure("make a file beside", errno);
    int error = writeAll(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    char const* step = "write";
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        step = "rename a new file over";
    }
    if (error == 0)
        return std::nullopt;
    ::unlink(temporary.constData());
    return failure(step, error);
}

} // namespace appframe
