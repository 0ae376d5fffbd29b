#include "app/FriendList/PrlDisplayImageCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/appframe/PropertyList.h"

namespace {

// Checksums of up to 64 bytes, as lower-case hexadecimal text.
bool isChecksumText(QString const& text)
{
    static QRegularExpression const hex(QStringLiteral("^[0-9a-f]{2,128}$"));
    return text.size() % 2 == 0 && hex.match(text).hasMatch();
}

appframe::PlistLimits const indexLimits{4 * 1024 * 1024, 4, 200'000};

} // namespace

PrlDisplayImageCache::PrlDisplayImageCache(QString indexFile)
    : m_indexFile(std::move(indexFile)), m_folder(QFileInfo(m_indexFile).absolutePath())
{
}

bool PrlDisplayImageCache::load()
{
    m_checksums.clear();
    m_dirty = false;
    if (!QFileInfo::exists(m_indexFile))
        return true;
    QString error;
    QVariant const index = appframe::readPlistFile(m_indexFile, &error, indexLimits);
    if (index.typeId() != QMetaType::QVariantMap) {
        qWarning("The picture cache index is malformed (%s); a new one replaces it", qPrintable(error));
        m_dirty = true;
        return false;
    }
    QVariantMap const entries = index.toMap();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (QString const text = entry.value().toString(); entry.value().typeId() == QMetaType::QString && isChecksumText(text))
            m_checksums.insert(entry.key(), QByteArray::fromHex(text.toLatin1()));
    return true;
}

bool PrlDisplayImageCache::save()
{
    if (!m_dirty)
        return true;
    QVariantMap index;
    for (auto entry = m_checksums.begin(); entry != m_checksums.end(); ++entry)
        index.insert(entry.key(), QString::fromLatin1(entry.value().toHex()));
    bool const written = QDir().mkpath(m_folder) && appframe::writePlistFile(m_indexFile, index);
    m_dirty = !written;
    return written;
}

QByteArray PrlDisplayImageCache::checksumForIdentity(QString const& identity) const
{
    return m_checksums.value(identity);
}

QString PrlDisplayImageCache::pathForChecksum(QByteArray const& checksum) const
{
    return checksum.isEmpty() ? QString() : m_folder + u'/' + QString::fromLatin1(checksum.toHex());
}

QByteArray PrlDisplayImageCache::dataForChecksum(QByteArray const& checksum) const
{
    QFile file(pathForChecksum(checksum));
    if (checksum.isEmpty() || file.size() > maximumPictureBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return appframe::readAtMost(file, maximumPictureBytes);
}

QImage PrlDisplayImageCache::imageForChecksum(QByteArray const& checksum) const
{
    QByteArray const data = dataForChecksum(checksum);
    return data.isEmpty() ? QImage() : QImage::fromData(data);
}

bool PrlDisplayImageCache::storePicture(QByteArray const& checksum, QByteArray const& bytes)
{
    if (checksum.isEmpty() || bytes.size() > maximumPictureBytes || !QDir().mkpath(m_folder))
        return false;
    QSaveFile file(pathForChecksum(checksum));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool PrlDisplayImageCache::store(QString const& identity, QByteArray const& checksum, QByteArray const& bytes)
{
    if (!storePicture(checksum, bytes))
        return false;
    m_checksums.insert(identity, checksum);
    m_dirty = true;
    return true;
}
