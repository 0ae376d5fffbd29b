// The program's artwork: every image the code asks the bundle for is there (the names written in
// the sources, and those the code puts together: statuses, buttons, toolbar pieces, smileys),
// drawn at the size it was drawn for and crisp at twice that; and a freedesktop icon name stands
// for the images that have one only where the theme has it.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QSet>
#include <QImageReader>
#include <QRegularExpression>

#include "app/Conversations/Model/PrlSmileys.h"
#include "app/UI/PrlSmoothButtons.h"
#include "app/UI/UnifiedToolbarItemView.h"
#include "app/Users/PrlStatus.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"

namespace {

// The names written as literals where the bundle's images are asked for, in the program's sources.
QSet<QString> literalImageNames()
{
    static QRegularExpression const asked(
        QStringLiteral(R"re((?:\w*[iI]mageNamed\(|withBadge\(|setItemLook\(\*item,\s*)QStringLiteral\("([^"]+)"\))re"));
    static QRegularExpression const resource(QStringLiteral(R"re(pathForResource\(QStringLiteral\("([^"]+)"\),\s*QStringLiteral\("png"\)\))re"));
    static QRegularExpression const either(QStringLiteral(R"re(setItemLook\(\*item, \w+ \? QStringLiteral\("(\w+)"\) : QStringLiteral\("(\w+)"\))re"));
    static QRegularExpression const toolbarEntry(QStringLiteral(R"re(\{"\w+Item", "[^"]*", "(\w+)", "[^"]*", "[^"]*"\})re"));
    QSet<QString> names;
    QDirIterator files(QStringLiteral(PARLANE_SOURCE_ROOT "/app"), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString const path = files.next();
        if (path.contains(u"/tests/") || path.contains(u"/bench/") || path.contains(u"/fuzz/"))
            continue;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QString const text = QString::fromUtf8(file.readAll());
        for (QRegularExpression const* pattern : {&asked, &resource, &toolbarEntry, &either})
            for (QRegularExpressionMatch const& match : pattern->globalMatch(text))
                for (int group = 1; group <= pattern->captureCount(); ++group)
                    names.insert(pattern == &resource ? match.captured(group) + QStringLiteral(".png") : match.captured(group));
    }
    return names;
}

TEST(Artwork, EveryImageTheCodeAsksTheBundleForIsThere)
{
    QSet<QString> const literals = literalImageNames();
    for (char const* known : {"default_buddy_icon", "create_avatar", "footerC", "metal_button", "arrow", "Webcam", "SendFile",
                              "display_images_off", "Webcam_stop", "chatroom", "non_buddy.png", "mobile_modifier"})
        EXPECT_TRUE(literals.contains(QString::fromLatin1(known))) << known << ": the sources are no longer read as they were";
    QSet<QString> names = literals;
    for (int code : {PrlStatus::Available, PrlStatus::BeRightBack, PrlStatus::Busy, PrlStatus::SteppedOut, PrlStatus::Invisible,
                     PrlStatus::Idle, PrlStatus::Offline})
        names.insert(PrlStatus::statusWithCode(code).modifierImage());
    for (bool pressed : {false, true})
        for (PrlControlTint tint : {PrlControlTint::Blue, PrlControlTint::Graphite})
            for (QString const& name : PrlSmoothButton::imageNames(pressed, tint))
                names.insert(name);
    for (QString const& name : PrlSmileys::imageNames())
        names.insert(name);

    QSet<QString> const missingBefore = appframe::missingImages();
    for (QString const& name : names) {
        QImage const image = name.endsWith(u".png") ? QImage(appframe::Bundle::main().pathForResource(name.chopped(4), QStringLiteral("png")))
                                                     : appframe::imageNamed(name);
        EXPECT_FALSE(image.isNull()) << "no image \"" << name.toStdString() << "\" in the bundle";
    }
    for (int piece = 0; piece < 5; ++piece)
        for (int state = 0; state < 4; ++state)
            EXPECT_FALSE(UnifiedToolbarButtonCell::image(piece, state).isNull()) << "toolbar piece " << piece << " state " << state;
    EXPECT_EQ(appframe::missingImages() - missingBefore, QSet<QString>());
}

TEST(Artwork, VectorImagesKeepTheirSizeAndAreDrawnAtTwiceItCrisply)
{
    QString const path = appframe::Bundle::main().pathForResource(QStringLiteral("available_modifier"), QStringLiteral("svg"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(appframe::imageNamed(QStringLiteral("available_modifier")).deviceIndependentSize(), QSizeF(16, 16));
    QImageReader reader(path);
    reader.setScaledSize(QSize(32, 32));
    QImage const doubled = reader.read();
    ASSERT_EQ(doubled.size(), QSize(32, 32));
    // The dot's edge is a single pixel of blend, not a smear of an enlarged 16-pixel picture.
    int blended = 0;
    for (int x = 0; x < 32; ++x)
        if (int const alpha = qAlpha(doubled.pixel(x, 16)); alpha > 0 && alpha < 255)
            ++blended;
    EXPECT_LE(blended, 4);
    // The name of a toolbar piece asked with its old extension finds the picture all the same.
    EXPECT_FALSE(appframe::imageNamed(QStringLiteral("TB_Single_MiddlePress.tiff")).isNull());
}

// The bundle's pictures draw their lines in a dark ink; on a dark palette the lines take the
// palette's text colour (the toolbar's pop-up arrow and webcam stay in sight), and on a light
// palette they keep the ink.
TEST(Artwork, PicturesInkFollowsADarkPalette)
{
    auto const inked = [](QString const& name) {
        QImage const image = appframe::imageNamed(name).convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    colours.insert(image.pixel(x, y) | 0xff000000u);
        return colours;
    };
    QPalette const before = QGuiApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    for (QString const& name : {QStringLiteral("arrow"), QStringLiteral("Webcam")}) {
        SCOPED_TRACE(name.toStdString());
        if (name == u"Webcam" && QIcon::hasThemeIcon(QStringLiteral("camera-web")))
            continue;  // the icon theme's own picture stands in
        QGuiApplication::setPalette(dark);
        QSet<QRgb> const onDark = inked(name);
        QGuiApplication::setPalette(before);
        QSet<QRgb> const onLight = inked(name);
        EXPECT_TRUE(onDark.contains(QColor(0xe0, 0xe0, 0xe0).rgb()));
        EXPECT_FALSE(onDark.contains(QColor(0x3c, 0x46, 0x50).rgb()));
        EXPECT_TRUE(onLight.contains(QColor(0x3c, 0x46, 0x50).rgb()));
    }
}

TEST(Artwork, ThemeNamesAreFreedesktopNamesOfImagesTheBundleHolds)
{
    QVariantMap const table = appframe::Bundle::main().propertyListResource(QStringLiteral("ThemeIcons")).toMap();
    ASSERT_TRUE(table.contains(QStringLiteral("available_modifier")));
    EXPECT_EQ(table.value(QStringLiteral("busy_modifier")).toString(), QStringLiteral("user-busy"));
    EXPECT_EQ(table.value(QStringLiteral("away_modifier")).toString(), QStringLiteral("user-away"));
    for (auto each = table.cbegin(); each != table.cend(); ++each) {
        EXPECT_FALSE(appframe::imageNamed(each.key()).isNull()) << each.key().toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]+(-[a-z]+)*$")).match(each.value().toString()).hasMatch())
            << each.value().toString().toStdString();
    }
}

} // namespace
