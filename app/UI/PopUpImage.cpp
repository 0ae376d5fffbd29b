/*
 * Keeps one composed picture, m_image, which painting copies out: the icon and indicator setters
 * and resizeToFit end in updateImage, which rebuilds it from m_icon, m_popIcon and the widget's
 * size. Presses and keys either open the menu through popUpMenu or send the selected item's action
 * through performSelectedItem, depending on m_showsMenuWhenIconClicked and on where the press
 * fell. A choice in the menu comes back through its triggered signal to setSelectedItem, which may
 * in turn replace the icon.
 */
#include "app/UI/PopUpImage.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

// A picture's size on screen: a picture drawn for a HiDPI screen has more pixels than that.
QSize shownSize(QImage const& image) { return image.deviceIndependentSize().toSize(); }

} // namespace

PopUpImage::PopUpImage(QImage const& icon, QImage const& popIcon, QWidget* parent)
    : appframe::Button(QString(), parent), m_fullSizeIcon(icon), m_icon(icon), m_popIcon(popIcon),
      m_lastIconFrameSize(shownSize(icon))
{
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(shownSize(icon).width() + shownSize(popIcon).width(), shownSize(icon).height());
    updateImage();
}

PopUpImage::~PopUpImage()
{
    disconnect(m_menuConnection);
}

int PopUpImage::iconSide(int controlSize)
{
    return controlSize == Small ? 24 : controlSize == Mini ? 16 : 32;
}

int PopUpImage::toolbarItemWidth(int controlSize)
{
    // Regular gives 32 + 12 = 44, Small 36 and Mini 28.
    return iconSide(controlSize) + 12;
}

appframe::MenuItem* PopUpImage::addItem(QString const& title, QImage const& image, appframe::Responder* target,
                                        std::string action, QVariant representedObject)
{
    if (!m_menu)
        setMenu(new appframe::Menu(QString()));
    auto* item = new appframe::MenuItem(title, std::move(action), QKeySequence(), m_menu);
    if (!image.isNull())
        item->setIcon(QIcon(QPixmap::fromImage(image)));
    item->setTarget(target);
    item->setRepresentedObject(std::move(representedObject));
    m_menu->addItem(item);
    // The item has its icon by now, which setSelectedItem may copy to the button. This also
    // selects a new item when the earlier selected one was deleted, since the QPointer is then
    // null.
    if (!m_selectedItem)
        setSelectedItem(item);
    return item;
}

void PopUpImage::addSeparator()
{
    if (!m_menu)
        setMenu(new appframe::Menu(QString()));
    m_menu->addSeparatorItem();
}

void PopUpImage::setMenu(appframe::Menu* menu)
{
    // Done while the old item still exists, so that its check mark is taken off. Passing the
    // present menu again keeps it and selects its first item anew.
    setSelectedItem(nullptr);
    disconnect(m_menuConnection);
    // Later: the menu may be the one whose item is being chosen (its action sets up the next).
    if (m_menu && m_menu != menu)
        m_menu->deleteLater();
    m_menu = menu;
    if (!menu)
        return;
    // The flags are passed along because setParent alone resets them, and the menu would become a
    // plain child widget instead of a pop-up.
    menu->setParent(this, menu->windowFlags());
    m_menuConnection = connect(menu, &QMenu::triggered, this, &PopUpImage::menuDidSendAction);
    if (!menu->items().isEmpty())
        setSelectedItem(menu->items().first());
}

void PopUpImage::menuDidSendAction(QAction* action)
{
    auto* item = qobject_cast<appframe::MenuItem*>(action);
    // Choosing the selected item again changes nothing, so an icon set since then stays.
    if (item && item != m_selectedItem)
        setSelectedItem(item);
}

void PopUpImage::setSelectedItem(appframe::MenuItem* item)
{
    if (m_selectedItem)
        m_selectedItem->setState(appframe::ControlState::Off);
    m_selectedItem = item;
    if (!item)
        return;
    if (m_showsSelectedItem)
        item->setState(appframe::ControlState::On);
    // An item without an image leaves the button's icon as it is. The image is asked for at the
    // size of the last icon frame, or 32 × 32 when that is empty.
    if (m_displaysIconOfSelectedItem && !item->icon().isNull())
        setIcon(item->icon().pixmap(m_lastIconFrameSize.isEmpty() ? QSize(32, 32) : m_lastIconFrameSize, devicePixelRatioF()).toImage());
}

QString PopUpImage::titleOfSelectedItem() const
{
    return m_selectedItem ? m_selectedItem->title() : QString();
}

int PopUpImage::indexOfSelectedItem() const
{
    if (!m_menu || !m_selectedItem)
        return -1;
    return static_cast<int>(m_menu->items().indexOf(m_selectedItem.data()));
}

void PopUpImage::setControlSize(int size)
{
    m_controlSize = size;
    int const side = iconSide(size);
    if (m_toolbarItem) {
        QSize const itemSize(toolbarItemWidth(size), side);
        m_toolbarItem->setMinSize(itemSize);
        m_toolbarItem->setMaxSize(itemSize);
    }
    // Scales from the full-size picture, so going from Mini back to Regular loses no sharpness. A
    // 48 × 48 picture with pixel ratio 2 has 96 × 96 pixels; for side 32 it is scaled to 64 × 64
    // pixels and marked with ratio 2 again.
    if (QSize const full = shownSize(m_fullSizeIcon); full.width() > side || full.height() > side) {
        qreal const ratio = m_fullSizeIcon.devicePixelRatio();
        m_icon = m_fullSizeIcon.scaled(QSize(side, side) * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_icon.setDevicePixelRatio(ratio);
    } else {
        m_icon = m_fullSizeIcon;
    }
    resizeToFit();
}

void PopUpImage::resizeToFit()
{
    // updateImage reads both this size and the widget's, so they are set before it. A 32 × 32 icon
    // with a 7 × 5 indicator makes the button 39 × 32.
    m_lastIconFrameSize = shownSize(m_icon);
    if (!m_icon.isNull())
        resize(m_lastIconFrameSize.width() + shownSize(m_popIcon).width(), m_lastIconFrameSize.height());
    updateImage();
}

void PopUpImage::updateImage()
{
    if (m_icon.isNull())
        return;
    // Composed at the screen's pixels, so that a HiDPI screen shows it sharp and at its size.
    qreal const ratio = devicePixelRatioF();
    QImage composed(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    composed.setDevicePixelRatio(ratio);
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), m_lastIconFrameSize), m_icon);
    if (!m_popIcon.isNull()) {
        int const left = m_lastIconFrameSize.width();
        // Along the bottom edge, at its own size right of the icon: a frame made wider (a toolbar
        // item's, for its label) leaves the rest empty, and a narrower one squeezes it.
        QSize const indicator = shownSize(m_popIcon);
        // With a 32 wide icon and a 7 wide indicator, a width of 44 gives 7, a width of 36 gives
        // 4, and a width of 30 gives 0.
        int const indicatorWidth = std::clamp(width() - left, 0, indicator.width());
        painter.drawImage(QRect(left, height() - indicator.height(), indicatorWidth, indicator.height()), m_popIcon);
    }
    painter.end();
    m_image = composed;
    update();
}

void PopUpImage::setIcon(QImage const& icon)
{
    // The frame stays as it was: updateImage scales the new icon into m_lastIconFrameSize.
    m_icon = icon;
    updateImage();
}

void PopUpImage::setPopIcon(QImage const& popIcon)
{
    m_popIcon = popIcon;
    updateImage();
}

void PopUpImage::setCanGetKeyboardFocus(bool on)
{
    m_canGetKeyboardFocus = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void PopUpImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPoint(), m_image);
    if (hasFocus()) {  // a keyboard user sees where the keys go
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

QWidget* PopUpImage::menuView(QPoint* globalLocation) const
{
    QWidget* const holder = parentWidget();
    if (m_toolbarItem && m_toolbarItem->toolbar() && holder && holder->inherits("UnifiedToolbarItemView")) {
        *globalLocation = holder->mapToGlobal(QPoint(0, holder->height() + 4));
        return holder;
    }
    *globalLocation = mapToGlobal(QPoint(-1, height() + 2));
    return const_cast<PopUpImage*>(this);
}

void PopUpImage::popUpMenu()
{
    if (!m_menu)
        return;
    setDown(true);
    QPoint location;
    QWidget* const view = menuView(&location);
    // The menu runs its own event loop, and an action chosen there may delete this button; the
    // guard keeps setDown from touching a destroyed object.
    QPointer<PopUpImage> const alive = this;
    if (m_presenter) {
        m_presenter(*m_menu, location, view);
    } else {
        m_menu->update();
        m_menu->exec(location);
    }
    if (alive)
        setDown(false);
}

bool PopUpImage::performSelectedItem()
{
    if (!m_displaysIconOfSelectedItem || !m_selectedItem || m_selectedItem->action().empty())
        return false;
    // The highlight stays on after the action is sent; mouseReleaseEvent or keyReleaseEvent takes
    // it off.
    setDown(true);
    m_selectedItem->sendAction(m_selectedItem);
    return true;
}

void PopUpImage::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    // With an icon 32 wide, a press at x = 31.5 is on the icon and one at x = 32 is beside it,
    // where the menu opens.
    bool const onIcon = !m_showsMenuWhenIconClicked && event->position().x() < m_lastIconFrameSize.width();
    if (onIcon) {
        if (!performSelectedItem())
            appframe::Button::mousePressEvent(event);
        return;
    }
    if (m_menu)
        popUpMenu();
    else
        appframe::Button::mousePressEvent(event);
}

void PopUpImage::mouseReleaseEvent(QMouseEvent* event)
{
    setDown(false);
    appframe::Button::mouseReleaseEvent(event);
}

void PopUpImage::keyPressEvent(QKeyEvent* event)
{
    if (!isEnabled())
        return;
    // When the icon opens the menu, Space, Up and Down all do so. Otherwise Space stands for a
    // click on the icon and goes to performSelectedItem, while Up and Down still open the menu.
    bool const space = event->key() == Qt::Key_Space;
    if (m_menu && (m_showsMenuWhenIconClicked || !space)) {
        if (space || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
            popUpMenu();
        else
            appframe::Button::keyPressEvent(event);
        return;
    }
    if (!performSelectedItem())
        appframe::Button::keyPressEvent(event);
}

void PopUpImage::keyReleaseEvent(QKeyEvent* event)
{
    setDown(false);
    appframe::Button::keyReleaseEvent(event);
}

void PopUpImage::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();  // no contextual menu of its own
}
