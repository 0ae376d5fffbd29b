/*
 * Two passive widgets that each paint one stored value, an attributed string or an image; the
 * setters store the value and schedule a repaint, and the paint handlers draw it at the widget's
 * current size.
 */
#include "app/UI/PrlNSTextView.h"

#include <QPainter>

PrlNSTextView::PrlNSTextView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrlNSTextView::setString(appframe::AttributedString string)
{
    m_string = std::move(string);
    update();
}

qreal PrlNSTextView::neededHeight() const
{
    return m_string.size(font(), width()).height();
}

void PrlNSTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    m_string.draw(painter, rect(), font(), true);
}

PrlNSImageView::PrlNSImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrlNSImageView::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void PrlNSImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QSize size = m_image.size();
    // Only an image too large in either direction is scaled. A 200 by 100 image in a 100 by 100
    // view becomes 100 by 50 and is drawn from y = 25; a smaller one keeps its size.
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_image);
}
