// The sheet that names a link that no program opened.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include "app/UI/PrlUnopenedLinkSheet.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"

namespace {

TEST(UnopenedLinkSheet, AFailedLinkIsNamedInOneSheetThatCopiesIt)
{
    // Links that fail after this call end up in the sheet, so it comes before the first openUrl().
    PrlUnopenedLinkSheet::install();
    // No program exists at this path, so openUrl() returns false and nothing is launched on the
    // machine running the test.
    std::unique_ptr<platform::desktop::Workspace> const noOpener = platform::desktop::Workspace::desktop(QStringLiteral("/nonexistent/opener"));
    QUrl const help(QStringLiteral("https://help.orvane.net/parlane/")), profile(QStringLiteral("https://profiles.orvane.net/echo"));
    EXPECT_FALSE(noOpener->openUrl(help));
    PrlUnopenedLinkSheet* const sheet = PrlUnopenedLinkSheet::current();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->address(), help.toString());

    // Another failure while it shows takes its place: the user is told once.
    EXPECT_FALSE(noOpener->openUrl(profile));
    EXPECT_EQ(PrlUnopenedLinkSheet::current(), sheet);
    EXPECT_EQ(sheet->address(), profile.toString());

    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == u"Copy")
            button->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), profile.toString());
    // Closing need not clear current() at once, so events are run until it is null.
    sheet->accept();
    EXPECT_TRUE(appframe::test::pumpUntil([] { return PrlUnopenedLinkSheet::current() == nullptr; }));
    // The handler is set through a static function and would outlast this test, so an empty one
    // takes its place.
    platform::desktop::Workspace::setUnopenedHandler({});
}

} // namespace
