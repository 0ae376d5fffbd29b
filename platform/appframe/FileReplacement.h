#pragma once
// Replaces a file whole: the bytes go to a new file beside it, are checked as written and synced
// to the disk, the new file is renamed over the old one and the folder is synced, so that after
// a crash the folder names the new file or the old one. Readers see the old file or the new one,
// never a part; on any failure before the rename (a full disk, a read-only folder) the old file
// stays as it was and the reason is answered. A folder that does not sync is reported too: the
// new file is in place then, but may not outlast a crash.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>

namespace appframe {

// The reason the file could not be replaced; none when it holds the bytes. A file that is a
// symbolic link, or a chain of them, replaces the file at its end (a loop, or more than 40 links,
// is refused). The new file takes the permissions given, else the old file's, else those the
// process makes files with.
std::optional<QString> replaceFile(QString const& path, QByteArray const& bytes,
                                   std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// How replaceFile makes what it wrote durable: given an open descriptor and the path it stands
// for (the file being replaced, or its folder after the rename), 0 when synced, else -1 with
// errno set. Tests put a function of their own in place to see the syncs or fail them; an empty
// one puts fsync back.
using FileSync = std::function<int(int fd, QString const& path)>;
void setFileSyncForTesting(FileSync sync);

} // namespace appframe
