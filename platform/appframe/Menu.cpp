#include "platform/appframe/Menu.h"

#include <QApplication>
#include <QtMath>
#include <QActionEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "platform/appframe/Application.h"
#include "platform/appframe/CrossCast.h"

namespace appframe {

namespace {

// QAction reads an ampersand as the mark of a mnemonic; a title is plain text.
QString escapedTitle(QString title)
{
    return title.replace(u'&', QStringLiteral("&&"));
}

// The character that the text's mnemonic marks, in lower case; null when none.
QChar mnemonicOf(QString const& text)
{
    for (qsizetype at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != u'&')
            continue;
        if (text[at + 1] != u'&')
            return text[at + 1].toLower();
        ++at;
    }
    return {};
}

// Where in the title a mnemonic that none of the taken ones is would go; -1 when nowhere.
qsizetype freeMnemonic(QString const& title, QString const& taken)
{
    auto const free = [&](qsizetype at) { return title[at].isLetterOrNumber() && !taken.contains(title[at].toLower()); };
    for (qsizetype at = 0; at < title.size(); ++at)
        if ((at == 0 || !title[at - 1].isLetterOrNumber()) && free(at))
            return at;
    for (qsizetype at = 0; at < title.size(); ++at)
        if (free(at))
            return at;
    return -1;
}

// The style of our menus and menu bars: the application's, except that an item with an attributed
// title is drawn with its title left out and the attributed title drawn in the title's place, and
// that Alt alone selects the menu bar.
class MenuStyle : public QProxyStyle {
public:
    static MenuStyle* shared()
    {
        static QPointer<MenuStyle> style;
        if (!style) {
            style = new MenuStyle;
            style->setParent(qApp);
        }
        return style;
    }

    int styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget, QStyleHintReturn* returned) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QSize sizeFromContents(ContentsType type, QStyleOption const* option, QSize const& size, QWidget const* widget) const override
    {
        QSize measured = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (AttributedString const* const title = attributedTitleOf(type == CT_MenuItem, widget)) {
            QSizeF const attributed = title->size(widget->font());
            QSizeF const plain = AttributedString(title->string()).size(widget->font());
            measured.rwidth() += qCeil(std::max<qreal>(attributed.width() - plain.width(), 0));
            measured.rheight() = std::max(measured.height(), qCeil(attributed.height()) + 2 * titleMargin);
        }
        return measured;
    }

    void drawControl(ControlElement element, QStyleOption const* option, QPainter* painter, QWidget const* widget) const override
    {
        AttributedString const* const title = attributedTitleOf(element == CE_MenuItem, widget);
        if (!title) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem item = *static_cast<QStyleOptionMenuItem const*>(option);
        qsizetype const tab = item.text.indexOf(u'\t');
        item.text = tab < 0 ? QString() : item.text.mid(tab);  // the key equivalent stays
        QProxyStyle::drawControl(element, &item, painter, widget);
        // The title starts after the check and icon column, as the styles place it.
        int const left = item.rect.left() + std::max(item.maxIconWidth, 20) + 2 * titleMargin;
        QSizeF const size = title->size(item.font);
        QRectF const rect(left, item.rect.top() + (item.rect.height() - size.height()) / 2, item.rect.right() - left, size.height());
        painter->save();
        painter->setPen(item.palette.color(item.state & State_Enabled ? QPalette::Active : QPalette::Disabled,
                                           item.state & State_Selected ? QPalette::HighlightedText : QPalette::Text));
        title->draw(*painter, rect, item.font);
        painter->restore();
    }

private:
    static constexpr int titleMargin = 3;

    static AttributedString const* attributedTitleOf(bool isMenuItem, QWidget const* widget)
    {
        auto const* const menu = isMenuItem ? qobject_cast<Menu const*>(widget) : nullptr;
        return menu && menu->styledItem() ? menu->styledItem()->attributedTitle() : nullptr;
    }
};

} // namespace

QString plainTitle(QString const& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == u'&' && at + 1 < text.size())
            ++at;  // past the mark, or the first of a doubled ampersand
        plain += text[at];
    }
    return plain;
}

void assignMnemonics(QList<QAction*> const& actions)
{
    QString taken;
    for (QAction const* const action : actions)
        if (QChar const mnemonic = mnemonicOf(action->text()); !mnemonic.isNull())
            taken += mnemonic;
    for (QAction* const action : actions) {
        if (action->isSeparator() || !action->isVisible() || !mnemonicOf(action->text()).isNull())
            continue;
        QString const title = plainTitle(action->text());
        qsizetype const at = freeMnemonic(title, taken);
        if (at < 0)
            continue;
        taken += title[at].toLower();
        action->setText(escapedTitle(title.left(at)) + u'&' + escapedTitle(title.mid(at)));
    }
}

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
    return plainTitle(text());
}

void MenuItem::setTitle(QString const& title)
{
    m_attributedTitle.reset();
    setText(escapedTitle(title));
}

void MenuItem::setAttributedTitle(AttributedString const& title)
{
    m_attributedTitle = title;
    // The menus measure and draw their items again when the text changes, also to the same text.
    setText({});
    setText(escapedTitle(title.string()));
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

MenuItem::Chain MenuItem::currentChain()
{
    // The generation of the chain read last, and what it was read from.
    static quint64 generation = 0;
    static std::vector<std::pair<Responder*, ActionTableBase const*>> lastSignature;
    Chain chain;
    chain.links.reserve(lastSignature.size() + 4);
    bool same = generation != 0;
    walkResponderChain([&](Responder& responder) {
        std::size_t const index = chain.links.size();
        chain.links.push_back({&responder, crossCast<MenuValidation>(&responder)});
        same = same && index < lastSignature.size() && lastSignature[index] == std::pair(&responder, responder.actions());
        return false;
    });
    if (!same || chain.links.size() != lastSignature.size()) {
        ++generation;
        lastSignature.clear();
        for (Chain::Link const& link : chain.links)
            lastSignature.emplace_back(link.responder, link.responder->actions());
    }
    chain.generation = generation;
    return chain;
}

MenuItem::Chain::Link const* MenuItem::linkFor(Chain const& chain)
{
    if (m_linkGeneration == chain.generation && chain.generation != 0 && m_linkActionChanges == actionChanges())
        return m_link < chain.links.size() ? &chain.links[m_link] : nullptr;
    auto const found = std::ranges::find_if(chain.links, [&](Chain::Link const& each) { return each.responder->respondsToSelector(action()); });
    m_link = static_cast<std::size_t>(found - chain.links.begin());
    m_linkGeneration = chain.generation;
    m_linkActionChanges = actionChanges();
    return found == chain.links.end() ? nullptr : &*found;
}

bool MenuItem::validate()
{
    return validate(action().empty() || target() ? Chain() : currentChain());
}

bool MenuItem::validate(Chain const& chain)
{
    if (isSeparator())
        return false;
    bool enabled = false;
    if (action().empty()) {
        enabled = submenu() != nullptr;  // an item without an action opens its submenu
    } else {
        Chain::Link link{target(), nullptr};
        if (link.responder) {
            link.validation = dynamic_cast<MenuValidation*>(link.responder);
            if (!link.responder->respondsToSelector(action()))
                link.responder = nullptr;
        } else if (Chain::Link const* const found = linkFor(chain)) {
            link = *found;
        }
        enabled = link.responder && (!link.validation || link.validation->validateMenuItem(*this));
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
    setStyle(MenuStyle::shared());
    connect(this, &QMenu::aboutToShow, this, &Menu::update);
}

void Menu::initStyleOption(QStyleOptionMenuItem* option, QAction const* action) const
{
    QMenu::initStyleOption(option, action);
    m_styledItem = qobject_cast<MenuItem*>(const_cast<QAction*>(action));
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
    assignMnemonics(actions());
    if (!m_autoenables)
        return;
    MenuItem::Chain const chain = MenuItem::currentChain();
    for (QAction* const action : actions()) {
        if (auto* const item = qobject_cast<MenuItem*>(action))
            item->validate(chain);
    }
}

class MainMenu::EventWatch final : public QObject {
public:
    explicit EventWatch(MainMenu& bar) : m_bar(bar) { qApp->installEventFilter(this); }

private:
    bool eventFilter(QObject* watched, QEvent* event) override { return m_bar.programEvent(watched, event); }
    MainMenu& m_bar;
};

MainMenu::MainMenu(std::function<void(MainMenu&)> const& builder, QWidget* parent) : QMenuBar(parent)
{
    setStyle(MenuStyle::shared());
    if (builder)
        builder(*this);
    m_built = true;
    assignMnemonics(actions());  // once the builder has hidden the titles it keeps off the bar
    m_eventWatch = std::make_unique<EventWatch>(*this);
    for (QWidget* const window : QApplication::topLevelWidgets())
        if (window->isVisible())
            lendKeyEquivalents(window);
}

MainMenu::~MainMenu() = default;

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

// An item's key equivalent works in a window that holds the item's menu (Qt reads an item's
// context through the menus above it), so a window that holds the bar's menus answers every key
// of the bar, also one given to an item later and one whose bar is hidden with the window that
// holds it. Not a modal window: a modal session runs without the program's commands.
void MainMenu::lendKeyEquivalents(QWidget* window)
{
    Qt::WindowType const type = window->windowType();
    if (window == this->window() || window->isModal() || (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet))
        return;
    for (QAction* const menu : actions())
        if (!window->actions().contains(menu))
            window->addAction(menu);
}

// A title added or shown later takes a mnemonic that the others leave.
void MainMenu::actionEvent(QActionEvent* event)
{
    QMenuBar::actionEvent(event);
    if (m_built && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged) &&
        mnemonicOf(event->action()->text()).isNull())
        assignMnemonics(actions());
}

void MainMenu::openFirstMenu()
{
    auto const available = [](QAction const* action) { return action->isVisible() && action->isEnabled() && !action->isSeparator(); };
    auto const titles = actions();
    auto const first = std::ranges::find_if(titles, [&](QAction const* title) { return available(title) && title->menu(); });
    if (first == titles.end())
        return;
    setActiveAction(*first);  // opens its menu, whose items are validated as it opens
    QMenu* const menu = (*first)->menu();
    auto const items = menu->actions();
    if (auto const item = std::ranges::find_if(items, available); item != items.end())
        menu->setActiveAction(*item);
}

bool MainMenu::programEvent(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        auto const* const key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
            openFirstMenu();
            return true;
        }
    }
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        lendKeyEquivalents(static_cast<QWidget*>(watched));
    // Before Qt matches a key press to a shortcut, the items are brought up to date, so that a
    // key equivalent of a disabled command does nothing and an enabled one works.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
        update();
    return false;
}

} // namespace appframe
