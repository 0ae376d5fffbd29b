// The status bubble over webcam pictures: its geometry and look, the in-progress pieces, and
// fades with the requests that arrive while one runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "app/Webcam/PrlStatusBubble.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Responder.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace std::chrono_literals;

namespace {

// Stands in as the target of the close action and records who sent it, so that a test can check
// both the number of calls and the sender.
struct Closer : appframe::Responder {
    void closeStatus(appframe::Sender sender) { senders.push_back(sender); }
    // The name has to match the string given to setAction() letter for letter, colon included, for
    // the click to arrive here.
    static inline appframe::ActionTable<Closer> const actions{{"closeStatus:", &Closer::closeStatus}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
    std::vector<QObject*> senders;
};

// A bubble over a picture, on the manual clock; fade steps run as the event loop turns.
struct Bubble {
    // The bubble is already built as a child when this body runs, so showing the picture shows the
    // bubble with it.
    Bubble()
    {
        picture.resize(320, 240);
        picture.show();
    }
    // Turns the loop a few times at the clock's present time.
    void turn() { appframe::test::pumpUntil([] { return false; }, 20ms); }
    // The clock moves first and the loop turns afterwards, so that steps which have come due can
    // run; advancing alone would leave the fade where it was.
    void after(appframe::Duration step)
    {
        clock.advance(step);
        turn();
    }
    // The overlay's picture's opacity at its centre, or -1 without a picture.
    int overlayAlpha() const
    {
        QLabel* overlay = bubble.fadeOverlay();
        if (!overlay || overlay->pixmap().isNull())
            return -1;
        // (100, 11) is the centre of the 200 by 22 bubble, which the overlay covers exactly.
        return overlay->pixmap().toImage().pixelColor(100, 11).alpha();
    }

    // The order of these members matters. The clock comes first, so it is in place before the
    // bubble is built and outlives it. The bubble comes last, so it is destroyed before its
    // parent, which would otherwise delete it as a child.
    appframe::test::ManualClock clock;
    QWidget picture;
    PrlStatusBubble bubble{QRect(20, 200, 200, 22), &picture};
};

} // namespace

TEST(StatusBubble, APillWithTextAndTheInProgressPiecesInPlace)
{
    Bubble b;
    PrlStatusBubble& bubble = b.bubble;
    EXPECT_FALSE(bubble.isHidden());
    EXPECT_FALSE(bubble.inProgress());
    // 11 points are kept free at each end: 200 - 22 = 178.
    EXPECT_EQ(bubble.textRect(), QRectF(11, 4, 178, 16));
    EXPECT_TRUE(bubble.closeButton()->isHidden());
    EXPECT_TRUE(bubble.progressIndicator()->isHidden());

    bubble.setStatus("Connecting to user1…");
    EXPECT_EQ(bubble.status(), "Connecting to user1…");
    QImage drawn = appframe::blankImage(bubble.size());
    // Without the window background flag the blank image keeps its transparency, which the alpha
    // checks below rely on.
    bubble.render(&drawn, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);   // outside the caps
    QColor const fill = drawn.pixelColor(185, 11);  // grey at half strength, past the text
    EXPECT_NEAR(fill.alpha(), 128, 3);
    EXPECT_EQ(fill.red(), fill.blue());
    // Row 1 lies on the outline, which is more opaque than the half-strength fill.
    EXPECT_GT(drawn.pixelColor(100, 1).alpha(), fill.alpha()); // the white outline

    bubble.setInProgress(true);
    // The text makes way on both sides: the spinner ends at 11 + 16 = 27 and the text starts 2
    // points later at 29; it ends at 29 + 146 = 175, one point before the close button.
    EXPECT_EQ(bubble.textRect(), QRectF(29, 4, 146, 16));
    EXPECT_EQ(bubble.closeButton()->geometry(), QRect(176, 5, 12, 12));
    EXPECT_EQ(bubble.progressIndicator()->geometry(), QRect(11, 3, 16, 16));
    EXPECT_FALSE(bubble.closeButton()->isHidden());
    EXPECT_TRUE(bubble.progressIndicator()->isSpinning());
    bubble.resize(300, 22);
    // The button keeps its distance of 24 from the right edge: 200 - 24 = 176 before, 300 - 24 =
    // 276 now.
    EXPECT_EQ(bubble.closeButton()->geometry(), QRect(276, 5, 12, 12)); // stays at the right edge

    Closer closer;
    bubble.setTarget(&closer);
    bubble.setAction("closeStatus:");
    bubble.closeButton()->click();
    // The action names the bubble as its sender, not the button that was clicked, and arrives
    // once.
    EXPECT_EQ(closer.senders, std::vector<QObject*>{&bubble});

    bubble.setInProgress(false);
    EXPECT_TRUE(bubble.closeButton()->isHidden());
    EXPECT_FALSE(bubble.progressIndicator()->isSpinning());

    // A bubble that goes while its spinner spins leaves no timer behind to step it.
    auto* spinning = new PrlStatusBubble(QRect(0, 0, 200, 22), &b.picture);
    spinning->setInProgress(true);
    ASSERT_TRUE(spinning->progressIndicator()->isSpinning());
    delete spinning;
    // A second on the clock would bring a leftover spinner step due, and it would then run on the
    // deleted object.
    b.after(1s);

    QImage const pressed = PrlStatusBubble::imageForCloseButton(true), normal = PrlStatusBubble::imageForCloseButton(false);
    EXPECT_EQ(normal.size(), QSize(12, 12));
    // (6, 1) lies on the circle above the cross, (6, 6) where the strokes of the cross meet.
    EXPECT_LT(pressed.pixelColor(6, 1).value(), normal.pixelColor(6, 1).value()); // darker circle
    EXPECT_EQ(normal.pixelColor(6, 6), QColor(Qt::white));                          // the cross
}

TEST(StatusBubble, AFadeOutStepsTheSnapshotDownAndHidesTheBubble)
{
    Bubble b;
    // Sets the spinner going, so that the test can see the fade stop it at once and not at its
    // end.
    b.bubble.setInProgress(true);
    b.bubble.fadeOut(nullptr);
    EXPECT_TRUE(b.bubble.isFading());
    // The bubble is hidden as soon as the fade starts; what is seen fading is an overlay label
    // with its snapshot, in the same place.
    EXPECT_TRUE(b.bubble.isHidden());
    EXPECT_FALSE(b.bubble.progressIndicator()->isSpinning());
    ASSERT_NE(b.bubble.fadeOverlay(), nullptr);
    EXPECT_EQ(b.bubble.fadeOverlay()->geometry(), b.bubble.geometry());
    // The bubble is translucent itself, so the half-way value is compared with the measured start
    // and not with 255.
    int const full = b.overlayAlpha();
    b.after(250ms);
    // A fade lasts 500 ms, so 250 ms is half of it and half the starting opacity remains.
    EXPECT_NEAR(b.overlayAlpha(), full / 2, 3);
    b.after(250ms);
    EXPECT_FALSE(b.bubble.isFading());
    EXPECT_EQ(b.bubble.fadeOverlay(), nullptr);
    EXPECT_TRUE(b.bubble.isHidden());
    // The overlay is taken out of the picture as well, not just forgotten by the bubble.
    EXPECT_EQ(b.picture.findChildren<QLabel*>().size(), 0);

    b.bubble.fadeOut(nullptr); // hidden already: nothing
    EXPECT_FALSE(b.bubble.isFading());
}

TEST(StatusBubble, RequestsDuringAFadeWaitForItsEnd)
{
    struct Case {
        char const* name;
        bool startHidden;
        // The first call starts a fade; the second is made before the loop turns, while that fade
        // is still running.
        std::function<void(PrlStatusBubble&)> first, during;
        bool fadingAfter; // a queued fade started at the end
        bool hiddenAtLast, inProgressAtLast;
    };
    auto out = [](PrlStatusBubble& bubble) { bubble.fadeOut(nullptr); };
    auto in = [](PrlStatusBubble& bubble) { bubble.fadeIn(nullptr); };
    Case const cases[] = {
        {"out then in: fades in again at once", false, out, in, true, false, false},
        {"in twice during a fade in: the second is dropped", true, in, in, false, false, false},
        {"progress on then off during a fade: nothing changes", false, out,
         [](PrlStatusBubble& bubble) {
             bubble.setInProgress(true);
             bubble.setInProgress(false);
         },
         false, true, false},
        {"progress on during a fade: applied at its end", false, out, [](PrlStatusBubble& bubble) { bubble.setInProgress(true); },
         false, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bubble b;
        // A fade in does nothing for a bubble that is already visible, so that case has to start
        // hidden.
        if (c.startHidden)
            b.bubble.hide();
        c.first(b.bubble);
        c.during(b.bubble);
        // A progress change asked for during a fade is held back, so the getter still gives the
        // old state here.
        EXPECT_FALSE(b.bubble.inProgress());
        // This ends the first fade, and requests that waited are carried out now. The next 500 ms
        // complete a queued fade and change nothing where none was started.
        b.after(500ms);
        EXPECT_EQ(b.bubble.isFading(), c.fadingAfter);
        b.after(500ms);
        EXPECT_FALSE(b.bubble.isFading());
        EXPECT_EQ(b.bubble.isHidden(), c.hiddenAtLast);
        EXPECT_EQ(b.bubble.inProgress(), c.inProgressAtLast);
    }
}

TEST(StatusBubble, InProgressWhileHiddenShowsTheSpinnerWhenTheFadeInEnds)
{
    Bubble b;
    b.bubble.hide();
    // Hidden but not fading, the bubble takes the change at once: the close button is unhidden
    // now, while the spinner waits for the end of the fade in.
    b.bubble.setInProgress(true);
    EXPECT_FALSE(b.bubble.closeButton()->isHidden());
    EXPECT_TRUE(b.bubble.progressIndicator()->isHidden());
    b.bubble.fadeIn(nullptr);
    b.turn();
    EXPECT_EQ(b.overlayAlpha(), -1); // opacity exactly 0: the overlay keeps no picture
    b.after(250ms);
    EXPECT_GT(b.overlayAlpha(), 0);
    // The bubble stays hidden through the whole fade in, with the overlay standing in for it, and
    // is shown when the overlay goes.
    EXPECT_TRUE(b.bubble.isHidden());
    b.after(250ms);
    EXPECT_FALSE(b.bubble.isHidden());
    EXPECT_TRUE(b.bubble.progressIndicator()->isSpinning());
    EXPECT_FALSE(b.bubble.progressIndicator()->isHidden());
}
