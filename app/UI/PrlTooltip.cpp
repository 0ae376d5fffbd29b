/*
 * Fills, places, shows and fades the one shared tool-tip window. The static calls that take text
 * measure it, work out a frame beside the pointer and end in the attributed overload, which resets
 * the shared window and records where the pointer is. From there one-shot timers lead to
 * shouldClose, which either arms the next check or starts the fade that hides the window. The
 * timer and the animation are replaced through their setters, which stop the old one.
 */
#include "app/UI/PrlTooltip.h"

#include <QCursor>
#include <QtMath>
#include <QFontDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>

#include "platform/appframe/Drawing.h"

namespace {

// Keeps the label 12 points from the left, 10 from the top and bottom, and 2 beyond the right.
class TooltipContent : public PrlTooltipView {
public:
    using PrlTooltipView::PrlTooltipView;
    QLabel* label = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Null while the constructor gives the content its first geometry; the label is handed
        // over only after that.
        if (label)
            label->setGeometry(12, 10, event->size().width() - 10, event->size().height() - 20);
    }
};

} // namespace

void PrlTooltipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF const b = rect();
    QPainterPath path;
    if (b.height() > 40) {
        // With a height of 100, m is 50 and the pointer runs (10, 42), (0, 50), (10, 58). The
        // panel starts at x 8, so the two overlap by 2 points and no gap shows between them.
        qreal const m = b.y() + b.height() / 2;
        path.moveTo(b.x() + 10, m - 8);
        path.lineTo(b.x(), m);
        path.lineTo(b.x() + 10, m + 8);
        path.closeSubpath();
    }
    path.addPath(appframe::roundedRectPath(QRectF(b.x() + 8, b.y(), b.width() - 8, b.height()), 10));
    // The odd-even default would leave the overlap of pointer and panel unpainted. Filling both as
    // one path also keeps the translucent black (alpha 204) from doubling there.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, QColor(0, 0, 0, qRound(0.8 * 255)));
}

PrlTooltip::PrlTooltip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* content = new TooltipContent(this);
    content->setGeometry(0, 0, 100, 100);
    m_textField = new QLabel(content);
    m_textField->setTextInteractionFlags(Qt::NoTextInteraction);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_textField->setGeometry(12, 10, 90, 80);
    content->label = m_textField;
    setGeometry(0, 0, 100, 100);
}

void PrlTooltip::resizeEvent(QResizeEvent* event)
{
    if (auto* content = findChild<PrlTooltipView*>())
        content->setGeometry(QRect(QPoint(), event->size()));
}

PrlTooltip& PrlTooltip::sharedTooltip()
{
    static auto* const shared = new PrlTooltip;  // kept for the life of the process
    return *shared;
}

QFont PrlTooltip::tooltipFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    return font;
}

PrlTooltip& PrlTooltip::tooltipWithString(QString const& text)
{
    QSize const size = suggestedSizeForTooltip(text);
    QPoint const p = QCursor::pos();
    // For a tip of 78 by 34 with the pointer at (300, 200), the frame starts at (310, 183).
    return tooltipWithString(text, QRect(QPoint(p.x() + 10, p.y() - size.height() / 2), size), true);
}

PrlTooltip& PrlTooltip::tooltipWithAttributedString(appframe::AttributedString const& text)
{
    QSize const size = suggestedSizeForTooltip(text);
    QPoint const p = QCursor::pos();
    return tooltipWithAttributedString(text, QRect(QPoint(p.x() + 10, p.y() - size.height()), size), true);
}

PrlTooltip& PrlTooltip::tooltipWithString(QString const& text, QRect const& frame, bool display)
{
    // Plain text is wrapped here as well, so after this call tooltip() holds an attributed string,
    // not a QString.
    appframe::TextAttributes attributes;
    attributes.font = tooltipFont();
    attributes.color = QColor(Qt::white);
    return tooltipWithAttributedString(appframe::AttributedString(text, attributes), frame, display);
}

PrlTooltip& PrlTooltip::tooltipWithAttributedString(appframe::AttributedString const& text, QRect const& frame,
                                                    bool display)
{
    PrlTooltip& tip = sharedTooltip();
    tip.setTooltip(text);
    // Fade and check belong to the previous tip: left running, they could hide the new one early.
    // Without display no check is armed, and the tip waits for orderFrontWithDuration.
    tip.setAnimation(nullptr);
    tip.setDisplayTimer(nullptr);
    tip.m_originalMouseLocation = QCursor::pos();
    tip.setGeometry(frame);
    tip.update();
    if (display)
        tip.orderFrontWithDuration(defaultDuration);
    return tip;
}

QSize PrlTooltip::suggestedSizeForTooltip(Text const& text)
{
    QSizeF size;
    if (auto const* plain = std::get_if<QString>(&text); plain && !plain->isEmpty())
        size = appframe::AttributedString(*plain).size(tooltipFont());
    else if (auto const* attributed = std::get_if<appframe::AttributedString>(&text); attributed && !attributed->isEmpty())
        size = attributed->size(tooltipFont());
    // Empty text and the monostate both arrive here with no size, and get no margins.
    if (size.isEmpty())
        return QSize(0, 0);
    // Rounded up so that the last glyph is not cut: 57.3 by 13.2 gives 78 by 34, and the label's
    // height is then 34 - 20 = 14.
    return QSize(qCeil(size.width()) + 20, qCeil(size.height()) + 20);
}

void PrlTooltip::setTooltip(Text const& text)
{
    m_tooltipObject = text;
    if (auto const* plain = std::get_if<QString>(&text)) {
        // Set before the text, so that markup in a plain string shows as typed.
        m_textField->setTextFormat(Qt::PlainText);
        m_textField->setText(*plain);
    } else if (auto const* attributed = std::get_if<appframe::AttributedString>(&text)) {
        QTextDocument document;
        attributed->toTextDocument(document);
        m_textField->setTextFormat(Qt::RichText);
        m_textField->setText(document.toHtml());
    }
}

void PrlTooltip::orderFrontWithDuration(appframe::Duration duration)
{
    show();
    raise();
    // A fade cut short leaves the window partly transparent.
    setWindowOpacity(1.0);
    setDisplayTimer(appframe::Timer::scheduled(duration, false, [this](appframe::Timer&) { shouldClose(); }));
}

// Compares the pointer only at each check: a move is noticed at the next one, and a pointer that
// left and came back to the same spot counts as unmoved.
void PrlTooltip::shouldClose()
{
    if (QPointF(QCursor::pos()) == m_originalMouseLocation) {
        setDisplayTimer(appframe::Timer::scheduled(checkInterval, false, [this](appframe::Timer&) { shouldClose(); }));
        return;
    }
    setAnimation(appframe::Animation::start(
        fadeDuration, [this](double progress) { setWindowOpacity(1.0 - progress); },
        [this](bool finished) {
            // A fade that was stopped must not hide the window, which may show a new tip by then.
            if (finished)
                hide();
        },
        appframe::AnimationCurve::Linear));
}

void PrlTooltip::setDisplayTimer(std::shared_ptr<appframe::Timer> timer)
{
    // Setting the same timer again would otherwise invalidate the one being kept.
    if (timer == m_displayTimer)
        return;
    if (m_displayTimer)
        m_displayTimer->invalidate();
    m_displayTimer = std::move(timer);
}

void PrlTooltip::setAnimation(std::shared_ptr<appframe::Animation> animation)
{
    if (animation == m_animation)
        return;
    // The member already holds the new animation when the old one is stopped, so anything run by
    // that stop sees the current state.
    auto const old = std::exchange(m_animation, std::move(animation));
    if (old)
        old->stop();
}

QString PrlTooltip::description() const
{
    QString text;
    if (auto const* plain = std::get_if<QString>(&m_tooltipObject))
        text = *plain;
    else if (auto const* attributed = std::get_if<appframe::AttributedString>(&m_tooltipObject))
        text = attributed->string();
    // Address and text are filled in by one call, so a "%2" inside the tip's text stays as it is.
    return QStringLiteral("<%1 %2> : %3")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), text);
}
