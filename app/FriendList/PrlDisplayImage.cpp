#include "app/FriendList/PrlDisplayImage.h"

#include <QPainter>

#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"

PrlDisplayImage::PrlDisplayImage(QByteArray checksum, QImage image) : m_checksum(std::move(checksum)), m_image(std::move(image))
{
    if (!m_image.isNull())
        m_mode = completeMode;
}

void PrlDisplayImage::setImage(QImage const& image)
{
    m_image = image;
    m_mode = image.isNull() ? 0 : completeMode;
    emit imageChanged();
}

QImage PrlDisplayImage::imageOfSize(int size) const
{
    if (!m_image.isNull())
        return resizeImage(m_image, size);
    // Loaded at the first need and then shared by all contacts; a plain grey square serves if the
    // resource can't be read.
    static QImage const standIn = [] {
        QImage const drawn(appframe::Bundle::main().pathForResource(QStringLiteral("non_buddy"), QStringLiteral("png")));
        if (!drawn.isNull())
            return drawn;
        QImage blank(96, 96, QImage::Format_ARGB32_Premultiplied);
        blank.fill(QColor(200, 200, 200));
        return blank;
    }();
    return resizeImage(standIn, size);
}

QImage PrlDisplayImageAvatar::fullImage() const
{
    return image().isNull() ? appframe::imageNamed(QStringLiteral("create_avatar")) : image();
}

int PrlDisplayImage::sideOfSize(int size)
{
    static constexpr int sides[] = {16, 32, 48, 96};
    return size >= Small && size <= Full ? sides[size] : 0;
}

QImage PrlDisplayImage::resizeImage(QImage const& image, int size)
{
    int const side = sideOfSize(size);
    // The side is 0 for a size outside Small to Full, which gives a null image.
    if (image.isNull() || side == 0)
        return {};
    QImage thumbnail(side, side, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    QImage const fitted = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&thumbnail);
    // Centres the picture: 200 by 100 at side 48 becomes 48 by 24, drawn at (0, 12) over
    // transparent margins.
    painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    return thumbnail;
}
