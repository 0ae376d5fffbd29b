#pragma once
// Plain-colour artwork for the smooth-metal controls, staged once per test process in the
// bundle's overlay folder, so that the controls' numbers can be read off the pixels; and a
// snapshot of a failing picture kept for the reader.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/appframe/Bundle.h"
#include "platform/appframe/testing/AppTesting.h"

namespace artwork {

inline QColor const red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0), magenta(255, 0, 255),
    cyan(0, 255, 255);

inline QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// footerC: 10 × 20 red. The smooth button's caps 5 wide and middle 2 wide, 22 high: normal
// red|green|blue, aqua red|yellow|blue, graphite red|magenta|blue. metal_button: 12 × 20, its left
// 4 columns red, the next 4 green, the right 4 blue.
inline void stage()
{
    static QTemporaryDir folder;
    static bool const staged = [] {
        solid({10, 20}, red).save(folder.filePath("footerC.png"));
        for (auto const& [set, middle] : {std::pair{"smoothButton", green}, std::pair{"smoothButton_aqua", yellow},
                                          std::pair{"smoothButton_graphite", magenta}}) {
            solid({5, 22}, red).save(folder.filePath(QString("%1_l.png").arg(set)));
            solid({2, 22}, middle).save(folder.filePath(QString("%1_c.png").arg(set)));
            solid({5, 22}, blue).save(folder.filePath(QString("%1_r.png").arg(set)));
        }
        QImage metal = solid({12, 20}, green);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 4; ++x) {
                metal.setPixelColor(x, y, red);
                metal.setPixelColor(8 + x, y, blue);
            }
        }
        metal.save(folder.filePath("metal_button.png"));
        return true;
    }();
    (void)staged;
    appframe::Bundle::main().setOverlayFolder(folder.path());
}

// Saves the picture beside the failing test's window screenshots ($PARLANE_TEST_SCREENSHOTS,
// else the folder "screenshots" in the working folder) when the test has failed: the pictures
// drawn into images are no windows, so the test main doesn't see them.
inline void keepOnFailure(QImage const& picture, char const* what)
{
    if (!::testing::Test::HasFailure())
        return;
    QString const folder = appframe::test::screenshotFolder();
    auto const* const info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString const path = QDir(folder).filePath(QString("%1.%2.%3.png").arg(info->test_suite_name(), info->name(), what));
    if (picture.save(path))
        std::fprintf(stderr, "picture kept in %s\n", qPrintable(path));
}

} // namespace artwork
