/*
 * Drives fades and frame animations on a manual clock, so that a test picks the moment it looks at
 * and never waits in real time. Advancing the clock fires the animation's timers, and the
 * completion from record() notes how it ended.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <optional>

#include "platform/appframe/Animation.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

class AnimationTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    QWidget window;
    // Empty while the animation runs, true once it completed, false when it was stopped.
    std::optional<bool> finished;
    Animation::Completion record()
    {
        return [this](bool done) { finished = done; };
    }
};

// Sampled at the start, the middle and the end; ease in and out is half way at the middle.
TEST_F(AnimationTest, FadesAndFramesFollowTheClock)
{
    QWidget view(&window);
    view.setGeometry(0, 0, 100, 50);
    window.show();
    fadeWindow(&window, 0, 1s, record());
    animateFrame(&view, QRect(100, 40, 200, 150), 1s);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    EXPECT_EQ(view.geometry(), QRect(0, 0, 100, 50));
    clock.advance(500ms);
    // Half way, opacity from 1 to 0 is 0.5, x from 0 to 100 is 50 and width from 100 to 200 is
    // 150; the tolerances do not ask for a step at exactly 500 ms.
    EXPECT_NEAR(window.windowOpacity(), 0.5, 0.06);
    EXPECT_NEAR(view.geometry().x(), 50, 6);
    EXPECT_NEAR(view.geometry().width(), 150, 6);
    EXPECT_FALSE(finished);
    clock.advance(500ms);
    EXPECT_EQ(view.geometry(), QRect(100, 40, 200, 150));
    EXPECT_EQ(finished, true);
    EXPECT_FALSE(window.isVisible());  // a fade-out hides the window at its end
}

TEST_F(AnimationTest, AStoppedAnimationStaysWhereItIsAndSaysSo)
{
    window.setWindowOpacity(0);
    auto const fade = fadeWindow(&window, 1, 1s, record());
    clock.advance(250ms);
    fade->stop();
    double const where = window.windowOpacity();
    clock.advance(1s);
    EXPECT_EQ(finished, false);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), where);
    EXPECT_GT(where, 0);
    EXPECT_LT(where, 0.5);
}

TEST_F(AnimationTest, TheLayerSwitchCompletesAnimationsAtOnce)
{
    setAnimationsCompleteImmediately(true);
    animateFrame(&window, QRect(5, 5, 60, 60), 10s, record());
    // Switched back at once, so that later tests animate again; the ten-second animation has ended
    // without any advance of the clock.
    setAnimationsCompleteImmediately(false);
    EXPECT_EQ(window.geometry(), QRect(5, 5, 60, 60));
    EXPECT_EQ(finished, true);
}

TEST_F(AnimationTest, AWidgetDeletedMidwayIsLeftAlone)
{
    auto* const doomed = new QWidget;
    animateFrame(doomed, QRect(0, 0, 10, 10), 1s, record());
    clock.advance(300ms);
    delete doomed;
    // Timers due after the deletion must not touch the widget; the completion still reports true.
    clock.advance(1s);
    EXPECT_EQ(finished, true);
}
