/*
 * Splits a member row into image, name and details rectangles and paints them, and gives a scroll
 * area flat scroll bars. layoutFor does the geometry and draw the painting, both steered by
 * m_showDisplayImages, so the text moves left when images are off. The scroller keeps QScrollBar's
 * behaviour and replaces the painting: paintEvent asks knobPill, which narrows the knob rectangle
 * that rectForPart gets from the widget style.
 */
#include "app/Conversations/Views/PrlChatListCell.h"

#include <QAbstractScrollArea>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QTextOption>

#include "app/UI/PrlImageAdditions.h"

namespace {

QColor const kDetailsColor = Qt::gray;
QColor const kSeparatorColor(0, 0, 0, 26);
QColor const kScrollerBackground = QColor::fromRgbF(0.9058824f, 0.9294118f, 0.9647059f);
QColor const kKnobStart = QColor::fromRgbF(0.5843137f, 0.5843137f, 0.5843137f, 0.23f);
QColor const kKnobEnd = QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.2f);
constexpr int kScrollerWidth = 10;

QFont systemFont(int pointSize)
{
    QFont font;
    font.setPointSize(pointSize);
    return font;
}

// One line cut at its tail with an ellipsis.
void drawTruncated(QPainter& painter, QRect const& rect, QString const& text, QFont const& font, QColor const& color)
{
    painter.setFont(font);
    painter.setPen(color);
    QString const shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

} // namespace

// For a frame at 0,0 of 200 by 32 with images shown, the image box is 26 by 30 at x 1 and the text
// starts at x 30, 170 wide. With a details line, name and details get 16 pixels of height each; an
// odd height gives the extra pixel to the details. Without one, the name starts at y 8 and is 24
// high.
PrlChatListCell::Layout PrlChatListCell::layoutFor(PrlUser const& member, QRect const& frame) const
{
    Layout layout;
    QRect text = frame;
    if (m_showDisplayImages) {
        layout.image = QRect(frame.x() + 1, frame.y(), imageColumnWidth - 4, frame.height() - 2);
        text.setLeft(frame.x() + imageColumnWidth);
    }
    if (!member.aslString().isEmpty()) {
        int const half = text.height() / 2;
        layout.name = QRect(text.x(), text.y(), text.width(), half);
        layout.details = QRect(text.x(), text.y() + half, text.width(), text.height() - half);
    } else {
        // One line, lowered by a quarter of the row.
        int const quarter = frame.height() / 4;
        layout.name = QRect(text.x(), text.y() + quarter, text.width(), text.height() - quarter);
    }
    return layout;
}

void PrlChatListCell::draw(QPainter& painter, PrlUser const& member, QRect const& frame, bool highlightedInKeyWindow) const
{
    painter.save();
    Layout const layout = layoutFor(member, frame);
    if (m_showDisplayImages) {
        QImage const image = thumbnail(member.mediumFriendIcon(), thumbnailSide);
        // Bottom-aligned in its box: in a 32-high row at y 0 the box ends at pixel 29, so a
        // 26-high picture starts at y 4.
        if (!image.isNull())
            painter.drawImage(QPoint(layout.image.x(), layout.image.bottom() - image.height() + 1), image);
    }
    QColor const textColor = highlightedInKeyWindow ? Qt::white : Qt::black;
    if (!layout.details.isEmpty())
        drawTruncated(painter, layout.details, member.aslString(), systemFont(9), kDetailsColor);
    drawTruncated(painter, layout.name, member.displayName(), systemFont(11), textColor);
    // The separator in the gap above the row.
    painter.setPen(QPen(kSeparatorColor, 0.5));
    // Lies 1.5 above the frame, so a painter clipped to the row would not show it.
    painter.drawLine(QPointF(frame.x(), frame.y() - 1.5), QPointF(frame.x() + frame.width(), frame.y() - 1.5));
    painter.restore();
}

PrlChatListScroller::PrlChatListScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    if (orientation == Qt::Vertical)
        setFixedWidth(kScrollerWidth);
    else
        setFixedHeight(kScrollerWidth);
}

void PrlChatListScroller::installOn(QAbstractScrollArea& scrollView)
{
    // The scroll area takes ownership of the new bars and deletes the old ones.
    scrollView.setVerticalScrollBar(new PrlChatListScroller(Qt::Vertical));
    scrollView.setHorizontalScrollBar(new PrlChatListScroller(Qt::Horizontal));
}

QRect PrlChatListScroller::rectForPart(Part part) const
{
    if (part != Part::Knob)
        return {};
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRect PrlChatListScroller::knobPill() const
{
    QRect const knob = rectForPart(Part::Knob);
    if (knob.isEmpty())
        return {};
    // Across a 10-wide knob, the offset of 2 and the width of 6 leave 2 pixels free on either
    // side.
    return orientation() == Qt::Vertical ? QRect(knob.x() + 2, knob.y(), knobWidth, knob.height())
                                         : QRect(knob.x(), knob.y() + 2, knob.width(), knobWidth);
}

void PrlChatListScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kScrollerBackground);
    QRect const pill = knobPill();
    if (pill.isEmpty() || maximum() <= minimum())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(pill), 3, 3);
    // Runs across the pill's short side: left to right on a vertical bar, top to bottom on a
    // horizontal one.
    QLinearGradient gradient(pill.topLeft(), orientation() == Qt::Vertical ? pill.topRight() : pill.bottomLeft());
    gradient.setColorAt(0, kKnobStart);
    gradient.setColorAt(1, kKnobEnd);
    painter.fillPath(path, gradient);
}
