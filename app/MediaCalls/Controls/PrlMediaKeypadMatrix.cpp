/*
 * Keeps the twelve keys in one array, indexed by row × columns + column. Painting, hit testing and
 * partial repaints all take their rectangles from cellFrameAtRow, so they agree on where a key
 * lies. Mouse clicks and performClick both end in select, which stores the cell before sending the
 * action so that the receiver can read selectedCell. A mouse highlight follows the pointer until
 * release, while a programmatic one is ended by a delayed request.
 */
#include "app/MediaCalls/Controls/PrlMediaKeypadMatrix.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "app/MediaCalls/Controls/PrlMediaDrawing.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/RunLoop.h"

namespace {

// In index order, row by row. The newline parts the digit from its letters: drawTitle splits
// there, and the first character alone is the key's digit.
constexpr char const* titles[PrlMediaKeypadMatrix::rows * PrlMediaKeypadMatrix::columns] = {
    "1", "2\nABC", "3\nDEF", "4\nGHI", "5\nJKL", "6\nMNO", "7\nPQRS", "8\nTUV", "9\nWXYZ", "*", "0", "#"};

PrlMediaGradient const keyFace{QColor(56, 56, 56), QColor(39, 39, 39)};
// Light enough to read on the dark face (a contrast of over 6 to 1).
QColor const letterColour(180, 180, 180);

QFont digitFont(float size)
{
    QFont font;
    font.setBold(true);
    font.setPointSizeF(size);
    return font;
}

QFont letterFont(float size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    return font;
}

} // namespace

void PrlMediaKeypadCell::drawWithFrame(QPainter& painter, QRectF const& frame, PrlMediaKeypadMatrix const& matrix) const
{
    highlight(m_highlighted, painter, frame, matrix);
}

// Takes the flag as an argument, so a key can be drawn in either state without changing its stored
// highlight. The shade goes on last and darkens the title too where they overlap.
void PrlMediaKeypadCell::highlight(bool flag, QPainter& painter, QRectF const& frame, PrlMediaKeypadMatrix const& matrix) const
{
    prlmedia::fillTopDown(painter, frame, keyFace);
    drawTitle(painter, frame, matrix);
    if (flag)
        prlmedia::fillPressedShade(painter, QRectF(frame.x(), frame.y(), frame.width(), 5));
}

void PrlMediaKeypadCell::drawTitle(QPainter& painter, QRectF const& frame, PrlMediaKeypadMatrix const& matrix) const
{
    // The digit's line and the letters' line each at most 0.66 of the digit's size high, the
    // block one letter size below the key's top edge, every line centred.
    QFont const digits = digitFont(matrix.numberSize());
    // A title longer than two characters carries letters; "1", "*", "0" and "#" do not.
    QFont const letters = m_title.size() > 2 ? letterFont(matrix.letterSize()) : digits;
    // Font sizes are in points but the frame is in pixels. At 96 dpi the factor is 1.333, so with
    // the default sizes a line is at most 0.66 × 13 × 1.333 = 11.44 pixels high and the block
    // starts 8 × 1.333 = 10.67 below the key's top.
    qreal const pointToPixel = matrix.logicalDpiY() / 72.0;
    qreal const maximumLine = 0.66 * matrix.numberSize() * pointToPixel;
    qreal top = frame.y() + matrix.letterSize() * pointToPixel;
    QStringList const lines = m_title.split(u'\n');
    painter.save();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QFont const& font = i == 0 ? digits : letters;
        QFontMetricsF const metrics(font);
        // The cap pulls the lines closer together than the font's own height would. The baseline
        // is then set one descent above the line's bottom, because drawText with a point places
        // the baseline.
        qreal const lineHeight = std::min(maximumLine, metrics.height());
        qreal const baseline = top + lineHeight - metrics.descent();
        painter.setFont(font);
        painter.setPen(i == 0 || m_title.size() <= 2 ? QColor(Qt::white) : letterColour);
        qreal const width = metrics.horizontalAdvance(lines[i]);
        painter.drawText(QPointF(frame.x() + (frame.width() - width) / 2, baseline), lines[i]);
        top += lineHeight;
    }
    painter.restore();
}

PrlMediaKeypadMatrix::PrlMediaKeypadMatrix(QWidget* parent) : QWidget(parent)
{
    // Gives a matrix made in code its sizes and titles at once. A later call resets the sizes but
    // leaves the spacing as it is.
    awakeFromNib();
}

PrlMediaKeypadMatrix::~PrlMediaKeypadMatrix()
{
    // Drops the pending unhighlight requests before the matrix goes.
    appframe::cancelPreviousPerformRequests(this);
}

void PrlMediaKeypadMatrix::setDefaults()
{
    m_numberSize = defaultNumberSize;
    m_letterSize = defaultLetterSize;
    m_cornerRadius = defaultCornerRadius;
    update();
}

void PrlMediaKeypadMatrix::awakeFromNib()
{
    setDefaults();
    for (int i = 0; i < rows * columns; ++i)
        m_cells[std::size_t(i)].setTitle(QString::fromLatin1(titles[i]));
}

// The null answer outside the grid is also performClick's range check. Row 2, column 1 is index 7,
// the key "8".
PrlMediaKeypadCell* PrlMediaKeypadMatrix::cellAtRow(int row, int column)
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return nullptr;
    return &m_cells[std::size_t(row * columns + column)];
}

QRectF PrlMediaKeypadMatrix::cellFrameAtRow(int row, int column) const
{
    // The keys share what the spacing leaves of the matrix.
    qreal const width = (this->width() - (columns - 1) * m_spacing.width()) / columns;
    // For a height of 102 and gaps of 1 this is (102 − 3) / 4 = 24.75, so row 1 starts at 25.75.
    // Frames may thus be fractional.
    qreal const height = (this->height() - (rows - 1) * m_spacing.height()) / rows;
    return {column * (width + m_spacing.width()), row * (height + m_spacing.height()), width, height};
}

// A point in a gap belongs to no key. With no spacing, neighbours share an edge and the lower
// index wins, as the first hit is returned.
int PrlMediaKeypadMatrix::indexAt(QPointF point) const
{
    for (int i = 0; i < rows * columns; ++i) {
        if (cellFrameAtRow(i / columns, i % columns).contains(point))
            return i;
    }
    return -1;
}

void PrlMediaKeypadMatrix::setHighlighted(int index, bool on)
{
    m_cells[std::size_t(index)].m_highlighted = on;
    // The fractional frame is rounded outwards, so the repaint includes the pixels that the key
    // covers only in part.
    update(cellFrameAtRow(index / columns, index % columns).toAlignedRect());
}

void PrlMediaKeypadMatrix::select(int index)
{
    // Points into the fixed array, so it stays valid as long as the matrix does. The index must be
    // 0 to 11; callers check it first.
    m_selected = &m_cells[std::size_t(index)];
    sendAction(this);
}

void PrlMediaKeypadMatrix::performClick(int row, int column)
{
    if (!cellAtRow(row, column))
        return;
    int const index = row * columns + column;
    setHighlighted(index, true);
    // Each key has its own request name. A second click on the same key cancels the first timer,
    // so the highlight lasts its full time from the latest click, and other keys' timers are
    // untouched.
    QString const unhighlight = QStringLiteral("unhighlight%1").arg(index);
    appframe::cancelPreviousPerformRequests(this, unhighlight);
    appframe::performAfterDelay(this, unhighlight, clickHighlight, [self = QPointer(this), index] {
        if (self)
            self->setHighlighted(index, false);
    });
    // Comes last because the action runs the receiver's code; nothing here touches the matrix
    // afterwards.
    select(index);
}

void PrlMediaKeypadMatrix::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipPath(appframe::roundedRectPath(rect(), m_cornerRadius));
    for (int i = 0; i < rows * columns; ++i)
        m_cells[std::size_t(i)].drawWithFrame(painter, cellFrameAtRow(i / columns, i % columns), *this);
}

void PrlMediaKeypadMatrix::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press in a gap stores −1, which makes the following moves and release do nothing.
    m_pressed = indexAt(event->position());
    if (m_pressed >= 0)
        setHighlighted(m_pressed, true);
}

void PrlMediaKeypadMatrix::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging off the key removes its highlight and dragging back restores it; the pressed index
    // itself does not change.
    if (m_pressed >= 0)
        setHighlighted(m_pressed, indexAt(event->position()) == m_pressed);
}

void PrlMediaKeypadMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressed < 0)
        return;
    // Ends the press before the action is sent, so code run by the action finds no key held.
    // Letting go away from the pressed key selects nothing.
    int const pressed = std::exchange(m_pressed, -1);
    setHighlighted(pressed, false);
    if (indexAt(event->position()) == pressed)
        select(pressed);
}
