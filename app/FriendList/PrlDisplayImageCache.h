#pragma once
// The pictures kept between runs: one file per picture, named by the hexadecimal digest of its
// bytes (SHA-256), and an index (a property list beside the pictures) from identity to the
// checksum the picture was announced with and the digest of the bytes fetched for that identity.
// A picture is the identity's only when its own fetch stored it; another identity may share it
// only when the bytes are the picture of the checksum it announces (the checksum is the first
// bytes of their MD5), so that no peer can make its picture show for another user.
//
// The folder is outside input at the next start: the index is read under tight property-list
// limits, a malformed one is replaced at the next save, entries that are not hexadecimal are
// ignored (so no name can reach outside the folder), and picture files are read under the fetch
// cap and must decode.

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

class PrlDisplayImageCache {
public:
    static constexpr qsizetype maximumPictureBytes = 256 * 1024;

    struct Entry {
        QByteArray checksum;  // as announced, or the MD5 prefix of the bytes when none was
        QByteArray digest;    // names the file
    };

    explicit PrlDisplayImageCache(QString indexFile);

    // The digest that names a picture's file.
    static QByteArray digestOf(QByteArray const& bytes);
    // Whether the bytes are the picture of the checksum: its four or more bytes begin their MD5.
    static bool checksumMatches(QByteArray const& checksum, QByteArray const& bytes);

    // Reads the index; false when it was malformed (then it starts empty).
    bool load();
    // Writes the index when it changed (or was malformed).
    bool save();

    Entry entryForIdentity(QString const& identity) const { return m_entries.value(identity); }
    // The identity's picture when it was announced with the checksum (any, for none), else a
    // stored picture whose bytes match the checksum; empty when there is none.
    QByteArray dataForIdentity(QString const& identity, QByteArray const& checksum = {}) const;
    // A stored picture whose bytes match the checksum; empty when there is none.
    QByteArray dataMatchingChecksum(QByteArray const& checksum) const;
    // The bytes of the file named by the key (a digest, or an avatar's key); empty when not
    // stored or over the cap.
    QByteArray dataForKey(QByteArray const& key) const;
    // Keeps the identity's fetched picture under its digest, with the checksum it was announced
    // with (the bytes' own when none was).
    bool store(QString const& identity, QByteArray const& checksum, QByteArray const& bytes);
    // Keeps bytes under the key, for no identity.
    bool storePicture(QByteArray const& key, QByteArray const& bytes);

    QString folder() const { return m_folder; }
    QString pathForKey(QByteArray const& key) const;

private:
    QString m_indexFile;
    QString m_folder;
    QMap<QString, Entry> m_entries;  // by identity text
    bool m_dirty = false;
};
