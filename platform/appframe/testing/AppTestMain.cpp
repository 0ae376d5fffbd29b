// The main program of the application's tests: a Qt application on the offscreen platform,
// preferences in a folder of the process's own, and a screenshot of every visible window when a
// test fails ($PARLANE_TEST_SCREENSHOTS, else the folder "screenshots" in the working folder).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/preferences/PreferenceStore.h"

namespace appframe::test {

bool pumpUntil(std::function<bool()> const& condition, std::chrono::milliseconds bound)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() >= bound.count())
            return condition();
        RunLoop::fireDueTimers();
        QTimer wake;
        wake.start(5);
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString screenshotFolder()
{
    QString const folder = qEnvironmentVariableIsSet("PARLANE_TEST_SCREENSHOTS") ? qEnvironmentVariable("PARLANE_TEST_SCREENSHOTS")
                                                                                 : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    return folder;
}

void ManualClock::advance(Duration step)
{
    // Steps from one due date to the next, so that timers fire in order and a repeating timer
    // fires at each of its dates.
    Duration const end = clockNow() + step;
    for (;;) {
        Duration const now = clockNow();
        Duration const next = std::max(now, RunLoop::nextTimerDate(end));
        m_clock.advance(next - now);
        RunLoop::fireDueTimers();
        if (next >= end)
            return;
    }
}

namespace {

// Takes the pictures when a failure is recorded, while the test's windows still exist; once per
// test.
class ScreenshotOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestStart(::testing::TestInfo const& test) override
    {
        m_taken = false;
        m_name = QString::fromUtf8(test.test_suite_name()) + u'.' + QString::fromUtf8(test.name());
    }

    // Called with the test framework's lock held: it may not ask the framework for anything.
    void OnTestPartResult(::testing::TestPartResult const& result) override
    {
        if (!result.failed() || m_taken)
            return;
        m_taken = true;
        QString const folder = screenshotFolder();
        int index = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            QString const name = QStringLiteral("%1/%2-%3.png").arg(folder, m_name).arg(index++);
            window->grab().save(name);
        }
    }

    bool m_taken = false;
    QString m_name;
};

} // namespace
} // namespace appframe::test

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests run side by side, one process each: in a shared domain file one process's write
    // would undo another's (each writes back the whole file as it last read it).
    QTemporaryDir const preferences;
    qputenv("XDG_CONFIG_HOME", preferences.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // what the web engine asks of the application
    QApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new appframe::test::ScreenshotOnFailure);
    int const result = RUN_ALL_TESTS();
    platform::preferences::PreferenceStore::synchronize();  // before the folder goes with what it holds
    return result;
}
