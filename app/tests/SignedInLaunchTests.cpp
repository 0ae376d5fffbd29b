// The signed-in web launch against a loopback HTTPS login server of the test authority.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include "app/UI/PrlAlert.h"
#include "app/Users/PrlUser.h"
#include "app/WebWindows/PrlLaunchURLController.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/desktop/Workspace.h"
#include "platform/urlloading/UrlLoader.h"
#include "testing/ContentFeedServer.h"

using appframe::test::pumpUntil;

namespace {

// The query has both = and &, so an address that carries this page unencoded would differ visibly.
QUrl const page("https://mail.orvane.test/inbox?x=1&y=2");

// A launch goes from the launcher, through the question if the preferences call for it, to a token
// request at the login server, and ends as an address handed to the recording workspace. The tests
// steer it by preferences, answers and server routes, and read the result with opened().
class SignedInLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::desktop::Workspace::setShared(&workspace);
        model.prefs.setCurrentUser(PrlUser::initWithID("me", 0));  // the question's answers are the account's
        // The first cookie has attributes that must not be sent on. The third, of two characters,
        // is too short for the reset address but still goes into the cookie header of the token
        // request.
        account.setCookies({"Y=v=1&n=abc; path=/; domain=.orvane.test", "T=z=xyz", "ab", "B=cd"});
    }
    void TearDown() override { platform::desktop::Workspace::setShared(nullptr); }

    bool serve()
    {
        // The server comes first, since its certificates and its host are read after the start. A
        // result of addTrustedCertificates() that is not empty counts as failure.
        if (!server.start(true) ||
            !platform::urlloading::UrlLoader::addTrustedCertificates(QString::fromStdString(server.certificates.authority)).isEmpty())
            return false;
        model.prefs.setDefaultLoginServer(QString::fromStdString(server.host()));
        return true;
    }
    QStringList opened()
    {
        QStringList urls;
        // Takes the requests out of the workspace, so each call tells only what was opened since
        // the call before.
        for (auto const& request : std::exchange(workspace.requests, {}))
            urls << request.target;
        return urls;
    }
    QString tokenAddress(QString const& token) const
    {
        // Built with the launcher's own function, whose exact text the first test below pins down.
        return launcher.resetCookiesURLForURL(page, token).toString(QUrl::FullyEncoded);
    }
    // Answers the next question with the button (Escape for -1, the program's quit for quits),
    // ticking its box when asked; counts the questions.
    void answerQuestion(int button, bool tick)
    {
        // The question is modal and holds up the launch, so the answer is queued beforehand and
        // runs inside the question's event loop. It has to be set up before the launch, and only
        // when a question will come: with no alert on screen the assertion fails.
        QTimer::singleShot(0, [this, button, tick] {
            auto* const alert = qobject_cast<appframe::Alert*>(QApplication::activeModalWidget());
            ASSERT_TRUE(alert);
            ++questions;
            EXPECT_EQ(alert->informativeText(), "Do you want to be signed in automatically when you click an Orvane! link in Parlane?");
            EXPECT_FALSE(alert->findChild<QCheckBox*>()->isChecked());
            if (tick)
                alert->findChild<QCheckBox*>()->click();
            // The two special values are dealt with before the index is used, because neither 2
            // nor -1 is meant as a button.
            if (button == quits)
                alert->endAtQuit();
            else if (button < 0)
                QTest::keyClick(alert, Qt::Key_Escape);
            else
                alert->buttons()[std::size_t(button)]->click();
        });
    }

    // Lies just past 0 and 1, the button indexes the cases use.
    static int const quits = 2;
    ModelFixture model;
    // Built from the model and used by the launcher below, so the order of these members matters.
    PrlAppUser account{model.prefs, model.registry, false};
    platform::desktop::RecordingWorkspace workspace;
    peer_test::ContentFeedServer server;
    PrlLaunchURLController launcher{model.prefs, account};
    int questions = 0;
};

TEST_F(SignedInLaunch, ResetAddressesCarryTheEncodedPageAndTheLongerCookiesInOrder)
{
    model.prefs.setDefaultLoginServer("login.orvane.test");
    // The page is encoded as a whole, its & as %26, so that its query cannot run into the
    // parameters after it. Of the four cookies the two-character one is left out, and the first
    // has lost its path and domain.
    EXPECT_EQ(launcher.resetCookiesURLForURL(page).toString(QUrl::FullyEncoded),
              "https://login.orvane.test/config/reset_cookies?ver=2&.done=https%3A%2F%2Fmail.orvane.test%2Finbox%3Fx%3D1%26y%3D2"
              "&.y=Y%3Dv%3D1%26n%3Dabc&.t=T%3Dz%3Dxyz&.b=B%3Dcd");
    // A bare plus sign in a query may be read as a space, so the token's plus must arrive as %2B.
    EXPECT_EQ(tokenAddress("a+b/c"), "https://login.orvane.test/config/reset_cookies_token?.done="
                                     "https%3A%2F%2Fmail.orvane.test%2Finbox%3Fx%3D1%26y%3D2&.token=a%2Bb%2Fc");
    account.setCookies({});
    EXPECT_EQ(launcher.resetCookiesURLForURL(page), page) << "without login cookies the page itself";

    struct Case {
        QString cookie, sanctified;
    } const cases[] = {{"Y=v=1; path=/; domain=.x", "Y=v=1"}, {"T=abc", "T=abc"}, {";a", ";a"}, {"a;b", "a"}, {"", ""}};
    // The string is cut at the first semicolon, except when that is its first character: "a;b"
    // gives "a", but ";a" stays whole.
    for (Case const& c : cases)
        EXPECT_EQ(PrlLaunchURLController::sanctifyCookieString(c.cookie), c.sanctified) << c.cookie.toStdString();
}

TEST_F(SignedInLaunch, TheQuestionIsAskedUntilAnsweredForGood)
{
    // The login server is not reached here: a signed-in launch shows as a pending token request.
    model.prefs.setDefaultLoginServer("127.0.0.1:1");
    // Agreeing (button 0) is remembered with or without the tick. Declining (button 1) is
    // remembered only with it, and Escape or a quit counts as declining this once.
    struct Case {
        int button;
        bool tick;
        bool signsIn, asksAgain;
    } const cases[] = {{1, true, false, false}, {1, false, false, true}, {-1, false, false, true}, {quits, false, false, true}, {0, false, true, false}, {0, true, true, false}};
    for (Case const& c : cases) {
        // The cases share one set of preferences, and an answer kept from the case before would
        // suppress the question.
        model.prefs.setPropertySignInFlag(false);
        model.prefs.setPropertySignInDontWarn(false);
        questions = 0;
        answerQuestion(c.button, c.tick);
        launcher.launchOrvaneURLWithLogin(page);
        EXPECT_EQ(questions, 1);
        // Declined, the page opens at once. Accepted, nothing opens until the token request is
        // over, and the second look at opened() then finds the page.
        EXPECT_EQ(opened(), c.signsIn ? QStringList() : QStringList{page.toString()});
        EXPECT_TRUE(pumpUntil([&] { return launcher.pendingLaunches() == 0; }));
        EXPECT_EQ(opened(), c.signsIn ? QStringList{page.toString()} : QStringList()) << "the failed request opens it signed out";
        EXPECT_EQ(model.prefs.propertySignInFlag(), c.signsIn);
        EXPECT_EQ(model.prefs.propertySignInDontWarn(), c.tick);

        // Declines the second question. Where none is expected nothing is queued, as the answer
        // would find no alert.
        if (c.asksAgain)
            answerQuestion(1, false);
        launcher.launchOrvaneURLWithLogin(page);
        EXPECT_EQ(questions, c.asksAgain ? 2 : 1) << c.button << c.tick;
        EXPECT_EQ(launcher.pendingLaunches(), c.signsIn ? 1 : 0);
        EXPECT_TRUE(pumpUntil([&] { return launcher.pendingLaunches() == 0; }));
        EXPECT_EQ(opened(), QStringList{page.toString()}) << "without a token the page opens signed out";
    }
}

TEST_F(SignedInLaunch, OnlyAWellFormedTokenOfAnAnswerOf200SignsInElseThePageOpensSignedOut)
{
    ASSERT_TRUE(serve()) << "python3 or openssl missing";
    model.prefs.setPropertySignInFlag(true);
    // Exactly one line feed at the end is dropped. A second one, a carriage return, a space, a
    // letter outside ASCII, an empty body or the word ERROR makes the answer no token, and a
    // status of 404 or 500 rejects even a well-formed one.
    struct Case {
        std::string body;
        int status;
        QString token;  // empty: the page opens without one
    } const cases[] = {{"tok123\n", 200, "tok123"}, {"tok", 200, "tok"},     {"a+b/c=\n", 200, "a+b/c="},
                       {"tok\n\n", 200, ""},        {"", 200, ""},           {"ERROR", 200, ""},
                       {"ERROR\n", 200, ""},         {"not found\r\n", 404, ""}, {"tok123\n", 500, ""},
                       {"to ken\n", 200, ""},        {"tok\r\n", 200, ""},     {"t\xc3\xa9k\n", 200, ""}};
    for (Case const& c : cases) {
        server.clearRequests();
        server.setRoutes({{"/config/cookie_token", c.status, c.body}});
        launcher.launchOrvaneURLWithLogin(page);
        ASSERT_TRUE(pumpUntil([&] { return launcher.pendingLaunches() == 0; }));
        EXPECT_EQ(opened(), QStringList{c.token.isEmpty() ? page.toString() : tokenAddress(c.token)}) << c.status << " " << c.body;
        // (An error page may end its connection so that the request is sent again.)
        ASSERT_FALSE(server.requests().empty());
        // A repeated request is held to the same text. The header joins the cookies with "; ",
        // stripped of their attributes, the short one included.
        for (std::string const& request : server.requests())
            EXPECT_EQ(request, "/config/cookie_token cookie=Y=v=1&n=abc; T=z=xyz; ab; B=cd")
                << "the login cookies go over https to the login server only";
    }
}

TEST_F(SignedInLaunch, TwoLaunchesAtOnceEachOpenTheirPageAndAFailedRequestOpensThePageSignedOut)
{
    ASSERT_TRUE(serve()) << "python3 or openssl missing";
    model.prefs.setPropertySignInFlag(true);
    server.setRoutes({{"/config/cookie_token", 200, "tok\n"}});
    QUrl const other("https://profiles.orvane.test/me");
    launcher.launchOrvaneURLWithLogin(page);
    launcher.launchOrvaneURLWithLogin(other);
    // Neither request can finish before events are pumped, so both are still counted here.
    EXPECT_EQ(launcher.pendingLaunches(), 2);
    ASSERT_TRUE(pumpUntil([&] { return launcher.pendingLaunches() == 0; }));
    // The two answers may come in either order, so both lists are sorted before they are compared.
    QStringList both = opened();
    both.sort();
    QStringList expected{tokenAddress("tok"), launcher.resetCookiesURLForURL(other, "tok").toString(QUrl::FullyEncoded)};
    expected.sort();
    EXPECT_EQ(both, expected);

    // A redirect, which would carry the cookies elsewhere, fails the request.
    server.setRoutes({{"/config/cookie_token", 302, "", "https://elsewhere.test/"}});
    launcher.launchOrvaneURLWithLogin(page);
    ASSERT_TRUE(pumpUntil([&] { return launcher.pendingLaunches() == 0; }));
    EXPECT_EQ(opened(), QStringList{page.toString()});
}

} // namespace
