/*
 * Draws count badges over the application icon and publishes the result. Changing a badge's value
 * or enabled state calls the shared PrlDockIcon, which recomposes the whole icon from the unbadged
 * one, hands it to the application and sends a count to the launcher sink. Images, location and
 * font colour don't trigger this and wait for the next refresh. A badge picks its background by
 * the number of digits in its count.
 */
#include "app/UI/PrlDockIcon.h"

#include <QFont>
#include <QTextLayout>
#include <QPainter>

#include <limits>

#include "platform/appframe/Application.h"
#include "platform/appframe/DesktopNotifications.h"
#include "platform/appframe/Drawing.h"

namespace {

// Callers add or subtract in 64 bits first, so the sum can't overflow before it is clamped:
// 2147483647 + 1 becomes 2147483647 again.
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

// Counts below zero end here as 0, so decrementing 2 by 5 stores 0. The shared icon is refreshed
// even if this badge hasn't been added to it.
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

// A count of 42 looks up length 2 and 1234 looks up length 4. With the images of withImages,
// 100000 has six digits, finds none, and the badge isn't drawn.
QImage PrlDockIconBadge::background() const
{
    return m_enabled ? m_icons.value(static_cast<int>(QString::number(m_value).size())) : QImage();
}

void PrlDockIconBadge::paint(QPainter& painter, QPointF topLeft) const
{
    QImage const picture = background();
    if (picture.isNull())
        return;
    painter.drawImage(topLeft, picture);
    // The text is laid out once and drawn twice: its shadow below right, then itself.
    static QFont const font = [] {
        QFont bold;
        bold.setPixelSize(28);
        bold.setBold(true);
        return bold;
    }();
    QTextLayout layout(QString::number(m_value), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QSizeF const size(line.naturalTextWidth(), line.height());
    // In the picture's y-up coordinates, (w - tw) / 2 + 1 and (h - th) / 2 + 1 from the bottom left.
    QPointF const yUp((picture.width() - size.width()) * 0.5 + 1.0, (picture.height() - size.height()) * 0.5 + 1.0);
    // A 20 by 30 text in a 50 by 40 picture starts at (16, 6) from the bottom left, so its top
    // lies 4 below the picture's top: one pixel right of and above the centre.
    QPointF const text = topLeft + appframe::flipped(QRectF(yUp, size), picture.height()).topLeft();
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.6f));
    layout.draw(&painter, text + QPointF(1.1, 1.1));
    painter.setPen(m_fontColor);
    layout.draw(&painter, text);
}

QImage PrlDockIconBadge::badgeImage() const
{
    QImage const picture = background();
    if (picture.isNull())
        return {};
    QImage drawn(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show through the background's transparent
    // parts.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    paint(painter, {});
    return drawn;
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
    // Created at first use and not deleted at exit, so badges that outlive other statics can still
    // reach it.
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
    // Each clear() refreshes the icon and calls the launcher sink. Looping over a copy keeps the
    // iteration valid if the sink changes the badge list.
    for (auto const& badge : QList(m_badges))
        badge->clear();
}

QImage PrlDockIcon::originalIcon() const
{
    QImage const icon = m_icon.isNull() ? appframe::imageNamed(QStringLiteral("NSApplicationIcon")) : m_icon;
    // QPainter can't paint on indexed images, so the icon is converted before iconWithBadges draws
    // on it.
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage PrlDockIcon::iconWithBadges() const
{
    QImage icon = originalIcon();
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (auto const& badge : m_badges) {
        QSize const size = badge->background().size();
        // A zero count is skipped here, because background() would still find a picture for the
        // one digit "0".
        if (badge->value() <= 0 || size.isEmpty())
            continue;
        // From the top-right corner, x to the left and y downwards (Qt's direction).
        badge->paint(painter, {icon.width() - size.width() - badge->location().x(), badge->location().y()});
    }
    return icon;
}

void PrlDockIcon::refreshDockIcon()
{
    appframe::Application::shared().setApplicationIconImage(iconWithBadges());
    // Only the badge added first counts here. When it is disabled or there is none, 0 is sent, so
    // that an earlier count doesn't stay on the launcher.
    if (m_launcherCount)
        m_launcherCount(m_badges.isEmpty() || !m_badges.first()->isEnabled() ? 0 : m_badges.first()->value());
}
