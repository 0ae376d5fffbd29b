/*
 * Keeps pictures as files named by a digest, and an index from identities to checksums and
 * digests. load() fills the index in memory, store() writes a picture and its entry, and save()
 * writes the index back if it is marked as changed. Lookups try the identity's own entry first and
 * then other entries whose bytes fit the checksum.
 */
#include "app/FriendList/PrlDisplayImageCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/PropertyList.h"

namespace {

QString const checksumKey = QStringLiteral("checksum");
QString const digestKey = QStringLiteral("digest");

// Up to 64 bytes, as lower-case hexadecimal text.
bool isHexText(QString const& text)
{
    static QRegularExpression const hex(QStringLiteral("^[0-9a-f]{2,128}$"));
    // Two digits make a byte, so an odd length is refused before decoding.
    return text.size() % 2 == 0 && hex.match(text).hasMatch();
}

QByteArray hexField(QVariantMap const& entry, QString const& key)
{
    QVariant const value = entry.value(key);
    // A missing, non-text or malformed field gives empty bytes, by which load() knows to drop the
    // entry.
    return value.typeId() == QMetaType::QString && isHexText(value.toString()) ? QByteArray::fromHex(value.toString().toLatin1())
                                                                                : QByteArray();
}

appframe::PlistLimits const indexLimits{4 * 1024 * 1024, 4, 200'000};

} // namespace

PrlDisplayImageCache::PrlDisplayImageCache(QString indexFile)
    : m_indexFile(std::move(indexFile)), m_folder(QFileInfo(m_indexFile).absolutePath())
{
}

QByteArray PrlDisplayImageCache::digestOf(QByteArray const& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool PrlDisplayImageCache::checksumMatches(QByteArray const& checksum, QByteArray const& bytes)
{
    return checksum.size() >= 4 && checksum.size() <= 16 && QCryptographicHash::hash(bytes, QCryptographicHash::Md5).startsWith(checksum);
}

bool PrlDisplayImageCache::load()
{
    m_entries.clear();
    m_dirty = false;
    // No index yet, as at a first run, is an empty cache and not an error.
    if (!QFileInfo::exists(m_indexFile))
        return true;
    QString error;
    QVariant const index = appframe::readPlistFile(m_indexFile, &error, indexLimits);
    if (index.typeId() != QMetaType::QVariantMap) {
        qWarning("The picture cache index is malformed (%s); a new one replaces it", qPrintable(error));
        // Makes the next save() write even if no picture is stored until then.
        m_dirty = true;
        return false;
    }
    QVariantMap const entries = index.toMap();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        QVariantMap const fields = entry.value().toMap();
        // An entry needs both fields; one bad entry is dropped without losing the rest.
        if (Entry const kept{hexField(fields, checksumKey), hexField(fields, digestKey)}; !kept.checksum.isEmpty() && !kept.digest.isEmpty())
            m_entries.insert(entry.key(), kept);
    }
    return true;
}

bool PrlDisplayImageCache::save()
{
    if (!m_dirty)
        return true;
    QVariantMap index;
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
        index.insert(entry.key(), QVariantMap{{checksumKey, QString::fromLatin1(entry->checksum.toHex())},
                                              {digestKey, QString::fromLatin1(entry->digest.toHex())}});
    bool const written = QDir().mkpath(m_folder) && appframe::writePlistFile(m_indexFile, index);
    // A failed write leaves the mark set, so a later save() tries again.
    m_dirty = !written;
    return written;
}

QString PrlDisplayImageCache::pathForKey(QByteArray const& key) const
{
    return key.isEmpty() ? QString() : m_folder + u'/' + QString::fromLatin1(key.toHex());
}

QByteArray PrlDisplayImageCache::dataForKey(QByteArray const& key) const
{
    QFile file(pathForKey(key));
    // The size is tested before anything is read, and readAtMost() holds the same cap during the
    // read.
    if (key.isEmpty() || file.size() > maximumPictureBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return appframe::readAtMost(file, maximumPictureBytes);
}

QByteArray PrlDisplayImageCache::dataForIdentity(QString const& identity, QByteArray const& checksum) const
{
    // If the checksum differs or the file yields nothing, the search goes on among the other
    // entries. With no checksum given, that search returns empty at once.
    if (auto const own = m_entries.constFind(identity); own != m_entries.cend() && (checksum.isEmpty() || own->checksum == checksum))
        if (QByteArray data = dataForKey(own->digest); !data.isEmpty())
            return data;
    return dataMatchingChecksum(checksum);
}

QByteArray PrlDisplayImageCache::dataMatchingChecksum(QByteArray const& checksum) const
{
    if (checksum.isEmpty())
        return {};
    for (Entry const& entry : m_entries)
        if (entry.checksum == checksum)
            if (QByteArray data = dataForKey(entry.digest); checksumMatches(checksum, data))
                return data;
    return {};
}

bool PrlDisplayImageCache::storePicture(QByteArray const& key, QByteArray const& bytes)
{
    if (key.isEmpty() || bytes.size() > maximumPictureBytes || !QDir().mkpath(m_folder))
        return false;
    if (std::optional<QString> const failure = appframe::replaceFile(pathForKey(key), bytes)) {
        qWarning("a display image is not kept: %s", qPrintable(*failure));
        return false;
    }
    return true;
}

bool PrlDisplayImageCache::store(QString const& identity, QByteArray const& checksum, QByteArray const& bytes)
{
    QByteArray const digest = digestOf(bytes);
    // The file comes first, so a failed write adds no entry that names it.
    if (!storePicture(digest, bytes))
        return false;
    // Four bytes of the MD5 are the shortest checksum that checksumMatches() accepts, so such an
    // entry can be found by checksum too.
    m_entries.insert(identity, {checksum.isEmpty() ? QCryptographicHash::hash(bytes, QCryptographicHash::Md5).left(4) : checksum, digest});
    m_dirty = true;
    return true;
}
