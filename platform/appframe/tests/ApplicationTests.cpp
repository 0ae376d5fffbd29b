#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <functional>
#include <optional>

#include "orvcl/sys/clock.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

struct LifeCycle : ApplicationDelegate {
    QStringList calls;
    TerminateReply reply = TerminateReply::Now;
    void applicationWillFinishLaunching() override { calls << "willFinish"; }
    void applicationDidFinishLaunching() override { calls << "didFinish"; }
    std::function<void()> asking;  // while the question is up
    TerminateReply applicationShouldTerminate() override
    {
        calls << "shouldTerminate";
        if (asking)
            asking();
        return reply;
    }
    void applicationWillTerminate() override { calls << "willTerminate"; }
    bool applicationShouldHandleReopen(bool visible) override
    {
        calls << (visible ? "reopen with windows" : "reopen without windows");
        return true;
    }
};

struct DelegateScope {
    explicit DelegateScope(ApplicationDelegate* delegate) { Application::shared().setDelegate(delegate); }
    ~DelegateScope() { Application::shared().setDelegate(nullptr); }
};

} // namespace

// Quitting from within nested modal sessions ends every one of them, innermost first.
TEST(Application, TerminatingAbortsEveryModalSession)
{
    Application& application = Application::shared();
    QWidget outer, inner;
    int innerCode = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { EXPECT_TRUE(application.terminate()); });
        innerCode = application.runModalForWindow(&inner);
    });
    EXPECT_EQ(application.runModalForWindow(&outer), ModalResponseAbort);
    EXPECT_EQ(innerCode, ModalResponseAbort);
    EXPECT_EQ(application.modalWindow(), nullptr);
}

TEST(Application, TellsItsDelegateOfLaunchingTerminationAndReopen)
{
    LifeCycle delegate;
    DelegateScope scope(&delegate);
    Application& application = Application::shared();
    application.finishLaunching();
    application.finishLaunching();
    EXPECT_EQ(delegate.calls, (QStringList{"willFinish", "didFinish"}));

    delegate.calls.clear();
    delegate.reply = TerminateReply::Cancel;
    EXPECT_FALSE(application.terminate());
    // A second Quit while the first one's question is up does not ask again.
    int asked = 0;
    delegate.asking = [&] {
        if (asked++ == 0) {
            EXPECT_FALSE(application.terminate());
        }
    };
    EXPECT_FALSE(application.terminate());
    delegate.asking = nullptr;
    EXPECT_EQ(asked, 1);
    delegate.calls.removeLast();
    delegate.reply = TerminateReply::Now;
    EXPECT_TRUE(application.sendAction("terminate:", nullptr, nullptr));
    EXPECT_EQ(delegate.calls, (QStringList{"shouldTerminate", "shouldTerminate", "willTerminate"}));

    // A reopen with no window on screen brings the main window back.
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::pumpUntil([&] { return application.mainWindow() == &window; }));
    window.hide();
    delegate.calls.clear();
    application.reopen();
    EXPECT_EQ(delegate.calls, QStringList{"reopen without windows"});
    EXPECT_TRUE(window.isVisible());
}

// Every way of quitting ends the main loop, whatever alert or sheet is up: a notice takes its OK
// (an OK-only alert refuses to close, which used to keep the program running signed out), a
// question its refusal (the answer it names, Cancel, else its alternate button: a quit agrees to
// nothing), a dialog's sheet closes, and the delegate is told once. Only the user's Quit asks.
TEST(Quitting, EndsTheMainLoopWhateverAlertOrSheetIsUpAnsweringIt)
{
    struct Up {
        QPointer<QWidget> window;
        std::optional<int> answer;
    };
    struct Kind {
        char const* name;
        std::function<void(QWidget& parent, Up& up)> open;  // a modal one returns once it ended
        std::optional<int> answer;
    };
    // An alert with the buttons, run modally or as a sheet on the parent; quitAnswer names its quit answer.
    auto const alert = [](QStringList const& buttons, bool sheet, std::optional<AlertReturn> quitAnswer = {}) {
        return [=](QWidget& parent, Up& up) {
            Alert* const made = Alert::alertWithMessageText("The line is busy.", buttons.value(0), buttons.value(1), buttons.value(2), {});
            if (quitAnswer)
                made->setQuitAnswer(*quitAnswer);
            up.window = made;
            if (sheet)
                return made->beginSheetModalForWindow(&parent, [&up](Alert&, int code) { up.answer = code; });
            up.answer = made->runModal();
            delete made;
        };
    };
    Kind const kinds[] = {
        {"a modal alert with only OK", alert({"OK"}, false), AlertDefaultReturn},
        {"a modal question with Delete and Cancel", alert({"Delete", "Cancel"}, false), AlertAlternateReturn},
        {"a modal question with Cancel last", alert({"Save", "Close Window", "Cancel"}, false), AlertOtherReturn},
        {"a modal question without Cancel", alert({"Accept", "Decline"}, false), AlertAlternateReturn},
        {"a modal question naming its refusal", alert({"Leave", "Stay", "Ask Later"}, false, AlertOtherReturn), AlertOtherReturn},
        {"a question naming a button it lacks", alert({"Set Default", "No"}, false, AlertOtherReturn), AlertAlternateReturn},
        {"an alert's sheet with only OK", alert({"OK"}, true), AlertDefaultReturn},
        {"a sheet's question without Cancel", alert({"Yes", "No"}, true), AlertAlternateReturn},
        {"a dialog's sheet",
         [](QWidget& parent, Up& up) {
             auto* const sheet = new QDialog(&parent, Qt::Sheet);
             sheet->setWindowModality(Qt::WindowModal);
             QObject::connect(new QPushButton("OK", sheet), &QPushButton::clicked, sheet, &QDialog::accept);
             up.window = sheet;
             sheet->show();
         },
         std::nullopt},
    };
    struct Way {
        char const* name;
        std::function<void(QWidget& up)> quit;
        QStringList calls;
    };
    Way const ways[] = {
        {"the Quit command", [](QWidget&) { Application::shared().sendAction("terminate:", nullptr, nullptr); },
         {"shouldTerminate", "willTerminate"}},
        {"Ctrl+Q in the alert", [](QWidget& up) { QTest::keyClick(&up, Qt::Key_Q, Qt::ControlModifier); },
         {"shouldTerminate", "willTerminate"}},
        {"a signal", [](QWidget&) { Application::shared().terminateNow(); }, {"willTerminate"}},
        {"the end of the desktop session",
         [](QWidget&) {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(qApp, &quit);
         },
         {"willTerminate"}},
    };
    for (Kind const& kind : kinds) {
        for (Way const& way : ways) {
            SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
            LifeCycle delegate;
            DelegateScope scope(&delegate);
            QWidget parent;
            parent.show();
            Up up;
            QTimer::singleShot(0, [&] {
                QTimer::singleShot(0, [&] {
                    ASSERT_TRUE(up.window && up.window->isVisible());
                    way.quit(*up.window);
                });
                kind.open(parent, up);
            });
            QTimer bound;  // only ends a loop that would never end
            bound.callOnTimeout([] { QCoreApplication::exit(1); });
            bound.start(10000);
            EXPECT_EQ(QApplication::exec(), 0) << "the program kept running";
            EXPECT_EQ(delegate.calls, way.calls);
            EXPECT_TRUE(!up.window || !up.window->isVisible());
            EXPECT_EQ(up.answer, kind.answer);
            delete up.window.data();
        }
    }
}

TEST(Application, IgnoresBrokenPipes)
{
    Application::shared();
    EXPECT_EQ(std::signal(SIGPIPE, SIG_IGN), SIG_IGN);
}

// Each case ends a modal session from a keep-alive timer of the protocol on the manual clock,
// once it fired three times inside the session: the nested loop keeps the main thread's timers
// running. Nothing but the session's own loop moves the timers on: each firing only advances
// the clock for the next.
TEST(ModalSession, EndsAsAskedWhileTheProtocolsTimersKeepFiring)
{
    struct Case {
        char const* name;
        std::function<void(Application&, QWidget&)> end;
        int code;
    };
    Case const cases[] = {
        {"stop", [](Application& app, QWidget&) { app.stopModal(); }, ModalResponseStop},
        {"stop with a code", [](Application& app, QWidget&) { app.stopModal(1); }, 1},
        {"abort", [](Application& app, QWidget&) { app.abortModal(); }, ModalResponseAbort},
        {"window closed", [](Application&, QWidget& window) { window.close(); }, ModalResponseAbort},
    };
    Application& application = Application::shared();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        orvcl::sys::scoped_manual_clock clock;
        QWidget window;
        int fired = 0;
        auto const advance = [&clock] { QTimer::singleShot(0, [&clock] { clock.advance(30s); }); };
        auto const keepAlive = Timer::scheduled(30s, true, [&](Timer&) {
            EXPECT_EQ(application.modalWindow(), &window);
            if (++fired < 3)
                advance();
            else
                c.end(application, window);
        });
        advance();
        QTimer guard;  // only stops a session that would never end
        guard.callOnTimeout([&] { application.abortModal(); });
        guard.start(10000);
        EXPECT_EQ(application.runModalForWindow(&window), c.code);
        EXPECT_EQ(fired, 3);
        EXPECT_EQ(application.modalWindow(), nullptr);
        // Once the window is closed (as a picker's caller closes it), no window is blocked by it.
        window.close();
        EXPECT_EQ(window.windowModality(), Qt::NonModal);
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
        keepAlive->invalidate();
    }
}

TEST(ModalSession, NestedSessionsEndInnermostFirst)
{
    Application& application = Application::shared();
    QWidget outer, inner;
    int innerCode = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { application.stopModal(2); });
        innerCode = application.runModalForWindow(&inner);
        EXPECT_EQ(application.modalWindow(), &outer);
        application.stopModal(3);
    });
    EXPECT_EQ(application.runModalForWindow(&outer), 3);
    EXPECT_EQ(innerCode, 2);
}
