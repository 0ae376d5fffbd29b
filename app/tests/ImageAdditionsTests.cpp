// The image operations, read off the pixels of plain-colour images (positions y-up).

#include <gtest/gtest.h>

#include "app/UI/PrlImageAdditions.h"
#include "app/tests/ControlsArtwork.h"

using namespace artwork;

namespace {

// The opaque part of the image as a Qt rectangle (y down), empty when there is none.
QRect paintedRect(QImage const& image)
{
    QRect painted;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 127)
                painted |= QRect(x, y, 1, 1);
        }
    }
    return painted;
}

// Four quadrant colours, so that a crop shows which part of the source it took.
QImage quadrants(QSize size)
{
    QImage image = solid(size, red);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 255 / size.width(), y * 255 / size.height(), 0));
    }
    return image;
}

} // namespace

TEST(ImageAdditions, SquareCropsAndAvatars)
{
    QImage const square = solid({20, 20}, red);
    EXPECT_EQ(squareImage(square).cacheKey(), square.cacheKey());  // the same image, not a copy

    QImage const wide = quadrants({40, 30});
    QImage const cropped = squareImage(wide);
    ASSERT_EQ(cropped.size(), QSize(30, 30));
    EXPECT_EQ(cropped.pixelColor(0, 0), wide.pixelColor(5, 0));
    EXPECT_EQ(cropped.pixelColor(29, 29), wide.pixelColor(34, 29));
    QImage const tall = quadrants({30, 41});  // (41 − 30) / 2 = 5.5: floored to 5 from the bottom
    EXPECT_EQ(squareImage(tall).pixelColor(0, 29), tall.pixelColor(0, 41 - 1 - 5));

    QImage const photo = quadrants({120, 200});
    QImage const avatar = squareAvatar(photo);
    ASSERT_EQ(avatar.size(), QSize(96, 96));
    EXPECT_EQ(avatar.pixelColor(0, 0), photo.pixelColor(12, 0));  // centred, from the top
    EXPECT_EQ(avatar.pixelColor(95, 95), photo.pixelColor(107, 95));
    EXPECT_TRUE(squareImage(QImage()).isNull());
    EXPECT_TRUE(squareAvatar(QImage()).isNull());
}

TEST(ImageAdditions, ThumbnailsFitAndCentreWithoutEnlarging)
{
    struct Case {
        QSize image;
        int side;
        QRect picture;  // Qt's rectangle in the thumbnail
    };
    // A 200 × 100 picture fits 64 × 32 at y-up (0, 16); a 20 × 10 one stays at (22, 27), whose
    // top row is 64 − 27 − 10 = 27; a one-pixel image stays one pixel at the centre.
    for (Case const& c : {Case{{200, 100}, 64, {0, 16, 64, 32}}, Case{{20, 10}, 64, {22, 27, 20, 10}},
                          Case{{100, 300}, 30, {10, 0, 10, 30}}, Case{{1, 1}, 5, {2, 2, 1, 1}}}) {
        QImage const thumb = thumbnail(solid(c.image, red), c.side);
        ASSERT_EQ(thumb.size(), QSize(c.side, c.side));
        EXPECT_EQ(paintedRect(thumb), c.picture) << c.image.width() << "x" << c.image.height();
    }
    QImage const framed = thumbnail(solid({20, 10}, red), 64, blue);
    EXPECT_EQ(framed.pixelColor(0, 0), blue);
    EXPECT_EQ(framed.pixelColor(30, 30), red);
    EXPECT_TRUE(thumbnail(QImage(), 64).isNull());
    EXPECT_TRUE(thumbnail(solid({5, 5}, red), 0).isNull());
}

TEST(ImageAdditions, BadgesLandInTheirCorners)
{
    struct Case {
        int corner;
        QPointF origin;  // y-up, in a 40 × 30 image, badge 10 × 6
    };
    for (Case const& c : {Case{0, {40 - 9, 24}}, Case{1, {30, 0}}, Case{2, {0, 0}}, Case{3, {0, 24}}, Case{7, {0, 0}},
                          Case{-1, {0, 0}}})
        EXPECT_EQ(badgeOrigin(c.corner, {40, 30}, {10, 6}), c.origin) << c.corner;

    // On pixels: the top-right badge reaches 1 point past the right edge (cut there), the
    // top-left one sits at the top edge.
    QImage const base = solid({40, 30}, blue);
    QImage const badge = solid({10, 6}, yellow);
    QImage const topRight = imageBadgedWithImage(base, badge, 0);
    EXPECT_EQ(topRight.pixelColor(31, 0), yellow);
    EXPECT_EQ(topRight.pixelColor(30, 0), blue);
    EXPECT_EQ(topRight.pixelColor(39, 5), yellow);
    EXPECT_EQ(topRight.pixelColor(39, 6), blue);
    QImage const bottomLeft = imageBadgedWithImage(base, badge, 2);
    EXPECT_EQ(bottomLeft.pixelColor(0, 29), yellow);
    EXPECT_EQ(bottomLeft.pixelColor(0, 23), blue);
    // A badge taller than the image, top left: its origin is below the image, its top is cut.
    QImage const cut = imageBadgedWithImage(solid({8, 4}, blue), solid({4, 10}, yellow), 3);
    EXPECT_EQ(badgeOrigin(3, {8, 4}, {4, 10}).y(), -6);
    EXPECT_EQ(cut.pixelColor(0, 3), yellow);
    EXPECT_EQ(cut.pixelColor(4, 0), blue);
    // The canvas may be larger than the image, which stays at the origin unscaled.
    QImage const larger = imageBadgedWithImage(solid({4, 4}, blue), QImage(), 1, {10, 10});
    EXPECT_EQ(paintedRect(larger), QRect(0, 6, 4, 4));
    keepOnFailure(topRight, "topRight");
}

TEST(ImageAdditions, TextBadgesArePillsOfTheBackgroundColour)
{
    QImage const badge = imageBadgeWithString("12", 9.0, Qt::white, false, {}, Qt::black);
    ASSERT_FALSE(badge.isNull());
    EXPECT_GT(badge.width(), badge.height());  // the text plus 6 points of caps
    QPoint const middle(badge.width() / 2, badge.height() / 2);
    EXPECT_EQ(qAlpha(badge.pixel(0, 0)), 0);  // rounded off at the corners
    EXPECT_GT(qAlpha(badge.pixel(middle)), 200);
    EXPECT_FALSE(imageBadgeWithString({}, 9.0, Qt::white, true, Qt::red, Qt::black).isNull());

    QImage const badged = imageBadgedWithString(solid({40, 40}, blue), "3");
    EXPECT_EQ(badged.size(), QSize(40, 40));
    EXPECT_EQ(badged.pixelColor(39, 0), blue);  // bottom left by default: the top right untouched
    EXPECT_NE(badged.pixelColor(2, 40 - badge.height() / 2), blue);
    EXPECT_TRUE(imageBadgedWithString(QImage(), "3").isNull());
}

TEST(ImageAdditions, CopiesAtAnOpacityTintsOffsetsAndSwatches)
{
    QImage const half = transparent(solid({4, 4}, red));
    EXPECT_NEAR(qAlpha(half.pixel(1, 1)), 128, 2);
    EXPECT_EQ(transparentByAmount(solid({4, 4}, red), 1.0).pixelColor(1, 1), red);

    // The tint keeps the shape: inside, the image darkened by the tint; outside, nothing.
    QImage shape = solid({6, 6}, Qt::transparent);
    shape.setPixelColor(2, 2, QColor(255, 255, 255));
    QImage const tinted = faded(shape, QColor(0, 128, 255));
    EXPECT_EQ(tinted.pixelColor(2, 2), QColor(0, 128, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);

    QImage const status = offsetStatusImage(solid({5, 5}, green));
    ASSERT_EQ(status.size(), QSize(5, 8));
    EXPECT_EQ(paintedRect(status), QRect(0, 6, 5, 2));  // 3 down: the bottom 3 rows are cut

    QImage const swatch = imageUsingColor(yellow);
    ASSERT_EQ(swatch.size(), QSize(24, 12));
    EXPECT_EQ(swatch.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(swatch.pixelColor(23, 11), QColor(Qt::black));
    EXPECT_EQ(swatch.pixelColor(12, 6), yellow);
    EXPECT_TRUE(faded(QImage()).isNull());
    EXPECT_TRUE(offsetStatusImage(QImage()).isNull());
}
