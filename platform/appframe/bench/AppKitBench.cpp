// Validating a 50-item menu whose actions sit at the end of a responder chain six deep, beside
// enabling the same 50 actions by direct calls to the object that decides; building a window controller with 40 controls
// from its builder, beside building the same widget tree by hand.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appframe/Application.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

using namespace appframe;

namespace {

constexpr int menuItems = 50;
constexpr int controls = 40;

std::string selector(int index)
{
    return "command" + std::to_string(index) + ":";
}

// The application's delegate at the chain's end: it has every action and enables the items of
// even tags.
class CommandTable : public ActionTableBase {
public:
    CommandTable()
    {
        for (int index = 0; index < menuItems; ++index)
            m_selectors.emplace(selector(index), index);
    }
    bool contains(std::string_view name) const override { return m_selectors.find(name) != m_selectors.end(); }
    bool perform(Responder&, std::string_view name, Sender) const override { return contains(name); }

private:
    // Stored as ActionTable stores its methods.
    std::unordered_map<std::string, int, SelectorHash, std::equal_to<>> m_selectors;
};

struct Commands : ApplicationDelegate, MenuValidation {
    CommandTable table;
    bool validateMenuItem(MenuItem& item) override { return item.tag() % 2 == 0; }

protected:
    ActionTableBase const* actionTable() const override { return &table; }
};

struct Plain : QWidget, Responder {
    using QWidget::QWidget;
};

void BM_MenuValidationAlongTheChain(benchmark::State& state)
{
    ensureWidgetApplication();
    Commands commands;
    Application::shared().setDelegate(&commands);
    // Six links before the delegate: a focus field in three nested views, the window, its
    // controller and the application.
    auto* const window = new Plain;
    QWidget* parent = window;
    for (int depth = 0; depth < 3; ++depth) {
        auto* const view = new Plain(parent);
        (new QVBoxLayout(parent))->addWidget(view);
        parent = view;
    }
    auto* const field = new QLineEdit(parent);
    WindowController controller(window);
    controller.showWindow();
    field->setFocus();
    while (QApplication::focusWidget() != field)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Menu menu;
    std::vector<MenuItem*> direct;  // the same items enabled by calls to the one who knows
    for (int index = 0; index < menuItems; ++index) {
        menu.addItem(QString::number(index), selector(index))->setTag(index);
        direct.push_back(new MenuItem(QString::number(index), selector(index), {}, &menu));
        direct.back()->setTag(index);
    }
    benchpairs::takeTurns(
        state, "validate 50 menu items along a chain six deep", "items/s", menuItems, [&] { menu.update(); },
        [&] {
            for (MenuItem* const item : direct)
                item->setEnabled(commands.validateMenuItem(*item));
        });
    Application::shared().setDelegate(nullptr);
}
BENCHMARK(BM_MenuValidationAlongTheChain);

struct Form : WindowController {
    Form() : WindowController(QStringLiteral("Form")) {}
    std::vector<QWidget*> outlets;
};

// The same tree both ways: a window with a layout of labels, fields and buttons.
QWidget* buildForm(std::vector<QWidget*>& outlets)
{
    auto* const window = new QWidget;
    auto* const layout = new QVBoxLayout(window);
    for (int index = 0; index < controls; ++index) {
        QWidget* control = nullptr;
        switch (index % 3) {
        case 0:
            control = new Label(QStringLiteral("Label %1").arg(index), window);
            break;
        case 1:
            control = new TextField(window);
            break;
        default:
            control = new Button(QStringLiteral("Button %1").arg(index), window);
            break;
        }
        layout->addWidget(control);
        outlets.push_back(control);
    }
    return window;
}

void BM_WindowControllerFromItsBuilder(benchmark::State& state)
{
    ensureWidgetApplication();
    WindowController::registerBuilder<Form>("Form", [](Form& owner) { return buildForm(owner.outlets); });
    benchpairs::takeTurns(
        state, "build a window controller with 40 controls from its builder", "windows/s", 1,
        [] {
            Form form;
            benchmark::DoNotOptimize(form.window());
        },
        [] {
            std::vector<QWidget*> outlets;
            std::unique_ptr<QWidget> const window(buildForm(outlets));
            benchmark::DoNotOptimize(window.get());
        });
}
BENCHMARK(BM_WindowControllerFromItsBuilder);

} // namespace
