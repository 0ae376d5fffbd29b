#pragma once
// Menus whose items name their actions by selector text and are validated along the responder
// chain before a menu opens and after each key press that may trigger a key equivalent.
//
// An item with a target sends to it; one without sends to the first responder of the chain
// that has the action. An item whose action no responder has is disabled; one whose responder
// validates menu items (MenuValidation) is enabled as that answers.

#include <QAction>
#include <QActionEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appframe/AttributedString.h"
#include "platform/appframe/TargetAction.h"

namespace appframe {

class MenuItem;
class Menu;

// A responder that decides whether menu items it would perform are enabled; it may also set
// their title and state.
class MenuValidation {
public:
    virtual ~MenuValidation() = default;
    virtual bool validateMenuItem(MenuItem& item) = 0;
};

// A menu's delegate, told before the menu opens so that it may refill it.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuNeedsUpdate(Menu& menu) = 0;
};

// The title that a menu's or an item's text shows: the mnemonic's mark left out and a doubled
// ampersand read as one.
QString plainTitle(QString const& text);
// Gives each of the menus or items that has none a mnemonic that no other of them has: the first
// free letter or digit that starts a word of its title, else the first free one in it.
void assignMnemonics(QList<QAction*> const& actions);

class MenuItem : public QAction, public TargetAction {
    Q_OBJECT
public:
    // The title is plain text: an ampersand stays an ampersand. The menu that shows the item
    // gives it a mnemonic.
    MenuItem(QString const& title, std::string action = {}, QKeySequence keyEquivalent = {}, QObject* parent = nullptr);

    static MenuItem* separatorItem(QObject* parent = nullptr);

    QString title() const;
    // Sets a plain title (its mnemonic goes with the old one) and drops an attributed one.
    void setTitle(QString const& title);
    // A title drawn with its attributes (its text is also the plain title); null when none.
    AttributedString const* attributedTitle() const { return m_attributedTitle ? &*m_attributedTitle : nullptr; }
    void setAttributedTitle(AttributedString const& title);
    ControlState state() const { return m_state; }
    void setState(ControlState state);
    QKeySequence keyEquivalent() const { return shortcut(); }
    void setKeyEquivalent(QKeySequence const& key) { setShortcut(key); }

    Menu* submenu() const;
    void setSubmenu(Menu* menu);

    // Enables or disables the item by its responder; answers the outcome.
    bool validate();
    // The responder chain read once for many items: its responders with their validation, and
    // a generation that changes only when a responder or its action table does, so that an item
    // may keep the link that answered it before.
    struct Chain {
        struct Link {
            Responder* responder;
            MenuValidation* validation;
        };
        std::vector<Link> links;
        quint64 generation = 0;
    };
    static Chain currentChain();
    // The same along a chain read before (what a menu does for all its items at once).
    bool validate(Chain const& chain);

private:
    void send();
    Chain::Link const* linkFor(Chain const& chain);

    // The link of the chain that answered the action, for the chain's generation and the action
    // as it was then.
    std::size_t m_link = 0;
    quint64 m_linkGeneration = 0;
    quint64 m_linkActionChanges = 0;
    ControlState m_state = ControlState::Off;
    std::optional<AttributedString> m_attributedTitle;
};

class Menu : public QMenu {
    Q_OBJECT
public:
    explicit Menu(QString const& title = {}, QWidget* parent = nullptr);
    // The plain title (QMenu::title() holds the mnemonic's mark).
    QString plainTitle() const { return appframe::plainTitle(title()); }

    MenuItem* addItem(QString const& title, std::string action = {}, QKeySequence keyEquivalent = {});
    void addItem(MenuItem* item);
    MenuItem* addSubmenuItem(QString const& title, Menu* submenu);
    void addSeparatorItem();
    // The items leave at once; those the menu owns are freed once control is back in the event
    // loop, so that a menu may be refilled from the action of one of its own items.
    void removeAllItems();
    QList<MenuItem*> items() const;
    // The first item with the tag, searched in submenus too; null when none.
    MenuItem* itemWithTag(int tag) const;

    // Not retained.
    void setDelegate(MenuDelegate* delegate) { m_delegate = delegate; }
    // Asks the delegate, validates every item (submenus open later and validate then) and gives
    // the items mnemonics.
    void update();
    // Whether items are enabled by validation (true) or left as set.
    void setAutoenablesItems(bool on) { m_autoenables = on; }

    // The item whose style option was made last: the one that the menu's style measures or draws
    // next (null when that is not one of ours).
    MenuItem* styledItem() const { return m_styledItem; }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, QAction const* action) const override;

private:
    mutable QPointer<MenuItem> m_styledItem;
    MenuDelegate* m_delegate = nullptr;
    bool m_autoenables = true;
};

// A main menu bar filled by a builder, whose menus are validated before they open and whose key
// equivalents are validated before each key press reaches them. The key equivalents work in every
// window of the program but modal ones, as they do in the window that shows the bar, also while
// that window is closed. In the window that shows it, the bar is opened from the keyboard: F10
// opens its first menu, Alt alone selects its first title (Down opens it, Left and Right move
// on), and Alt with a title's mnemonic opens that menu.
class MainMenu : public QMenuBar {
    Q_OBJECT
public:
    explicit MainMenu(std::function<void(MainMenu&)> const& builder = {}, QWidget* parent = nullptr);
    ~MainMenu() override;
    Menu* addMenuNamed(QString const& title);
    QList<Menu*> menus() const;
    MenuItem* itemWithTag(int tag) const;
    // Validates the items of every menu.
    void update();

protected:
    void actionEvent(QActionEvent* event) override;

private:
    class EventWatch;
    // An event of the program, before it is delivered (QMenuBar's own filter is left to Qt, whose
    // Alt key works through it); true when it was taken.
    bool programEvent(QObject* watched, QEvent* event);
    void lendKeyEquivalents(QWidget* window);
    // Opens the first menu with its first enabled item selected, as F10 does.
    void openFirstMenu();

    bool m_built = false;  // the builder is done: titles added from now on take a mnemonic at once
    // Goes before the bar does: the program's events must not reach a bar half destroyed.
    std::unique_ptr<EventWatch> m_eventWatch;
};

} // namespace appframe
