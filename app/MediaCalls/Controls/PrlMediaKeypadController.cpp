/*
 * Turns clicks and typed characters on a pop-up panel into one-character keys for the delegate.
 * Typed text is mapped to a row and column and clicked on the matrix, so mouse and keyboard both
 * arrive at keypadPressed, the one place that calls keyDialed. The registered builder creates the
 * window, content view and matrix, and awakeFromNib then connects them. One helper object serves
 * as both the window's delegate and its event filter.
 */
#include "app/MediaCalls/Controls/PrlMediaKeypadController.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "platform/appframe/Drawing.h"

namespace {

QString const interfaceName = QStringLiteral("MediaKeypad");
// Where the keys sit in the panel.
QRect const matrixFrame(3, 3, 90, 102);

} // namespace

// The panel's key events and its loss of key status, for the controller.
class PrlMediaKeypadController::WindowEvents final : public QObject, public appframe::WindowDelegate {
public:
    explicit WindowEvents(PrlMediaKeypadController& owner) : m_owner(owner) {}
    void windowDidResignKey(QWidget* window) override { m_owner.windowDidResignKey(window); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The type test must come first, since it is what makes the cast valid. Returning true
        // stops the event here; a key that keyDown declines goes on to the window.
        return event->type() == QEvent::KeyPress && m_owner.keyDown(*static_cast<QKeyEvent*>(event));
    }

private:
    // Stays valid because the owner holds this object in a unique_ptr.
    PrlMediaKeypadController& m_owner;
};

PrlMediaKeypadMenuWindow::PrlMediaKeypadMenuWindow() : PrlMenuWindow(contentSize)
{
    setWindowFlag(Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFixedSize(contentSize);
}

void PrlMediaKeypadContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included. Filling with transparent under SourceOver
    // would change nothing, and the translucent black below could then build up over earlier
    // content.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath const path = appframe::roundedRectPath(rect(), 2.0);
    painter.setClipPath(path);
    QColor const black(0, 0, 0, qRound(0.85 * 255));
    painter.fillPath(path, black);
    // The pen straddles the outline and the clip keeps its inner half. As the colour is
    // translucent and lies over the fill, the rim comes out a little darker than the middle.
    painter.strokePath(path, QPen(black));
}

PrlMediaKeypadController::PrlMediaKeypadController()
    : appframe::WindowController(interfaceName), m_windowEvents(std::make_unique<WindowEvents>(*this))
{
    // The builder is registered only if the name has none yet. It receives its owner as an
    // argument instead of capturing this, so the same builder can serve later controllers.
    if (!hasBuilder(interfaceName)) {
        registerBuilder<PrlMediaKeypadController>(interfaceName, std::function([](PrlMediaKeypadController& owner) -> QWidget* {
            auto* const window = new PrlMediaKeypadMenuWindow;
            auto* const content = new PrlMediaKeypadContentView(window);
            content->setGeometry(QRect(QPoint(), PrlMediaKeypadMenuWindow::contentSize));
            owner.keypadMatrix = new PrlMediaKeypadMatrix(content);
            owner.keypadMatrix->setGeometry(matrixFrame);
            return window;
        }));
    }
}

PrlMediaKeypadController::~PrlMediaKeypadController()
{
    // Runs before the members are destroyed, so the base class is not left pointing at a freed
    // WindowEvents. The qualified name is needed because this class's own setDelegate, for the
    // keypad delegate, hides the base's.
    WindowController::setDelegate(nullptr);
}

void PrlMediaKeypadController::awakeFromNib()
{
    WindowController::setDelegate(m_windowEvents.get());
    window()->installEventFilter(m_windowEvents.get());
    keypadMatrix->setIntercellSpacing({1.0, 1.0});
    keypadMatrix->setAction("keypadPressed:");
    keypadMatrix->setTarget(this);
}

PrlMediaKeypadMenuWindow* PrlMediaKeypadController::menuWindow()
{
    return static_cast<PrlMediaKeypadMenuWindow*>(window());
}

void PrlMediaKeypadController::displayAnchoredAtPoint(QPoint bottomLeft, QWidget* parentWindow)
{
    PrlMediaKeypadMenuWindow* const panel = menuWindow();
    if (!panel)
        return;
    // Qt's y grows downwards, so the top edge lies one height above the anchor: a bottom-left of
    // (200, 500) puts the 108-high panel at (200, 392).
    panel->move(bottomLeft.x(), bottomLeft.y() - panel->height());
    panel->setParentWindow(parentWindow, nullptr);
    WindowController::setDelegate(m_windowEvents.get());
}

void PrlMediaKeypadController::hideWindow()
{
    if (isWindowLoaded())
        menuWindow()->orderOut();
}

bool PrlMediaKeypadController::isWindowVisible()
{
    return isWindowLoaded() && window()->isVisible();
}

// Ignores notices about other windows. The panel is ordered out before the delegate is called, so
// the delegate hears of it after the hiding.
void PrlMediaKeypadController::windowDidResignKey(QWidget* window)
{
    if (!isWindowLoaded() || window != this->window())
        return;
    menuWindow()->orderOut();
    if (m_delegate)
        m_delegate->keypadDismissed(this);
}

void PrlMediaKeypadController::keypadPressed(appframe::Sender sender)
{
    // A sender of another type casts to null and is ignored, as is a matrix with no selection yet.
    // For the key titled "2\nABC" the delegate gets "2".
    auto const* const matrix = qobject_cast<PrlMediaKeypadMatrix*>(sender);
    PrlMediaKeypadCell const* const key = matrix ? matrix->selectedCell() : nullptr;
    if (key && !key->title().isEmpty() && m_delegate)
        m_delegate->keyDialed(key->title().left(1));
}

bool PrlMediaKeypadController::keyDown(QKeyEvent const& event)
{
    QString const c = event.text().toLower();
    if (c.isEmpty() || !window() || !keypadMatrix)
        return false;
    auto click = [this](int row, int column) {
        keypadMatrix->performClick(row, column);
        return true;
    };
    if (c.contains(u'*') || c.contains(u'0') || c.contains(u'#')) {
        // The position in "*0#" is the column in the bottom row, so "#" gives 2 and clicks (3, 2).
        // The size test matters because a longer text such as "*0" would also be found, at 0; it
        // is taken without a click.
        int const column = QStringLiteral("*0#").indexOf(c);
        return c.size() == 1 && column >= 0 ? click(3, column) : true;
    }
    int n = 0;
    if (std::any_of(c.begin(), c.end(), [](QChar x) { return x >= u'1' && x <= u'9'; })) {
        // Text that is not wholly a number converts to 0, and several digits give more than 9, so
        // "1a" and "12" both fail the range test below and click nothing.
        n = c.toInt();
    } else if (std::any_of(c.begin(), c.end(), [](QChar x) { return x.isLower(); })) {
        QChar const first = c.front();
        if (first < u'a' || first > u'z')
            return true;
        n = PrlPhoneNumberHelpers::parseAlphaNumericPhoneNumber(QString(first)).toInt();
    } else {
        return false;
    }
    // Keys count from 1 along the rows: 6 gives row 5 / 3 = 1 and column 5 % 3 = 2. Anything
    // outside 1 to 9 is still reported as handled.
    if (n >= 1 && n <= 9)
        click((n - 1) / 3, (n - 1) % 3);
    return true;
}
