#include "app/UI/PrlImageAdditions.h"

#include "platform/appframe/Drawing.h"

QImage addBadge(QImage const& base, QImage const& badge, qreal scale)
{
    QImage copy = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (badge.isNull())
        return copy;
    QSizeF const size = QSizeF(badge.size()) * scale;
    appframe::drawImage(copy, badge, {copy.width() - size.width(), 0}, size);
    return copy;
}
