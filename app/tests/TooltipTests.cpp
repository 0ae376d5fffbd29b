// The shared tool tip: where it goes, how big it is, the checks that keep it or fade it on the
// manual clock, and the panel's pointer.

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>

#include "app/UI/PrlTooltip.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

struct Tooltips : ::testing::Test {
    Tooltips() { QCursor::setPos(300, 300); }
    ~Tooltips() override
    {
        // Leaves the shared tip hidden and idle for the next test.
        PrlTooltip::tooltipWithString(QString(), QRect(0, 0, 10, 10), false).hide();
    }
    test::ManualClock clock;
    PrlTooltip& tip = PrlTooltip::sharedTooltip();
};

TEST_F(Tooltips, PlacedBesideThePointer)
{
    QSize const size = PrlTooltip::suggestedSizeForTooltip(QStringLiteral("Hello"));
    PrlTooltip::tooltipWithString(QStringLiteral("Hello"));
    EXPECT_EQ(tip.geometry(), QRect(QPoint(310, 300 - size.height() / 2), size));
    AttributedString const attributed(QStringLiteral("Hello"));
    QSize const attributedSize = PrlTooltip::suggestedSizeForTooltip(attributed);
    PrlTooltip::tooltipWithAttributedString(attributed);
    EXPECT_EQ(tip.geometry(), QRect(QPoint(310, 300 - attributedSize.height()), attributedSize));
    EXPECT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(tip.label().geometry(), QRect(12, 10, attributedSize.width() - 10, attributedSize.height() - 20));
}

TEST_F(Tooltips, SizeIsTheTextPlusMarginsAndZeroStaysZero)
{
    QSizeF const text = AttributedString(QStringLiteral("A longer line")).size(PrlTooltip::tooltipFont());
    QSize const size = PrlTooltip::suggestedSizeForTooltip(QStringLiteral("A longer line"));
    EXPECT_EQ(size, QSize(qCeil(text.width()) + 20, qCeil(text.height()) + 20));
    EXPECT_EQ(PrlTooltip::suggestedSizeForTooltip(QString()), QSize(0, 0));
    EXPECT_EQ(PrlTooltip::suggestedSizeForTooltip(std::monostate{}), QSize(0, 0));
    tip.setTooltip(QStringLiteral("kept"));
    tip.setTooltip(std::monostate{});
    EXPECT_EQ(tip.label().text(), QStringLiteral("kept"));
}

TEST_F(Tooltips, ChecksKeepTheTipWhileThePointerRestsAndFadeOnceItMoves)
{
    PrlTooltip::tooltipWithString(QStringLiteral("Tip"));
    clock.advance(1s);
    PrlTooltip::tooltipWithString(QStringLiteral("Tip"));  // restarts the wait from here
    clock.advance(1500ms);
    QCursor::setPos(320, 320);
    clock.advance(400ms);
    QCursor::setPos(300, 300);  // back on the very same point before the check
    clock.advance(200ms);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_FALSE(tip.isFading());
    EXPECT_TRUE(tip.hasPendingCheck());
    EXPECT_DOUBLE_EQ(tip.windowOpacity(), 1.0);
    QCursor::setPos(305, 300);
    clock.advance(1900ms);  // the next check comes 2 s after the last
    EXPECT_TRUE(tip.isFading());
    clock.advance(250ms);
    EXPECT_NEAR(tip.windowOpacity(), 0.5, 0.04);  // linear over 0.5 s, in frames of 1/60 s
    clock.advance(250ms);
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(Tooltips, ANewRequestStopsTheFadeAndOneWithoutDisplayCancelsTheCheck)
{
    PrlTooltip::tooltipWithString(QStringLiteral("Tip"));
    QCursor::setPos(310, 310);
    clock.advance(2s);
    clock.advance(100ms);
    ASSERT_TRUE(tip.isFading());
    PrlTooltip::tooltipWithString(QStringLiteral("Again"));
    EXPECT_FALSE(tip.isFading());
    EXPECT_DOUBLE_EQ(tip.windowOpacity(), 1.0);
    EXPECT_EQ(tip.originalLocation(), QPointF(310, 310));
    PrlTooltip::tooltipWithString(QStringLiteral("Prepared"), QRect(50, 60, 70, 80), false);
    EXPECT_FALSE(tip.hasPendingCheck());
    EXPECT_EQ(tip.geometry(), QRect(50, 60, 70, 80));
    QCursor::setPos(0, 0);
    clock.advance(10s);
    EXPECT_TRUE(tip.isVisible());  // stays up until the next request
    EXPECT_TRUE(tip.description().endsWith(QStringLiteral(" : Prepared")));
}

TEST(TooltipView, PointerOnlyWhenTallerThanForty)
{
    for (auto const& [height, pointer] : {std::pair{40, false}, std::pair{41, true}, std::pair{60, true}}) {
        PrlTooltipView view;
        view.resize(100, height);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        int const middle = height / 2;
        EXPECT_EQ(qAlpha(image.pixel(3, middle)) > 0, pointer) << height;
        EXPECT_EQ(qAlpha(image.pixel(1, 2)), 0) << height;  // the strip is free above the pointer
        EXPECT_NEAR(qAlpha(image.pixel(50, middle)), 204, 1) << height;  // black at 0.8
    }
}

} // namespace
