#pragma once
// A contact's picture, with the checksum it is known by, and its kinds: the avatar of a hash and
// the picture of a linked address-book card. "imageChanged" announces a new picture.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class PrlDisplayImage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
public:
    enum Size { Small = 0, Medium = 1, Large = 2, Full = 3 };
    static constexpr int completeMode = 5;

    explicit PrlDisplayImage(QByteArray checksum = {}, QImage image = {});

    QImage image() const { return m_image; }
    void setImage(QImage const& image);
    QByteArray checksum() const { return m_checksum; }
    void setChecksum(QByteArray const& checksum) { m_checksum = checksum; }
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

    // The picture at that size, or the stand-in "non_buddy" at it when there is none.
    virtual QImage imageOfSize(int size) const;
    // A square thumbnail: 16, 32, 48 or 96 pixels for the sizes 0 to 3, the picture fitted with
    // its proportions kept; null for a null image or another size.
    static QImage resizeImage(QImage const& image, int size);
    static int sideOfSize(int size);

signals:
    void imageChanged();

private:
    QByteArray m_checksum;
    QImage m_image;
    int m_mode = 0;
};
using PrlDisplayImagePtr = std::shared_ptr<PrlDisplayImage>;

class PrlDisplayImageAvatar : public PrlDisplayImage {
    Q_OBJECT
public:
    explicit PrlDisplayImageAvatar(QString hash) : m_hash(std::move(hash)) {}
    QString hashString() const { return m_hash; }
    QString zoom() const { return m_zoom; }
    void setZoom(QString const& zoom) { m_zoom = zoom; }
    QString mood() const { return m_mood; }
    void setMood(QString const& mood) { m_mood = mood; }
    // The picture, or the invitation to make one ("create_avatar") while there is none.
    QImage fullImage() const;

private:
    QString m_hash;
    QString m_zoom;
    QString m_mood;
};

class PrlDisplayImageAddressBook : public PrlDisplayImage {
    Q_OBJECT
public:
    explicit PrlDisplayImageAddressBook(QString addressBookID, QImage image = {})
        : PrlDisplayImage({}, std::move(image)), m_addressBookID(std::move(addressBookID))
    {
    }
    QString addressBookID() const { return m_addressBookID; }

private:
    QString m_addressBookID;
};
