#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/appframe/Application.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

QStringList performed;

// A responder of the chain that performs the one action named after it and, when it validates,
// enables its items as `enable` says.
template <class Base>
class Named : public Base, public MenuValidation {
public:
    template <class... Args>
    explicit Named(std::string action, Args&&... args) : Base(std::forward<Args>(args)...), m_action(std::move(action))
    {
    }
    bool enable = true;
    bool validateMenuItem(MenuItem& item) override
    {
        item.setState(enable ? ControlState::On : ControlState::Off);
        return enable;
    }
    void perform(Sender) { performed << QString::fromStdString(m_action); }

protected:
    ActionTableBase const* actionTable() const override
    {
        m_table = std::make_unique<ActionTable<Named>>(
            std::initializer_list<std::pair<char const*, typename ActionTable<Named>::Method>>{{m_action.c_str(), &Named::perform}});
        return m_table.get();
    }

private:
    std::string m_action;
    mutable std::unique_ptr<ActionTable<Named>> m_table;
};

struct PlainResponder : Responder {};
struct WidgetResponder : QWidget, Responder {
    using QWidget::QWidget;
};
using NamedWidget = Named<WidgetResponder>;
using NamedResponder = Named<PlainResponder>;

struct Controller : WindowController {
    using WindowController::WindowController;
};
using NamedController = Named<Controller>;
struct Delegate : WindowDelegate {};
using NamedDelegate = Named<Delegate>;
using NamedAppDelegate = Named<ApplicationDelegate>;

// A key window: the controller's window holds a group whose field has the focus; the field is
// a Qt line edit with an attached responder. Each link of the chain has one action of its own.
class ResponderChain : public ::testing::Test {
protected:
    ResponderChain()
    {
        auto* const window = new NamedWidget("windowAction:");
        group = new NamedWidget("groupAction:", window);
        field = new QLineEdit(group);
        setResponder(field, &fieldResponder);
        (new QVBoxLayout(group))->addWidget(field);
        (new QVBoxLayout(window))->addWidget(group);
        controller = std::make_unique<NamedController>("controllerAction:", window);
        controller->setDelegate(&delegate);
        Application::shared().setDelegate(&appDelegate);
        controller->showWindow();
        field->setFocus();
        EXPECT_TRUE(test::pumpUntil([&] { return QApplication::focusWidget() == field; }));
        performed.clear();
    }
    ~ResponderChain() override { Application::shared().setDelegate(nullptr); }

    NamedResponder fieldResponder{"fieldAction:"};
    NamedDelegate delegate{"delegateAction:"};
    NamedAppDelegate appDelegate{"appDelegateAction:"};
    std::unique_ptr<NamedController> controller;
    NamedWidget* group = nullptr;
    QLineEdit* field = nullptr;
};

} // namespace

TEST_F(ResponderChain, ValidatesAndSendsAlongTheChain)
{
    NamedResponder explicitTarget("targetAction:");
    struct Case {
        char const* action;
        Responder* target;
        bool enabled;
        char const* performer;  // null when nothing is sent
    };
    Case const cases[] = {
        {"fieldAction:", nullptr, true, "fieldAction:"},
        {"groupAction:", nullptr, true, "groupAction:"},
        {"windowAction:", nullptr, true, "windowAction:"},
        {"controllerAction:", nullptr, true, "controllerAction:"},
        {"delegateAction:", nullptr, true, "delegateAction:"},
        {"terminate:", &explicitTarget, false, nullptr},  // the target lacks it: not the chain's
        {"appDelegateAction:", nullptr, true, "appDelegateAction:"},
        {"undo:", nullptr, false, nullptr},
        {"targetAction:", nullptr, false, nullptr},
        {"targetAction:", &explicitTarget, true, "targetAction:"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.action);
        performed.clear();
        MenuItem item("Item", c.action);
        item.setTarget(c.target);
        EXPECT_EQ(item.validate(), c.enabled);
        EXPECT_EQ(item.isEnabled(), c.enabled);
        item.trigger();
        EXPECT_EQ(performed, c.performer ? QStringList{c.performer} : QStringList{});
    }
}

TEST_F(ResponderChain, AResponderThatValidatesDecidesAndADeletedWidgetLeavesNoLink)
{
    MenuItem groupItem("Group", "groupAction:");
    group->enable = false;
    EXPECT_FALSE(groupItem.validate());
    EXPECT_EQ(groupItem.state(), ControlState::Off);
    group->enable = true;
    EXPECT_TRUE(groupItem.validate());
    EXPECT_TRUE(groupItem.isChecked());

    delete group;  // the field with it; focus moves on while the window stays open
    MenuItem fieldItem("Field", "fieldAction:"), windowItem("Window", "windowAction:");
    EXPECT_FALSE(groupItem.validate());
    EXPECT_FALSE(fieldItem.validate());
    EXPECT_TRUE(windowItem.validate());
    windowItem.trigger();
    EXPECT_EQ(performed, QStringList{"windowAction:"});
}

TEST_F(ResponderChain, AnExplicitTargetThatIsDeletedReadsAsNone)
{
    auto* const target = new NamedWidget("targetAction:");
    MenuItem item("Item", "targetAction:");
    item.setTarget(target);
    EXPECT_TRUE(item.validate());
    delete target;
    EXPECT_EQ(item.target(), nullptr);
    EXPECT_FALSE(item.validate());
}

TEST_F(ResponderChain, MenusValidateBeforeOpeningAndFindItemsByTag)
{
    struct Refill : MenuDelegate {
        int asked = 0;
        void menuNeedsUpdate(Menu&) override { ++asked; }
    } refill;
    MainMenu bar([](MainMenu& bar) {
        Menu* const file = bar.addMenuNamed("File");
        file->addItem("Window", "windowAction:")->setTag(1);
        file->addSeparatorItem();
        auto* const recent = new Menu("Recent");
        recent->addItem("Missing", "undo:")->setTag(2);
        file->addSubmenuItem("Recent & Open", recent)->setTag(3);
    });
    Menu* const file = bar.menus().value(0);
    ASSERT_NE(file, nullptr);
    file->setDelegate(&refill);
    for (MenuItem* item : file->items())
        item->setEnabled(false);

    file->popup({0, 0});
    EXPECT_TRUE(test::pumpUntil([&] { return file->isVisible(); }));
    file->hide();
    EXPECT_EQ(refill.asked, 1);
    EXPECT_TRUE(bar.itemWithTag(1)->isEnabled());
    EXPECT_TRUE(bar.itemWithTag(3)->isEnabled());  // a submenu opens whatever its items say
    EXPECT_EQ(bar.itemWithTag(3)->title(), "Recent & Open");
    EXPECT_FALSE(bar.itemWithTag(2)->validate());
    EXPECT_EQ(bar.itemWithTag(4), nullptr);
}

// A menu reads the chain once for all its items and may keep what answered each item: a move of
// the focus, or a new action, is followed all the same.
TEST_F(ResponderChain, AMenuFollowsTheChainAsTheFocusMoves)
{
    Menu menu;
    MenuItem* const item = menu.addItem("Group", "groupAction:");
    menu.update();
    EXPECT_TRUE(item->isEnabled());
    menu.update();
    EXPECT_TRUE(item->isEnabled());

    auto* const outside = new QLineEdit(group->window());  // beside the group, not in it
    outside->show();
    outside->setFocus();
    ASSERT_TRUE(test::pumpUntil([&] { return QApplication::focusWidget() == outside; }));
    menu.update();
    EXPECT_FALSE(item->isEnabled());

    item->setAction("windowAction:");
    menu.update();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(performed, QStringList{"windowAction:"});
}

namespace {

// Counts the times its command ran.
struct Quitter : Responder {
    int quits = 0;
    void quit(Sender) { ++quits; }
    ActionTableBase const* actionTable() const override
    {
        static ActionTable<Quitter> const actions{{"quitAction:", &Quitter::quit}};
        return &actions;
    }
};

} // namespace

// The bar's key equivalents work in every window that is not modal, also once the window that
// shows the bar is closed, and for an item given its key after the window showed.
TEST(MainMenuKeys, WorkInEveryWindowAlsoWithTheBarsWindowClosed)
{
    Quitter quitter;
    MenuItem* later = nullptr;
    QWidget barWindow;
    new MainMenu([&](MainMenu& bar) {  // the window's child
        Menu* const file = bar.addMenuNamed("File");
        file->addItem("Quit", "quitAction:", QKeySequence(Qt::CTRL | Qt::Key_Q))->setTarget(&quitter);
        later = file->addItem("Later", "quitAction:");
        later->setTarget(&quitter);
    }, &barWindow);
    barWindow.show();
    barWindow.close();
    struct Case {
        char const* what;
        Qt::WindowModality modality;
        int quits;
    } const cases[] = {{"a window", Qt::NonModal, 1}, {"a modal window", Qt::ApplicationModal, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        quitter.quits = 0;
        QWidget other;
        auto* const field = new QLineEdit(&other);
        other.setWindowModality(c.modality);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quitter.quits, c.quits);
        later->setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::Key_L));
        QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
        EXPECT_EQ(quitter.quits, 2 * c.quits);
        later->setKeyEquivalent({});
    }
}

// Each title and item takes a mnemonic of its own menu that none of its neighbours has (a hidden
// title takes none) and keeps its plain title; F10, Alt then Down and Alt with a mnemonic open
// the bar's menus from the keyboard.
TEST(MainMenuKeys, TheBarOpensFromTheKeyboardByItsMnemonics)
{
    struct Window : QMainWindow {
        Window()
        {
            bar = new MainMenu([this](MainMenu& bar) {
                Menu* const file = bar.addMenuNamed("File");
                for (char const* title : {"New Message", "New Call", "Recent & Open", "Close", "…"})
                    file->addItem(title, "quitAction:")->setTarget(&quitter);
                bar.addMenu(new Menu("Webcam", &bar))->setVisible(false);
                bar.addMenuNamed("Window")->addItem("Friend List", "quitAction:")->setTarget(&quitter);
                bar.addMenuNamed("Friends")->addItem("Show Groups", "quitAction:")->setTarget(&quitter);
            });
            setMenuBar(bar);
            setCentralWidget(field = new QLineEdit);
        }
        Quitter quitter;
        MainMenu* bar;
        QLineEdit* field;
    };
    {
        Window window;
        QStringList titles;
        for (QAction const* title : window.bar->actions())
            titles << title->text();
        EXPECT_EQ(titles, (QStringList{"&File", "Webcam", "&Window", "F&riends"}));
        Menu* const file = window.bar->menus().value(0);
        file->update();
        QStringList items;
        for (MenuItem const* item : file->items())
            items << item->text() + " = " + item->title();
        EXPECT_EQ(items, (QStringList{"&New Message = New Message", "New &Call = New Call", "&Recent && Open = Recent & Open",
                                      "C&lose = Close", "… = …"}));
    }

    struct Case {
        char const* what;
        std::function<void(QWidget* field)> keys;
        char const* menu;
    } const cases[] = {
        {"F10", [](QWidget* field) { QTest::keyClick(field, Qt::Key_F10); }, "File"},
        {"Alt, then Down", [](QWidget* field) {
             QTest::keyPress(field, Qt::Key_Alt, Qt::AltModifier);
             QTest::keyRelease(field, Qt::Key_Alt);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
         }, "File"},
        {"Alt+R", [](QWidget* field) { QTest::keyClick(field, Qt::Key_R, Qt::AltModifier); }, "Friends"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Window window;
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.field->setFocus();
        c.keys(window.field);
        Menu* opened = nullptr;
        for (Menu* const menu : window.bar->menus())
            if (menu->plainTitle() == c.menu)
                opened = menu;
        EXPECT_TRUE(test::pumpUntil([&] { return QApplication::activePopupWidget() == opened; }));
        EXPECT_EQ(opened->activeAction(), opened->actions().value(0)) << "the first item is not selected";
        if (QWidget* const popup = QApplication::activePopupWidget())
            popup->close();
    }
}
