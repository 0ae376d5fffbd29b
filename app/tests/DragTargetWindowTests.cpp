// The docking hint on the manual clock: its fade steps, pokes that keep it, its end beside its
// parent window, and its outline.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "app/UI/PrlDragTargetWindow.h"
#include "platform/appframe/WindowController.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

struct DragTarget : ::testing::Test {
    test::ManualClock clock;
    QWidget* parent = new QWidget;
    WindowController controller{parent};  // owns the parent window
    QPointer<PrlDragTargetWindow> hint = PrlDragTargetWindow::dragTargetWithRect(QRect(40, 50, 120, 80));
    DragTarget() { hint->attachToParentWindow(parent); }
    ~DragTarget() override { delete hint; }
    bool gone() { return destroyed(hint); }
    static bool destroyed(QPointer<PrlDragTargetWindow> const& window)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }
};

TEST_F(DragTarget, NeverPokedFadesInSevenStepsAndIsGoneAt850ms)
{
    EXPECT_EQ(hint->geometry(), QRect(40, 50, 120, 80));
    EXPECT_EQ(hint->parentWindow(), parent);
    clock.advance(500ms);
    EXPECT_EQ(hint->alpha(), 1.0f);
    float const steps[] = {0.8f, 0.6f, 0.4f, 0.2f};
    for (float const expected : steps) {
        clock.advance(50ms);
        EXPECT_NEAR(hint->alpha(), expected, 1e-6);
    }
    clock.advance(50ms);
    EXPECT_GT(hint->alpha(), 0.0f);  // single precision leaves a sliver after the fifth step
    clock.advance(50ms);
    EXPECT_LT(hint->alpha(), 0.0f);
    EXPECT_FALSE(hint->isHidden());
    clock.advance(49ms);
    ASSERT_FALSE(hint.isNull());
    clock.advance(1ms);
    EXPECT_EQ(hint->parentWindow(), nullptr);
    EXPECT_EQ(hint->parentWidget(), nullptr);
    EXPECT_TRUE(gone());
}

TEST_F(DragTarget, PokesKeepItOpaqueAndOneMidFadeStopsTheSteps)
{
    for (int poke = 0; poke < 20; ++poke) {
        clock.advance(100ms);
        hint->poke();
    }
    EXPECT_EQ(hint->alpha(), 1.0f);
    clock.advance(600ms);
    EXPECT_NEAR(hint->alpha(), 0.6f, 1e-6);
    hint->poke();
    EXPECT_EQ(hint->alpha(), 1.0f);
    EXPECT_DOUBLE_EQ(hint->windowOpacity(), 1.0);
    clock.advance(499ms);
    EXPECT_EQ(hint->alpha(), 1.0f);
    clock.advance(851ms - 500ms);
    EXPECT_TRUE(gone());
}

TEST_F(DragTarget, DismissWithoutAParentOnlyCloses)
{
    QPointer<PrlDragTargetWindow> loose = PrlDragTargetWindow::dragTargetWithRect(QRect(0, 0, 30, 30));
    loose->dismiss();
    loose->poke();  // a poke that comes before it is gone changes nothing
    EXPECT_TRUE(destroyed(loose));
    hint->dismiss();
    EXPECT_TRUE(gone());
    clock.advance(2s);
}

TEST(DragTargetView, OutlineLiesInsideTheBoundsAndLeavesTheMiddleClear)
{
    PrlDragTargetView view;
    view.resize(200, 100);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    // Along the top edge, past the corner: a dash of 20 from x = 17.5, then a gap of 10.
    EXPECT_EQ(qAlpha(image.pixel(30, 0)), 255);  // the 5-point line from the very edge
    EXPECT_EQ(qAlpha(image.pixel(30, 4)), 255);
    EXPECT_EQ(qAlpha(image.pixel(30, 5)), 0);
    EXPECT_EQ(qAlpha(image.pixel(42, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), 0);
    EXPECT_EQ(QColor(image.pixel(30, 2)).rgb(), PrlDragTargetView::outlineColor().rgb());
    int inked = 0, gaps = 0;
    for (int x = 20; x < 180; ++x)
        (qAlpha(image.pixel(x, 2)) == 255 ? inked : gaps)++;
    EXPECT_NEAR(double(inked) / (inked + gaps), 2.0 / 3, 0.1);
}

} // namespace
