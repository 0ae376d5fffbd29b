/*
 * Paints the bubble and runs its fades. A fade draws the look once into an image and puts a label
 * in the place of the hidden widget; the label's opacity then follows the clock through steps
 * queued on the main loop. The last step removes the label, sets the widget's final visibility and
 * applies what was asked for meanwhile. m_isFading decides whether a request acts at once or is
 * stored.
 */
#include "app/Webcam/PrlStatusBubble.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "platform/appframe/Application.h"
#include "platform/appframe/Drawing.h"

namespace {

constexpr qreal kBubbleHeight = 22;
// Twelve steps of 83 ms make 996 ms, so a turn takes about a second.
constexpr appframe::Duration kSpinnerStep = std::chrono::milliseconds(83);

// The close button: its normal picture, the alternate one while pressed.
class CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).drawImage(0, 0, PrlStatusBubble::imageForCloseButton(isDown()));
    }
};

} // namespace

// One fade's state, held by m_fade and by the queued step. The overlay pointer turns null by
// itself if the parent widget deletes the label first.
struct PrlStatusBubble::FadeRecord {
    bool fadeIn = false;
    QImage snapshot;
    QPointer<QLabel> overlay;
    appframe::Duration start{};
};

// --- spinner

PrlStatusSpinner::PrlStatusSpinner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The run loop keeps a timer until it is invalidated.
PrlStatusSpinner::~PrlStatusSpinner()
{
    stopAnimation(nullptr);
}

void PrlStatusSpinner::startAnimation(QObject*)
{
    // A second start keeps the running timer; replacing it would leave the old one firing.
    if (m_timer)
        return;
    m_timer = appframe::Timer::scheduled(kSpinnerStep, true, [this](appframe::Timer&) {
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

void PrlStatusSpinner::stopAnimation(QObject*)
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

void PrlStatusSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    qreal const outer = std::min(width(), height()) / 2.0;
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour = Qt::white;
        // Spoke m_phase is faintest and the one before it brightest: at phase 3, spoke 3 gives 0
        // and alpha 0.25, spoke 2 gives 11 and alpha 1. Adding 12 keeps the remainder from going
        // negative.
        colour.setAlphaF(0.25 + 0.75 * ((spoke - m_phase + 12) % 12) / 11.0);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer * 0.95));
        painter.rotate(30);
    }
}

// --- bubble

PrlStatusBubble::PrlStatusBubble(QRect const& frame, QWidget* parent) : QWidget(parent)
{
    // Comes first, as the placements below use height(). Qt holds the resize event back until the
    // widget is shown, so resizeEvent finds m_closeButton set.
    setGeometry(frame);
    m_progressIndicator = new PrlStatusSpinner(this);
    m_progressIndicator->setGeometry(appframe::flipped(QRectF(11, 3, 16, 16), height()).toRect());
    m_progressIndicator->hide();
    m_closeButton = new CloseButton(this);
    QObject::connect(m_closeButton, &QAbstractButton::clicked, this, [this] { sendAction(m_closeButton); });
    placeCloseButton();
    m_closeButton->hide();
    // Visible from the start, also over a picture already on the screen.
    if (parent)
        show();
}

PrlStatusBubble::~PrlStatusBubble()
{
    // The overlay belongs to the parent widget, not to the bubble, so it would outlive a bubble
    // destroyed in mid-fade.
    if (m_fade)
        delete m_fade->overlay.data();
}

QLabel* PrlStatusBubble::fadeOverlay() const
{
    return m_fade ? m_fade->overlay.data() : nullptr;
}

void PrlStatusBubble::setStatus(QString const& status)
{
    m_status = status;
    update();
}

void PrlStatusBubble::placeCloseButton()
{
    m_closeButton->move(appframe::flipped(QRectF(width() - 24, 5, 12, 12), height()).topLeft().toPoint());
}

void PrlStatusBubble::resizeEvent(QResizeEvent*)
{
    placeCloseButton();
}

void PrlStatusBubble::suspendFlushing(bool suspended)
{
    // Updates stop for the whole window, so that several shows and hides appear as one change.
    // This is a flag and not a count, so pairs must not nest.
    if (QWidget* top = window())
        top->setUpdatesEnabled(!suspended);
}

QImage PrlStatusBubble::imageForCloseButton(bool pressed)
{
    QImage image = appframe::blankImage(QSize(12, 12));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed ? Qt::darkGray : Qt::gray);
    painter.drawEllipse(QRectF(0, 0, 12, 12));
    painter.setPen(QPen(pressed ? Qt::lightGray : Qt::white, 2));
    appframe::useYUpCoordinates(painter, 12);
    painter.drawLine(QPointF(3, 3), QPointF(9, 9));
    painter.drawLine(QPointF(9, 3), QPointF(3, 9));
    return image;
}

QRectF PrlStatusBubble::textRect() const
{
    // At width 200 this is x 11, width 178. In progress it is x 29, width 146: it starts after the
    // spinner, which ends at 27, and ends at 175, just short of the close button at 176.
    QRectF rect = QRectF(0, 1, width(), kBubbleHeight).adjusted(11, 3, -11, -3);
    if (m_inProgress)
        rect.adjust(18, 0, -14, 0); // x + 18, width − 32
    return rect;
}

void PrlStatusBubble::drawBubble(QPainter& painter)
{
    qreal const w = width(), h = height();
    // Built in y-up terms: from (10, 0), the right cap around (w − 12, 10), the left cap around
    // (10, 10); then shifted by (1, 1).
    QPainterPath pill;
    pill.moveTo(10, 0);
    // Qt's angles run the other way in y-up terms: 270° to 90° counter-clockwise is 90° and −180°.
    pill.arcTo(QRectF(w - 22, 0, 20, 20), 90, -180);
    pill.arcTo(QRectF(0, 0, 20, 20), -90, -180);
    pill.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    appframe::useYUpCoordinates(painter, h);
    // Half of the 2 wide outline lies outside the path, and the shift keeps it inside the widget:
    // at width 200 the path spans 1 to 199 and the outline 0 to 200.
    painter.translate(1, 1);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5), 2));
    painter.setBrush(QColor::fromRgbF(0.5, 0.5, 0.5, 0.5));
    painter.drawPath(pill);
    painter.restore();
    drawCellsInRect(painter, textRect());
}

void PrlStatusBubble::drawCellsInRect(QPainter& painter, QRectF yUpRect)
{
    QRectF const rect = appframe::flipped(yUpRect, height());
    painter.save();
    painter.setPen(Qt::white);
    painter.setFont(font());
    QString const shown = painter.fontMetrics().elidedText(m_status, Qt::ElideRight, int(rect.width()));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

void PrlStatusBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBubble(painter);
}

void PrlStatusBubble::sendAction(QObject*)
{
    appframe::Application::shared().sendAction(m_action, m_target, this);
}

void PrlStatusBubble::setInProgress(bool inProgress)
{
    if (m_isFading) {
        m_queuedProgress = inProgress;
        m_queueInProgress = true;
        return;
    }
    // Cleared here since processProgressQueue comes through this method; left set, the old request
    // would be applied again after the next fade.
    m_queueInProgress = false;
    if (m_inProgress == inProgress)
        return;
    m_inProgress = inProgress;
    suspendFlushing(true);
    if (inProgress) {
        placeCloseButton();
        m_closeButton->show();
        // A hidden bubble leaves the spinner still; fadeStep starts it when a fade-in ends.
        if (!isHidden()) {
            m_progressIndicator->show();
            m_progressIndicator->startAnimation(this);
        }
    } else {
        if (!isHidden()) {
            m_progressIndicator->stopAnimation(this);
            m_progressIndicator->hide();
        }
        m_closeButton->hide();
    }
    suspendFlushing(false);
    repaint();
}

void PrlStatusBubble::fadeIn(QObject*)
{
    doFade(true);
}

void PrlStatusBubble::fadeOut(QObject*)
{
    doFade(false);
}

void PrlStatusBubble::doFade(bool fadeIn)
{
    if (m_isFading) {
        m_queuedFadeIn = fadeIn;
        m_isQueuedFade = true;
        return;
    }
    if (fadeIn == isHidden())
        fadeProcess(fadeIn);
}

void PrlStatusBubble::fadeProcess(bool fadeIn)
{
    m_isFading = true;
    auto record = std::make_shared<FadeRecord>();
    record->fadeIn = fadeIn;
    record->snapshot = appframe::blankImage(size());
    {
        QPainter painter(&record->snapshot);
        drawBubble(painter);
        // drawBubble leaves out the child widgets, so the close button is added by hand; the
        // spinner is not in the picture.
        if (m_inProgress)
            painter.drawImage(m_closeButton->pos(), imageForCloseButton(false));
    }
    auto* overlay = new QLabel(parentWidget());
    overlay->setGeometry(geometry());
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    record->overlay = overlay;
    suspendFlushing(true);
    // Fading out swaps the bubble for its full picture in one update; fading in starts with an
    // empty label while the bubble stays hidden until the last step.
    if (!fadeIn) {
        if (m_inProgress) {
            m_progressIndicator->stopAnimation(this);
            m_progressIndicator->hide();
        }
        overlay->setPixmap(QPixmap::fromImage(record->snapshot));
        hide();
    }
    overlay->show();
    overlay->raise();
    suspendFlushing(false);
    record->start = appframe::clockNow();
    m_fade = record;
    scheduleFadeStep(std::move(record));
}

// The next step at the main loop's next turn, also inside menus and modal sessions.
void PrlStatusBubble::scheduleFadeStep(std::shared_ptr<FadeRecord> record)
{
    // Qt drops the queued call if the bubble is destroyed first, so the captured this is not used
    // after that.
    QMetaObject::invokeMethod(this, [this, record = std::move(record)] { fadeStep(record); }, Qt::QueuedConnection);
}

void PrlStatusBubble::fadeStep(std::shared_ptr<FadeRecord> const& record)
{
    // Twice the seconds passed, so 1 is reached after half a second: 0.1 s into a fade-out gives
    // 0.2 and opacity 0.8. Slow steps mean fewer pictures, not a longer fade.
    float const progress = 2 * std::chrono::duration<float>(appframe::clockNow() - record->start).count();
    if (progress < 1.0f) {
        float const opacity = record->fadeIn ? progress : 1.0f - progress;
        if (opacity != 0.0f && record->overlay) {
            QImage step = appframe::blankImage(record->snapshot.size());
            QPainter painter(&step);
            painter.setOpacity(opacity);
            painter.drawImage(0, 0, record->snapshot);
            painter.end();
            record->overlay->setPixmap(QPixmap::fromImage(step));
            record->overlay->repaint();
        }
        // Goes on even without an overlay, so that the fade still ends and the stored requests are
        // applied.
        scheduleFadeStep(record);
        return;
    }
    suspendFlushing(true);
    delete record->overlay.data();
    setVisible(record->fadeIn);
    if (record->fadeIn && m_inProgress) {
        m_progressIndicator->show();
        m_progressIndicator->startAnimation(this);
    }
    suspendFlushing(false);
    m_fade.reset();
    // Must be cleared before the queues are served, or setInProgress would store the request
    // again. The progress change goes before the queued fade, whose snapshot then shows the new
    // look.
    m_isFading = false;
    processProgressQueue();
    if (m_isQueuedFade) {
        m_isQueuedFade = false;
        // A queued fade to the state just reached is dropped.
        if (m_queuedFadeIn != record->fadeIn)
            fadeProcess(m_queuedFadeIn);
    }
}

void PrlStatusBubble::processProgressQueue()
{
    if (m_queueInProgress)
        setInProgress(m_queuedProgress);
}
