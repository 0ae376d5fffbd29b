// Badges on the application's icon: which background a count takes, where badges go, and what the
// icon and the launcher count show after each change.

#include <gtest/gtest.h>

#include <limits>

#include "app/UI/PrlDockIcon.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Drawing.h"

namespace {

QColor const lengthColors[] = {{}, Qt::red, Qt::red, Qt::green, Qt::blue, Qt::magenta};

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// An icon of 128 points and badges whose backgrounds tell their digit counts apart by colour.
class DockIcon : public ::testing::Test {
protected:
    DockIcon()
    {
        icon.setOriginalIcon(solid({128, 128}, Qt::gray));
        icon.setLauncherCountSink([this](qint64 count) { launcherCounts << count; });
        icon.removeAllBadges();
        messages = badge(QPointF(0, 0));
        launcherCounts.clear();
    }
    ~DockIcon() override
    {
        icon.removeAllBadges();
        icon.setLauncherCountSink({});
    }

    std::shared_ptr<PrlDockIconBadge> badge(QPointF location, QColor tint = {})
    {
        auto made = std::make_shared<PrlDockIconBadge>();
        for (int length = 1; length <= 5; ++length)
            made->setImage(solid({30 + 10 * length, 36}, tint.isValid() ? tint : lengthColors[length]), length);
        made->setLocation(location);
        icon.addBadge(made);
        return made;
    }
    // The colour just inside the top-right corner of the badge at the offset, on the icon shown.
    static QColor cornerAt(QPoint offset = {})
    {
        QImage const shown = appframe::Application::shared().applicationIconImage();
        return shown.pixelColor(127 - offset.x() - 1, offset.y() + 1);
    }

    PrlDockIcon& icon = PrlDockIcon::sharedDockIcon();
    std::shared_ptr<PrlDockIconBadge> messages;
    QList<qint64> launcherCounts;
};

} // namespace

TEST_F(DockIcon, CountsTakeTheBackgroundOfTheirDigitCount)
{
    struct Case {
        qint32 count;
        QColor corner;  // gray: no badge
        int width;      // of the badge's background on the icon
    } const cases[] = {
        {0, Qt::gray, 0},        {1, Qt::red, 40},         {99, Qt::red, 50},       {100, Qt::green, 60},
        {99999, Qt::magenta, 80}, {100000, Qt::gray, 0},
    };
    for (Case const& c : cases) {
        messages->setValue(c.count);
        EXPECT_EQ(cornerAt(), c.corner) << c.count;
        EXPECT_EQ(messages->value(), c.count);
        if (c.width) {
            QImage const shown = appframe::Application::shared().applicationIconImage();
            EXPECT_NE(shown.pixelColor(127 - c.width + 1, 1), Qt::gray) << c.count;
            EXPECT_EQ(shown.pixelColor(127 - c.width, 1), Qt::gray) << c.count;
            EXPECT_EQ(shown.pixelColor(127, 36), Qt::gray) << c.count;  // 36 high, from the top
        }
    }
    EXPECT_EQ(launcherCounts, (QList<qint64>{0, 1, 99, 100, 99999, 100000}));

    // The count is written over the background in the text colour.
    messages->setValue(1);
    QImage const picture = messages->badgeImage();
    bool written = false;
    for (int y = 0; y < picture.height() && !written; ++y)
        for (int x = 0; x < picture.width() && !written; ++x)
            written = picture.pixelColor(x, y) == Qt::white;
    EXPECT_TRUE(written);
}

TEST_F(DockIcon, CountsStayWithinTheirLimitsAndDisabledBadgesAreNotDrawn)
{
    struct Case {
        qint32 start;
        std::function<void(PrlDockIconBadge&)> change;
        qint32 expected;
    } const cases[] = {
        {3, [](PrlDockIconBadge& b) { b.decrementBy(5); }, 0},
        {3, [](PrlDockIconBadge& b) { b.incrementBy(-5); }, 0},
        {0, [](PrlDockIconBadge& b) { b.decrement(); }, 0},
        {std::numeric_limits<qint32>::max(), [](PrlDockIconBadge& b) { b.increment(); }, std::numeric_limits<qint32>::max()},
        {5, [](PrlDockIconBadge& b) { b.decrementBy(std::numeric_limits<qint32>::min()); }, std::numeric_limits<qint32>::max()},
        {5, [](PrlDockIconBadge& b) { b.incrementBy(std::numeric_limits<qint32>::min()); }, 0},
        {-4, [](PrlDockIconBadge&) {}, 0},
    };
    for (Case const& c : cases) {
        messages->setValue(c.start);
        c.change(*messages);
        EXPECT_EQ(messages->value(), c.expected) << c.start;
    }

    messages->setValue(7);
    messages->setEnabled(false);
    EXPECT_EQ(cornerAt(), Qt::gray);
    EXPECT_EQ(messages->value(), 7);
    EXPECT_EQ(launcherCounts.last(), 0);
    messages->setEnabled(true);
    EXPECT_EQ(cornerAt(), Qt::red);
}

TEST_F(DockIcon, LaterBadgesLieOverEarlierOnesAndClearingEndsWithThePlainIcon)
{
    auto const mail = badge(QPointF(0, 75), Qt::yellow);
    auto const over = badge(QPointF(0, 0), Qt::cyan);
    messages->setValue(1);
    mail->setValue(2);
    EXPECT_EQ(cornerAt(), Qt::red);
    EXPECT_EQ(cornerAt({0, 75}), Qt::yellow);
    over->setValue(3);
    EXPECT_EQ(cornerAt(), Qt::cyan);

    over->setLocation(QPointF(20, 0));  // seen at the next redraw only
    EXPECT_EQ(cornerAt(), Qt::cyan);
    over->setValue(4);
    EXPECT_EQ(cornerAt(), Qt::red);
    EXPECT_EQ(cornerAt({20, 0}), Qt::cyan);

    launcherCounts.clear();
    icon.clearBadges();
    EXPECT_EQ(launcherCounts.size(), 3);  // one redraw per badge
    EXPECT_EQ(appframe::Application::shared().applicationIconImage(), icon.originalIcon());
}

// The program's own images: the messages badge of a count of three digits on the application icon.
TEST_F(DockIcon, TheProgramsBadgesUseItsImages)
{
    icon.setOriginalIcon({});
    auto const staged = PrlDockIconBadge::withImages("newMessageBadge", {0, 0});
    ASSERT_FALSE(staged->imageForLength(2).isNull());
    EXPECT_EQ(staged->imageForLength(1), staged->imageForLength(2));
    EXPECT_EQ(staged->imageForLength(6), QImage());
    icon.addBadge(staged);
    staged->setValue(100);
    QImage const shown = appframe::Application::shared().applicationIconImage();
    EXPECT_EQ(shown.size(), appframe::imageNamed("NSApplicationIcon").size());
    EXPECT_NE(shown, icon.originalIcon());
    EXPECT_EQ(staged->badgeImage().size(), appframe::imageNamed("newMessageBadge3").size());
}
