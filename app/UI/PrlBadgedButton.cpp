/*
 * Keeps the badge texts in a map by location and draws them into the button's icon. The methods
 * that set or clear texts edit the map and then call loadBadges. That paints the texts onto a copy
 * of the base image and passes the result to setImage, which updates both m_image and the icon.
 */
#include "app/UI/PrlBadgedButton.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "app/UI/PrlImageAdditions.h"

PrlBadgedButton::PrlBadgedButton(QString const& title, QWidget* parent)
    : appframe::Button(title, parent)
{
}

void PrlBadgedButton::setBadgeText(QString const& text, int location)
{
    m_badges.insert(location, text);
    loadBadges();
}

void PrlBadgedButton::clearBadgeTextForLocation(int location)
{
    m_badges.remove(location);
    loadBadges();
}

void PrlBadgedButton::clearBadges()
{
    m_badges.clear();
    loadBadges();
}

void PrlBadgedButton::setImage(QImage const& image)
{
    m_image = image;
    setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    setIconSize(image.size());
}

void PrlBadgedButton::loadBadges()
{
    // Adopts the current image while there is no base. The setImage call below overwrites m_image
    // with the badged picture, so later rebuilds must start from the kept base or old badges would
    // show through.
    if (m_originalImage.isNull())
        m_originalImage = m_image;
    if (m_originalImage.isNull())
        return;
    QImage image = m_originalImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto badge = m_badges.constBegin(); badge != m_badges.constEnd(); ++badge) {
        if (!badge.value().isNull())
            image = imageBadgedWithString(image, badge.value(), badge.key());
    }
    setImage(image);
}

// Drawn as it stands whether pressed or not.
void PrlBadgedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_Sunken;
    option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButton, option);
}
