#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

TextAttributes red()
{
    TextAttributes attributes;
    attributes.color = QColor(255, 0, 0);
    return attributes;
}

// The columns of the image that hold a pixel of the colour.
QList<int> columnsOf(QImage const& image, QColor color)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == color) {
                columns << x;
                break;
            }
        }
    }
    return columns;
}

// The rows of the image that hold a pixel of the colour.
QList<int> rowsOf(QImage const& image, QColor color)
{
    return columnsOf(image.transformed(QTransform(0, 1, 1, 0, 0, 0)), color);
}

} // namespace

TEST(AttributedString, RangesSplitTheRunsTheyCross)
{
    TextAttributes underlined;
    underlined.underline = true;
    struct Case {
        int start, length;
        QString expected;  // per character: r red, u underlined, . none
    } const cases[] = {
        {2, 3, "rruuu..."}, {0, 8, "uuuuuuuu"}, {-3, 4, "urrr...."}, {6, 10, "rrrr..uu"}, {3, 0, "rrrr...."},
    };
    for (Case const& c : cases) {
        AttributedString text("abcd", red());
        text.append(AttributedString("efgh"));
        text.setAttributes(c.start, c.length, underlined);
        QString seen;
        for (int position = 0; position < text.length(); ++position) {
            TextAttributes const at = text.attributesAt(position);
            seen += at == red() ? u'r' : at == underlined ? u'u' : u'.';
        }
        EXPECT_EQ(seen, c.expected) << c.start << "+" << c.length;
    }
    EXPECT_EQ(AttributedString("ab") == AttributedString("ab", red()), false);
}

// Text that looks like markup is drawn as it stands: in the size of its characters, and in the
// colour of its run only where the run is.
TEST(AttributedString, DrawsPlainTextWithItsRunsColours)
{
    QFont font = QApplication::font();
    font.setPixelSize(20);
    AttributedString text("<b>xx</b>");
    EXPECT_GT(text.size(font).width(), AttributedString("xx").size(font).width() * 3);

    AttributedString half("MMMM");
    half.append(AttributedString("MMMM", red()));
    QSizeF const size = half.size(font);
    QImage image(size.toSize() + QSize(1, 1), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    half.draw(painter, QRectF(QPointF(), size), font);
    painter.end();
    QList<int> const reds = columnsOf(image, QColor(255, 0, 0));
    ASSERT_FALSE(reds.isEmpty());
    EXPECT_GT(reds.first(), image.width() / 3);
    EXPECT_FALSE(columnsOf(image, Qt::black).isEmpty());
}

// Unwrapped text breaks at its new lines, each line drawn below the one before, wrapped or not.
TEST(AttributedString, DrawsEachLineBelowTheLast)
{
    QFont font = QApplication::font();
    font.setPixelSize(20);
    AttributedString text("MM\n");
    text.append(AttributedString("MM", red()));
    for (bool const wrap : {false, true}) {
        QSizeF const size = text.size(font, wrap ? 200 : -1);
        EXPECT_GE(size.height(), 1.8 * AttributedString("MM").size(font).height()) << wrap;
        QImage image(size.toSize() + QSize(1, 1), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        text.draw(painter, QRectF(QPointF(), size), font, wrap);
        painter.end();
        QList<int> const reds = rowsOf(image, QColor(255, 0, 0));
        QList<int> const blacks = rowsOf(image, Qt::black);
        ASSERT_FALSE(reds.isEmpty()) << wrap;
        ASSERT_FALSE(blacks.isEmpty()) << wrap;
        EXPECT_GT(reds.first(), blacks.last()) << wrap;
    }
}

// An attachment takes its picture's width on the line and is drawn there, before the text that
// follows it.
TEST(AttributedString, DrawsAttachmentsInTheirPlace)
{
    QFont font = QApplication::font();
    font.setPixelSize(20);
    QImage red(12, 12, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    AttributedString text = AttributedString::withAttachment(red, QSize(30, 12));
    text.append(AttributedString("MM"));
    EXPECT_NEAR(text.size(font).width(), AttributedString("MM").size(font).width() + 30, 2.0);
    QSizeF const size = text.size(font);
    QImage image(size.toSize() + QSize(1, 1), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    text.draw(painter, QRectF(QPointF(), size), font);
    painter.end();
    QList<int> const reds = columnsOf(image, QColor(255, 0, 0));
    ASSERT_FALSE(reds.isEmpty());
    EXPECT_EQ(reds.first(), 0);
    EXPECT_EQ(reds.last(), 29) << "drawn at the attachment's size";
    EXPECT_GE(columnsOf(image, Qt::black).first(), 30) << "the text follows the picture";
}

// An attributed title is drawn with its attributes in the item's place, and the item is made wide
// enough for it; a plain title drops it.
TEST(AttributedString, MenuItemsDrawTheirAttributedTitles)
{
    Menu menu;
    TextAttributes large = red();
    QFont font = menu.font();
    font.setPixelSize(40);
    large.font = font;
    MenuItem* const plain = menu.addItem("Plain");
    MenuItem* const item = menu.addItem("Coloured");
    menu.popup({0, 0});
    ASSERT_TRUE(test::pumpUntil([&] { return menu.isVisible(); }));
    int const plainWidth = menu.sizeHint().width();
    EXPECT_TRUE(columnsOf(menu.grab().toImage(), QColor(255, 0, 0)).isEmpty());

    item->setAttributedTitle(AttributedString("Coloured", large));
    menu.hide();
    menu.popup({0, 0});
    ASSERT_TRUE(test::pumpUntil([&] { return menu.isVisible(); }));
    EXPECT_GT(menu.sizeHint().width(), plainWidth);
    QImage const shot = menu.grab().toImage();
    QRect const itemRect = menu.actionGeometry(item) & shot.rect();
    EXPECT_FALSE(columnsOf(shot.copy(itemRect), QColor(255, 0, 0)).isEmpty());
    EXPECT_TRUE(columnsOf(shot.copy(menu.actionGeometry(plain)), QColor(255, 0, 0)).isEmpty());
    EXPECT_EQ(item->title(), "Coloured");

    item->setTitle("Coloured");
    EXPECT_EQ(item->attributedTitle(), nullptr);
    menu.hide();
}
