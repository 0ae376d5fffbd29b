#pragma once
// Replaces a file whole: the bytes go to a new file beside it, are checked as written and synced
// to the disk, and only then is the new file renamed over the old one. Readers see the old file or
// the new one, never a part; on any failure (a full disk, a read-only folder, no room for the
// name) the old file stays as it was and the reason is answered.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace appframe {

// The reason the file could not be replaced; none when it holds the bytes. A file that is a
// symbolic link replaces the file it names. The new file takes the permissions given, else the
// old file's, else those the process makes files with.
std::optional<QString> replaceFile(QString const& path, QByteArray const& bytes,
                                   std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace appframe
