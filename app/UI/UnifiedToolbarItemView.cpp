/*
 * Paints a toolbar item as a row of image buttons above a row of labels and works out the width
 * they share. The two cell classes measure and draw segments; the view holds one control for each.
 * A click in either row, or in a segmented control put in the buttons' place, reaches
 * performAction, which hands the selected segment to the callback given at construction.
 * configureForDisplayMode shows or hides the rows, sets their widths and returns the item's size;
 * applying it is left to the caller, and resizeEvent then places the rows again.
 */
#include "app/UI/UnifiedToolbarItemView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include <array>

#include "platform/appframe/Drawing.h"

namespace {

constexpr qreal pieceWidth = 15, artworkHeight = 32;

// The order counts: image() finds a piece by its place here, and drawBackgroundForSegment takes 0
// and 1 as left ends, 2 as the middle, 3 and 4 as right ends.
QString const pieceNames[] = {"TB_Segment_LeftCap", "TB_Segment_InnerRight", "TB_Single_Middle", "TB_Segment_InnerLeft",
                              "TB_Segment_RightCap"};
QString const stateSuffixes[] = {"", "Inactive", "Press", "Roll"};

// The image's silhouette in white 0.2 at alpha 0.7 laid over it.
QImage darkened(QImage const& image)
{
    QImage silhouette(image.size(), QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    QPainter shape(&silhouette);
    shape.drawImage(0, 0, image);
    // SourceIn scales the grey by the alpha already there, so it lands only where the image has
    // pixels: 0.7 over an opaque pixel, 0.35 over a half-transparent one, none outside the shape.
    shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
    shape.fillRect(silhouette.rect(), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.7f));
    shape.end();
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter both(&result);
    both.drawImage(0, 0, image);
    both.drawImage(0, 0, silhouette);
    return result;
}

} // namespace

UnifiedToolbarButtonCell::UnifiedToolbarButtonCell()
{
    image(0, 0);  // loads the shared artwork once
}

QImage const& UnifiedToolbarButtonCell::image(int piece, int state)
{
    // Filled on the first call and then shared by all cells. Neither index is checked: piece must
    // be 0 to 4 and state 0 to 3, so the pressed right cap is 4 × 4 + 2 = 18.
    static std::array<QImage, 20> const images = [] {
        std::array<QImage, 20> loaded;
        for (int each = 0; each < 5; ++each)
            for (int look = 0; look < 4; ++look)
                loaded[std::size_t(each * 4 + look)] =
                    appframe::imageNamed(pieceNames[each] + stateSuffixes[look] + QStringLiteral(".tiff"));
        return loaded;
    }();
    return images[std::size_t(piece * 4 + state)];
}

int UnifiedToolbarButtonCell::stateForSegment(int segment) const
{
    if (segment == pressedSegment())
        return 2;
    if (segment == hoveredSegment())
        return 3;
    return isActive() ? 0 : 1;
}

qreal UnifiedToolbarButtonCell::autosizeWidthForSegment(int) const
{
    return segmentCount() == 1 ? 41.0 : 40.0;
}

qreal UnifiedToolbarButtonCell::minimumWidthForSegment(int) const
{
    return 2 * pieceWidth;
}

void UnifiedToolbarButtonCell::drawBackgroundForSegment(QPainter& painter, int segment, QRectF const& frame)
{
    int const state = stateForSegment(segment);
    // Caps go on the row's outer ends only. A lone segment is first and last at once and gets 0
    // and 4; the middle one of three gets 1 and 3.
    int const left = segment == 0 ? 0 : 1, right = segment == segmentCount() - 1 ? 4 : 3;
    qreal const y = frame.bottom() - artworkHeight;  // 32 high from the frame's bottom
    painter.drawImage(QRectF(frame.x(), y, pieceWidth, artworkHeight), image(left, state));
    // p is where the next piece goes, r the width still to cover, right end included. A 41 wide
    // frame starts with r = 26; one middle slice of 11 leaves 15, the loop stops, and the right
    // end fills 26 to 41.
    qreal p = frame.x() + pieceWidth, r = frame.width() - pieceWidth;
    QImage const& middle = image(2, state);
    while (r > pieceWidth) {
        qreal const t = std::trunc(std::min(pieceWidth, r - pieceWidth));
        painter.drawImage(QRectF(p, y, t, artworkHeight), middle, QRectF(0, 0, t, artworkHeight));
        p += t;
        r -= t;
    }
    painter.drawImage(QRectF(p, y, pieceWidth, artworkHeight), image(right, state));
}

void UnifiedToolbarButtonCell::drawSegment(QPainter& painter, int segment, QRectF const& frame)
{
    QImage const icon = imageForSegment(segment);
    if (icon.isNull())
        return;
    // Centred as if the image were 32 wide, with the offset rounded down: in a 41 wide frame (41 −
    // 32) / 2 = 4.5 gives 4.
    QPointF const origin(frame.x() + std::floor((frame.width() - artworkHeight) / 2),
                         frame.bottom() - artworkHeight);  // the image's top at the artwork's top
    painter.save();
    painter.setOpacity(isEnabledForSegment(segment) ? 1.0 : 0.4);
    painter.drawImage(origin, stateForSegment(segment) == 2 ? darkened(icon) : icon);
    painter.restore();
}

QFont UnifiedToolbarLabelCell::labelFont()
{
    // 11 pixels, whatever the screen's resolution: a line of it fits the label row's 13 (at 11
    // points of 96 dpi it is 17 high, and descenders were cut off).
    QFont font = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    font.setPixelSize(11);
    return font;
}

qreal UnifiedToolbarLabelCell::autosizeWidthForSegment(int segment) const
{
    return QFontMetricsF(labelFont()).horizontalAdvance(labelForSegment(segment)) + 5.0;
}

void UnifiedToolbarLabelCell::drawSegment(QPainter& painter, int segment, QRectF const& frame)
{
    QString const label = labelForSegment(segment);
    painter.save();
    painter.setFont(labelFont());
    if (segment == pressedSegment()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(frame.translated(0, 1), Qt::AlignCenter, label);
    }
    // The disabled grey has lightness 0.25, under the 0.5 tested below, so disabled text gets the
    // light edge even where the palette's button text is too light for one.
    QColor const text = isEnabledForSegment(segment) ? QPalette().color(QPalette::ButtonText) : QColor::fromRgbF(0.25f, 0.25f, 0.25f);
    // The label is sunken into the toolbar by a light edge below it, which only dark text shows.
    if (appframe::Shadow const edge = appframe::engravedTextShadow(); text.lightnessF() < 0.5) {
        painter.setPen(edge.color);
        painter.drawText(frame.translated(edge.qtOffset()), Qt::AlignCenter, label);
    }
    painter.setPen(text);
    painter.drawText(frame, Qt::AlignCenter, label);
    painter.restore();
}

appframe::ActionTable<UnifiedToolbarItemView> const UnifiedToolbarItemView::actions{
    {"performAction:", &UnifiedToolbarItemView::performAction}};

UnifiedToolbarItemView::UnifiedToolbarItemView(int segmentCount, SegmentAction action, QWidget* parent)
    : QWidget(parent), m_action(std::move(action)),
      m_segmentedLabel(makeRow(std::make_unique<UnifiedToolbarLabelCell>(), segmentCount)),
      m_segmentedButton(makeRow(std::make_unique<UnifiedToolbarButtonCell>(), segmentCount))
{
}

GenericSegmentedControl* UnifiedToolbarItemView::makeRow(std::unique_ptr<GenericSegmentedCell> cell, int segmentCount)
{
    auto* row = new GenericSegmentedControl(this);
    row->setCell(std::move(cell));
    row->cell().setSegmentCount(segmentCount);
    row->cell().setTrackingMode(2);
    row->cell().setTarget(this);
    row->cell().setAction("performAction:");
    for (int segment = 0; segment < segmentCount; ++segment)
        row->cell().setWidth(0.0, segment);
    return row;
}

void UnifiedToolbarItemView::setView(QWidget* view)
{
    if (view) {
        m_segmentedButton->hide();
        // setParent makes this view the owner of the caller's view and also hides it, hence the
        // show() that follows.
        view->setParent(this);
        view->show();
        m_otherView = view;
        if (auto* control = qobject_cast<GenericSegmentedControl*>(view)) {
            control->cell().setTarget(this);
            control->cell().setAction("performAction:");
        }
    } else if (m_otherView) {
        // Deleting the view also clears the QPointer, so layOut below and later calls fall back to
        // the button row.
        delete m_otherView;
        m_segmentedButton->show();
    }
    layOut();
}

void UnifiedToolbarItemView::setInPalette(bool inPalette)
{
    m_segmentedButton->setActiveForMainWindowOnly(!inPalette);
    m_segmentedButton->cell().setShowRollover(!inPalette);
}

int UnifiedToolbarItemView::heightForDisplayMode(int mode)
{
    // As layOut divides them, 54 is 8 free pixels, the 32 high buttons and 14 for the label; 38 is
    // 6 and the buttons; 14 is 1 and the 13 high label.
    switch (mode) {
    case 0:
    case 1: return 54;
    case 2: return 38;
    case 3: return 14;
    default: return 0;
    }
}

QSize UnifiedToolbarItemView::configureForDisplayMode(int mode)
{
    GenericSegmentedCell& labels = m_segmentedLabel->cell();
    GenericSegmentedCell& buttons = m_segmentedButton->cell();
    // Visibility comes first because layOut asks whether the label row is hidden to decide how far
    // up the buttons go.
    m_segmentedLabel->setVisible(mode != 2);
    (m_otherView ? static_cast<QWidget*>(m_otherView) : m_segmentedButton)->setVisible(mode != 3);
    auto const widest = [](GenericSegmentedCell const& cell, auto const& natural) {
        qreal width = 0;
        for (int segment = 0; segment < cell.segmentCount(); ++segment)
            width = std::max(width, natural(segment));
        return width;
    };
    // The casts hold because the constructor gave the rows exactly these cells; they are needed to
    // reach naturalWidth, the public way to the protected measure.
    auto* labelCell = static_cast<UnifiedToolbarLabelCell*>(&labels);
    auto* buttonCell = static_cast<UnifiedToolbarButtonCell*>(&buttons);
    qreal const L = mode == 2 ? 0 : widest(labels, [&](int s) { return labelCell->naturalWidth(s); });
    qreal const B = m_otherView && mode != 3 ? m_otherView->width()
                    : mode == 3             ? 0
                                            : widest(buttons, [&](int s) { return buttonCell->naturalWidth(s); });
    // In a row of several, one width serves every segment so that labels stay under their buttons.
    // Label texts of 30 and 62 need 35 and 67, buttons need 40, so both segments get 67.
    qreal const W = std::trunc(std::max(L, B));
    if (m_otherView) {
        labels.setWidth(W, 0);
        m_otherView->resize(int(W), m_otherView->height());
    } else if (buttons.segmentCount() > 1) {
        for (int segment = 0; segment < labels.segmentCount(); ++segment) {
            labels.setWidth(W, segment);
            buttons.setWidth(W, segment);
        }
    } else {
        // With a single button only the label row is adjusted: a 30 wide label under a 41 wide
        // button gets 41, a label at least as wide gets 0, and the button is not stretched.
        labels.setWidth(L < B ? B : 0.0, 0);
    }
    m_segmentedLabel->sizeToFit();
    m_segmentedButton->sizeToFit();
    if (auto* control = qobject_cast<GenericSegmentedControl*>(m_otherView))
        control->sizeToFit();
    QWidget const* v = m_otherView ? static_cast<QWidget*>(m_otherView) : m_segmentedButton;
    int width = 0;
    // The wider need wins after margins: a button and a label row both 41 wide give max(51, 43) =
    // 51, while an 80 wide label row gives 82.
    if (mode == 0 || mode == 1)
        width = std::max(v->width() + 10, m_segmentedLabel->width() + 2);
    else if (mode == 2)
        width = v->width() + 10;
    else if (mode == 3)
        width = m_segmentedLabel->width() + 14;
    QSize const size(width, heightForDisplayMode(mode));
    // Laid out here too, since a caller that applies an unchanged size causes no resize event.
    layOut();
    return size;
}

void UnifiedToolbarItemView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void UnifiedToolbarItemView::layOut()
{
    int const w = width(), h = height();
    QWidget* const v = m_otherView ? static_cast<QWidget*>(m_otherView) : m_segmentedButton;
    // isHidden tells whether the row itself was hidden; isVisible would also be false while the
    // window is not shown yet.
    bool const labelsShown = !m_segmentedLabel->isHidden();
    v->setGeometry((w - v->width()) / 2, h - 32 - (labelsShown ? 14 : 0), v->width(), 32);
    int const labelWidth = m_segmentedLabel->width();
    m_segmentedLabel->setGeometry((w - labelWidth) / 2, h - 13, labelWidth, 13);  // on the bottom edge, all of it shown
}

void UnifiedToolbarItemView::setLabel(QString const& label, int segment)
{
    m_segmentedLabel->cell().setLabel(label, segment);
    update();
}

void UnifiedToolbarItemView::setImage(QImage const& image, int segment)
{
    m_segmentedButton->cell().setImage(image, segment);
    update();
}

void UnifiedToolbarItemView::setEnabled(bool enabled, int segment)
{
    m_segmentedLabel->cell().setEnabled(enabled, segment);
    m_segmentedButton->cell().setEnabled(enabled, segment);
    update();
}

void UnifiedToolbarItemView::setToolTip(QString const& toolTip, int segment)
{
    m_segmentedLabel->cell().setToolTip(toolTip, segment);
    m_segmentedButton->cell().setToolTip(toolTip, segment);
    resetCursorRects();
}

void UnifiedToolbarItemView::resetCursorRects()
{
    m_segmentedLabel->resetCursorRects();
    m_segmentedButton->resetCursorRects();
    if (auto* control = qobject_cast<GenericSegmentedControl*>(m_otherView))
        control->resetCursorRects();
}

void UnifiedToolbarItemView::performAction(appframe::Sender sender)
{
    // Any other kind of sender gives null and is ignored, as is a click when no callback was
    // given.
    auto const* control = qobject_cast<GenericSegmentedControl const*>(sender);
    if (control && m_action)
        m_action(control->cell().selectedSegment());
}
