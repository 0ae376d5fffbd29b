/*
 * Draws a link as a button that opens its address when clicked, and a second button that frames a
 * box while hovered. A click on the link goes through urlClick to the process-wide launcher, or to
 * the desktop's browser while none is set.
 */
#include "app/UI/PrlURLButton.h"

#include <QDesktopServices>
#include <QPainter>

namespace {

// Not owned: setShared replaces the pointer without deleting, and null brings back the plain
// browser.
PrlURLLauncher* launcher = nullptr;

// Opens the page signed in through the launcher set; the browser as it is until one is.
void launch(QUrl const& url)
{
    if (launcher)
        launcher->launchOrvaneURLWithLogin(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace

PrlURLLauncher* PrlURLLauncher::shared()
{
    return launcher;
}

void PrlURLLauncher::setShared(PrlURLLauncher* shared)
{
    launcher = shared;
}

PrlURLButton::PrlURLButton(QWidget* parent) : appframe::Button({}, parent)
{
    QFont font;
    font.setPointSize(10);
    m_attributes.font = font;
    m_attributes.underline = true;
    m_attributes.color = QColor(Qt::blue);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);  // a hidden widget shows no cursor of its own
    connect(this, &QPushButton::clicked, this, [this] { urlClick(this); });
}

void PrlURLButton::setTitle(QString const& title)
{
    // The attributed copy is what gets measured and painted; the button's own text is kept equal
    // to it.
    m_title = appframe::AttributedString(title, m_attributes);
    setText(title);
    updateGeometry();
    update();
}

void PrlURLButton::setAttributes(appframe::TextAttributes const& attributes)
{
    m_attributes = attributes;
    // Rebuilds the title, since the attributed string took the old attributes when it was made.
    setTitle(title());
}

void PrlURLButton::setURL(QVariant const& url)
{
    // Strict parsing rejects malformed text instead of repairing it. Text without a scheme, such
    // as "help/index", parses as relative and is dropped too, so a click then does nothing.
    m_url = url.typeId() == QMetaType::QUrl ? url.toUrl() : QUrl(url.toString(), QUrl::StrictMode);
    if (!m_url.isValid() || m_url.isRelative())
        m_url = QUrl();
}

void PrlURLButton::urlClick(appframe::Sender)
{
    if (m_url.isValid())
        launch(m_url);
}

QSize PrlURLButton::sizeHint() const
{
    // Leaves room for the 1-point inset on each side in paintEvent.
    return m_title.size(font()).toSize() + QSize(2, 2);
}

void PrlURLButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::ButtonText));
    m_title.draw(painter, rect().adjusted(1, 1, -1, -1), font());
}

PrlHoverButton::PrlHoverButton(QString const& title, QWidget* parent) : appframe::Button(title, parent)
{
}

void PrlHoverButton::enterEvent(QEnterEvent* event)
{
    appframe::Button::enterEvent(event);
    // The guarded pointer turns null once the box is destroyed.
    if (m_parentBox) {
        m_parentBox->setFrameShape(QFrame::Box);
        m_parentBox->setFrameShadow(QFrame::Sunken);  // a groove
    }
}

void PrlHoverButton::leaveEvent(QEvent* event)
{
    appframe::Button::leaveEvent(event);
    if (m_parentBox)
        m_parentBox->setFrameShape(QFrame::NoFrame);
}
