#include "app/UI/PrlImageAdditions.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <cmath>

#include "platform/appframe/Drawing.h"

using appframe::blankImage;
using appframe::drawImage;

QImage addBadge(QImage const& base, QImage const& badge, qreal scale)
{
    QImage copy = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (badge.isNull())
        return copy;
    QSizeF const size = QSizeF(badge.size()) * scale;
    appframe::drawImage(copy, badge, {copy.width() - size.width(), 0}, size);
    return copy;
}

QImage transparentByAmount(QImage const& image, qreal opacity)
{
    if (image.isNull())
        return {};
    QImage result = blankImage(image.size());
    drawImage(result, image, {0, 0}, {}, opacity);
    return result;
}

QImage transparent(QImage const& image)
{
    return transparentByAmount(image, 0.5);
}

QPointF badgeOrigin(int corner, QSizeF image, QSizeF badge)
{
    qreal const w = image.width(), h = image.height(), b = badge.width(), c = badge.height();
    switch (corner) {
    case 0: return {w - std::ceil(b - 1.5), h - c};
    case 1: return {w - b, 0};
    case 3: return {0, h - c};
    default: return {0, 0};
    }
}

QImage imageBadgeWithString(QString const& text, qreal fontSize, QColor const& fontColor, bool shadow,
                            QColor const& shadowColor, QColor const& backgroundColor)
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(std::max<qreal>(3 * fontSize, 1));
    QFontMetricsF const metrics(font);
    qreal const tw = metrics.horizontalAdvance(text), th = metrics.height();
    qreal const w = tw + 18.0, h = th;
    QImage large = blankImage(QSizeF(w, h).toSize());
    {
        QPainter painter(&large);
        painter.setRenderHint(QPainter::Antialiasing);
        // Two half circles of radius h / 2 at x = 18 and x = w − 18, joined (symmetric in y).
        QPainterPath pill;
        pill.arcMoveTo(QRectF(18.0 - h / 2, 0, h, h), 90);
        pill.arcTo(QRectF(18.0 - h / 2, 0, h, h), 90, 180);
        pill.arcTo(QRectF(w - 18.0 - h / 2, 0, h, h), 270, 180);
        pill.closeSubpath();
        painter.fillPath(pill, backgroundColor);
        painter.setFont(font);
        QRectF const place(9.0, 0, tw, th);
        if (shadow) {
            painter.setPen(shadowColor);
            painter.drawText(place.translated(1.1, 1.1), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        painter.setPen(fontColor);
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    QImage result = blankImage(QSize(std::max(1, int(std::ceil(w / 3))), std::max(1, int(std::ceil(h / 3)))));
    drawImage(result, large, {0, result.height() - h / 3}, QSizeF(w / 3, h / 3));
    return result;
}

QImage imageBadgedWithImage(QImage const& image, QImage const& badge, int corner, QSize size)
{
    if (size.isEmpty())
        size = image.size();
    if (size.isEmpty())
        return {};
    QImage result = blankImage(size);
    if (!image.isNull())
        drawImage(result, image, {0, 0});
    if (!badge.isNull())
        drawImage(result, badge, badgeOrigin(corner, QSizeF(size), QSizeF(badge.size())));
    return result;
}

QImage imageBadgedWithString(QImage const& image, QString const& text, int corner, QSize size)
{
    QImage const badge = imageBadgeWithString(text, 9.0, Qt::white, false, {}, Qt::black);
    return imageBadgedWithImage(image, badge, corner, size);
}

QImage thumbnail(QImage const& image, int side, QColor const& background)
{
    if (image.isNull() || side < 1)
        return {};
    qreal const w = image.width(), h = image.height(), t = side;
    QSizeF const fitted = w > h ? QSizeF(std::round(std::min(t, w)), std::round(std::min(t * h / w, h)))
                                : QSizeF(std::round(std::min(t * w / h, w)), std::round(std::min(t, h)));
    QImage result = blankImage({side, side});
    if (background.isValid())
        result.fill(background);
    drawImage(result, image, {(t - fitted.width()) / 2, (t - fitted.height()) / 2}, fitted);
    return result;
}

QImage squareImage(QImage const& image)
{
    if (image.width() == image.height())
        return image;
    int const side = std::min(image.width(), image.height());
    return appframe::copyRect(image, QRectF(std::floor((image.width() - side) / 2.0),
                                            std::floor((image.height() - side) / 2.0), side, side));
}

QImage squareAvatar(QImage const& image)
{
    if (image.isNull())
        return {};
    return appframe::copyRect(image, QRectF((image.width() - 96) / 2.0, image.height() - 96, 96, 96));
}

QImage offsetStatusImage(QImage const& image)
{
    if (image.isNull())
        return {};
    QImage result = blankImage(image.size() + QSize(0, 3));
    drawImage(result, image, {0, -3});
    return result;
}

namespace {

// Plus-darker on premultiplied pixels: each channel, alpha included, is max(0, s + d − 1).
void plusDarker(QImage& target, QImage const& source)
{
    for (int y = 0; y < target.height(); ++y) {
        auto* const out = reinterpret_cast<QRgb*>(target.scanLine(y));
        auto const* const in = reinterpret_cast<QRgb const*>(source.constScanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            auto const mix = [](int s, int d) { return std::max(0, s + d - 255); };
            out[x] = qRgba(mix(qRed(in[x]), qRed(out[x])), mix(qGreen(in[x]), qGreen(out[x])),
                           mix(qBlue(in[x]), qBlue(out[x])), mix(qAlpha(in[x]), qAlpha(out[x])));
        }
    }
}

} // namespace

QImage faded(QImage const& image, QColor tint)
{
    if (image.isNull())
        return {};
    if (!tint.isValid())
        tint = QApplication::palette().color(QPalette::Highlight);
    QImage const copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result = copy;
    {
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), tint);
    }
    plusDarker(result, copy);
    return result;
}

QImage imageUsingColor(QColor const& color)
{
    QImage result = blankImage({24, 12});
    result.fill(color);
    QPainter painter(&result);
    painter.setPen(Qt::black);
    painter.drawRect(QRectF(0.5, 0.5, 23, 11));
    return result;
}
