#include "platform/appframe/Menu.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/appframe/Application.h"

namespace appframe {

namespace {

// QAction reads an ampersand as the mark of a mnemonic; a title is plain text.
QString escapedTitle(QString title)
{
    return title.replace(u'&', QStringLiteral("&&"));
}

} // namespace

MenuItem::MenuItem(QString const& title, std::string action, QKeySequence keyEquivalent, QObject* parent)
    : QAction(escapedTitle(title), parent)
{
    setAction(std::move(action));
    setShortcut(keyEquivalent);
    setShortcutContext(Qt::ApplicationShortcut);
    connect(this, &QAction::triggered, this, &MenuItem::send);
}

MenuItem* MenuItem::separatorItem(QObject* parent)
{
    auto* const item = new MenuItem({}, {}, {}, parent);
    item->setSeparator(true);
    return item;
}

QString MenuItem::title() const
{
    return text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void MenuItem::setTitle(QString const& title)
{
    setText(escapedTitle(title));
}

void MenuItem::setState(ControlState state)
{
    m_state = state;
    setCheckable(state != ControlState::Off || isCheckable());
    setChecked(state == ControlState::On);
}

Menu* MenuItem::submenu() const
{
    return qobject_cast<Menu*>(menu());
}

void MenuItem::setSubmenu(Menu* menu)
{
    setMenu(menu);
}

bool MenuItem::validate()
{
    if (isSeparator())
        return false;
    bool enabled = submenu() != nullptr;
    if (!action().empty()) {
        Responder* const responder = Application::shared().targetForAction(action(), target());
        auto* const validation = dynamic_cast<MenuValidation*>(responder);
        enabled = responder && (!validation || validation->validateMenuItem(*this));
    }
    setEnabled(enabled);
    return enabled;
}

void MenuItem::send()
{
    if (!action().empty() && validate())
        sendAction(this);
}

Menu::Menu(QString const& title, QWidget* parent) : QMenu(escapedTitle(title), parent)
{
    connect(this, &QMenu::aboutToShow, this, &Menu::update);
}

MenuItem* Menu::addItem(QString const& title, std::string action, QKeySequence keyEquivalent)
{
    auto* const item = new MenuItem(title, std::move(action), std::move(keyEquivalent), this);
    addAction(item);
    return item;
}

void Menu::addItem(MenuItem* item)
{
    if (!item->parent())
        item->setParent(this);
    addAction(item);
}

MenuItem* Menu::addSubmenuItem(QString const& title, Menu* submenu)
{
    MenuItem* const item = addItem(title);
    if (!submenu->parent())
        submenu->setParent(this, submenu->windowFlags());
    item->setSubmenu(submenu);
    return item;
}

void Menu::addSeparatorItem()
{
    addItem(MenuItem::separatorItem(this));
}

void Menu::removeAllItems()
{
    for (QAction* const action : actions()) {
        removeAction(action);
        if (action->parent() == this)
            action->deleteLater();
    }
}

QList<MenuItem*> Menu::items() const
{
    QList<MenuItem*> items;
    for (QAction* const action : actions()) {
        if (auto* const item = qobject_cast<MenuItem*>(action))
            items.append(item);
    }
    return items;
}

MenuItem* Menu::itemWithTag(int tag) const
{
    for (MenuItem* const item : items()) {
        if (!item->isSeparator() && item->tag() == tag)
            return item;
        if (Menu* const submenu = item->submenu(); submenu && submenu->itemWithTag(tag))
            return submenu->itemWithTag(tag);
    }
    return nullptr;
}

void Menu::update()
{
    if (m_delegate)
        m_delegate->menuNeedsUpdate(*this);
    if (!m_autoenables)
        return;
    for (MenuItem* const item : items())
        item->validate();
}

MainMenu::MainMenu(std::function<void(MainMenu&)> const& builder, QWidget* parent) : QMenuBar(parent)
{
    if (builder)
        builder(*this);
    qApp->installEventFilter(this);
}

Menu* MainMenu::addMenuNamed(QString const& title)
{
    auto* const menu = new Menu(title, this);
    addMenu(menu);
    return menu;
}

QList<Menu*> MainMenu::menus() const
{
    QList<Menu*> menus;
    for (QAction* const action : actions()) {
        if (auto* const menu = qobject_cast<Menu*>(action->menu()))
            menus.append(menu);
    }
    return menus;
}

MenuItem* MainMenu::itemWithTag(int tag) const
{
    for (Menu* const menu : menus()) {
        if (MenuItem* const item = menu->itemWithTag(tag))
            return item;
    }
    return nullptr;
}

void MainMenu::update()
{
    for (Menu* const menu : menus())
        menu->update();
}

bool MainMenu::eventFilter(QObject*, QEvent* event)
{
    // Before Qt matches a key press to a shortcut, the items are brought up to date, so that a
    // key equivalent of a disabled command does nothing and an enabled one works.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
        update();
    return false;
}

} // namespace appframe
