#pragma once
// The pictures kept between runs: an index (a property list beside the pictures) from identity
// to checksum, and one file per picture named by the hexadecimal form of the checksum's bytes.
// The folder is outside input at the next start: the index is read under tight property-list
// limits, a malformed one is replaced at the next save, entries that are not checksums are
// ignored (so no name can reach outside the folder), and picture files are read under the
// fetch cap and must decode.

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

class PrlDisplayImageCache {
public:
    static constexpr qsizetype maximumPictureBytes = 256 * 1024;

    explicit PrlDisplayImageCache(QString indexFile);

    // Reads the index; false when it was malformed (then it starts empty).
    bool load();
    // Writes the index when it changed (or was malformed).
    bool save();

    QByteArray checksumForIdentity(QString const& identity) const;
    // The picture of the checksum, null when not cached or not readable as one.
    QImage imageForChecksum(QByteArray const& checksum) const;
    // Its encoded bytes, empty when not cached or over the cap.
    QByteArray dataForChecksum(QByteArray const& checksum) const;
    // Keeps the picture's bytes under its checksum and records it for the identity.
    bool store(QString const& identity, QByteArray const& checksum, QByteArray const& bytes);
    // Keeps the bytes under the checksum, for no identity.
    bool storePicture(QByteArray const& checksum, QByteArray const& bytes);

    QString folder() const { return m_folder; }
    QString pathForChecksum(QByteArray const& checksum) const;

private:
    QString m_indexFile;
    QString m_folder;
    QMap<QString, QByteArray> m_checksums;  // identity text -> checksum
    bool m_dirty = false;
};
