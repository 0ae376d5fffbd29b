#include "app/UI/PrlDockIcon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <limits>

#include "platform/appframe/Application.h"
#include "platform/appframe/DesktopNotifications.h"
#include "platform/appframe/Drawing.h"

namespace {

qint32 saturated(qint64 value)
{
    return static_cast<qint32>(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

void PrlDockIconBadge::setImage(QString const& name, int length)
{
    setImage(appframe::imageNamed(name), length);
}

void PrlDockIconBadge::setImage(QImage const& image, int length)
{
    if (image.isNull())
        m_icons.remove(length);
    else
        m_icons.insert(length, image);
}

void PrlDockIconBadge::setValue(qint32 value)
{
    m_value = std::max(value, 0);
    PrlDockIcon::sharedDockIcon().refreshDockIcon();
}

void PrlDockIconBadge::incrementBy(qint32 amount)
{
    setValue(saturated(qint64(m_value) + amount));
}

void PrlDockIconBadge::decrementBy(qint32 amount)
{
    setValue(saturated(qint64(m_value) - amount));
}

void PrlDockIconBadge::setEnabled(bool enabled)
{
    m_enabled = enabled;
    PrlDockIcon::sharedDockIcon().refreshDockIcon();
}

QImage PrlDockIconBadge::badgeImage() const
{
    if (!m_enabled)
        return {};
    QString const text = QString::number(m_value);
    QImage picture = m_icons.value(static_cast<int>(text.size()));
    if (picture.isNull())
        return {};
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(28);
    font.setBold(true);
    QFontMetricsF const metrics(font);
    QSizeF const size(metrics.horizontalAdvance(text), metrics.height());
    // In the image's y-up coordinates, (w - tw) / 2 + 1 and (h - th) / 2 + 1 from the bottom left.
    QPointF const yUp((picture.width() - size.width()) * 0.5 + 1.0, (picture.height() - size.height()) * 0.5 + 1.0);
    QRectF const box(appframe::flipped(QRectF(yUp, size), picture.height()));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.6f));
    painter.drawText(box.translated(1.1, 1.1), Qt::AlignLeft | Qt::AlignTop, text);  // the shadow, below right
    painter.setPen(m_fontColor);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    return picture;
}

std::shared_ptr<PrlDockIconBadge> PrlDockIconBadge::withImages(QString const& prefix, QPointF location)
{
    auto badge = std::make_shared<PrlDockIconBadge>();
    badge->setImage(prefix + QStringLiteral("1&2"), 1);
    badge->setImage(prefix + QStringLiteral("1&2"), 2);
    for (int length = 3; length <= 5; ++length)
        badge->setImage(prefix + QString::number(length), length);
    badge->setLocation(location);
    return badge;
}

PrlDockIcon& PrlDockIcon::sharedDockIcon()
{
    static auto* const icon = new PrlDockIcon;
    return *icon;
}

PrlDockIcon::PrlDockIcon()
    : m_launcherCount([](qint64 count) { appframe::DesktopNotifications::shared().setLauncherCount(count); })
{
}

void PrlDockIcon::addBadge(std::shared_ptr<PrlDockIconBadge> badge)
{
    m_badges.append(std::move(badge));
    refreshDockIcon();
}

void PrlDockIcon::removeBadge(std::shared_ptr<PrlDockIconBadge> const& badge)
{
    m_badges.removeAll(badge);
    refreshDockIcon();
}

void PrlDockIcon::removeAllBadges()
{
    m_badges.clear();
    refreshDockIcon();
}

void PrlDockIcon::clearBadges()
{
    for (auto const& badge : QList(m_badges))
        badge->clear();
}

QImage PrlDockIcon::originalIcon() const
{
    QImage const icon = m_icon.isNull() ? appframe::imageNamed(QStringLiteral("NSApplicationIcon")) : m_icon;
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage PrlDockIcon::iconWithBadges() const
{
    QImage icon = originalIcon();
    for (auto const& badge : m_badges) {
        if (badge->value() <= 0)
            continue;
        QImage const picture = badge->badgeImage();
        if (picture.isNull())
            continue;
        QPointF const yUp(icon.width() - picture.width() - badge->location().x(),
                          icon.height() - picture.height() - badge->location().y());
        appframe::drawImage(icon, picture, yUp);
    }
    return icon;
}

void PrlDockIcon::refreshDockIcon()
{
    appframe::Application::shared().setApplicationIconImage(iconWithBadges());
    if (m_launcherCount)
        m_launcherCount(m_badges.isEmpty() || !m_badges.first()->isEnabled() ? 0 : m_badges.first()->value());
}
