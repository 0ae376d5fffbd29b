// Webcams between two clients signed in to the loopback service: the invitation and its answer
// travel between them, each gets its webcam token from the service, and the broadcast goes through
// the test webcam servers to the viewing client.
#include "kalo/Modules/WebCam/KALOWebcamService.h"
#include "kalo/tests/RelayTestSupport.h"
#include "testing/kalo/KaloJ2KFrames.h"
#include "testing/kalo/KaloWebcamServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace webcam_test;
using kalo_test::nameOf;
using net_test::pumpUntil;

// Turns test literals into the string type that the webcam calls take.
NyxSharedPtr<NyxString> text(std::string const& utf8) { return NyxString::make(utf8.c_str()); }

// What one client's application hears of webcams, a line each.
class WebcamRecorder : public KALOWebcamSignalingObserver,
                       public KALOWebcamBroadcastObserver,
                       public KALOWebcamViewerObserver {
public:
    std::vector<std::string> lines;
    std::vector<std::string> frames;
    // Matches a whole line anywhere in the history, so a line noted before a wait began also
    // satisfies it. A check that needs a fresh line has to search from a remembered position, as
    // accessAnswerFor does.
    bool has(std::string const& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // Tokens are not recorded here; the first test reads them where they are used, in the texts
    // that reach the image server.
    void onReceiveWebcamToken(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, NyxSharedPtr<NyxString> message) override
    {
        lines.push_back("invite " + nameOf(from) + " to " + nameOf(to) + ": " + UTF8Text(message));
    }
    void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, int accepted) override
    {
        lines.push_back("answer " + nameOf(from) + " to " + nameOf(to) + ": " + std::to_string(accepted));
    }

    // The broadcast.
    void OnConnectionStateChanged(int state) override { lines.push_back("state " + std::to_string(state)); }
    void OnBroadcastConnectFailed(int) override {}
    void OnPromptUserForViewRequest(NyxSharedPtr<KALOIdentity>) override {}
    void OnViewerCountChanged(int count) override { lines.push_back("count " + std::to_string(count)); }
    void OnViewerAdded(NyxSharedPtr<KALOIdentity> user) override { lines.push_back("joined " + nameOf(user)); }
    void OnViewerRemoved(NyxSharedPtr<KALOIdentity> user) override { lines.push_back("left " + nameOf(user)); }
    void OnSuperModeChanged(int) override {}
    void OnP2PStatusChanged(int) override {}
    void OnPaused() override {}
    void OnUnpaused() override {}
    void OnBroadcastRateChanged(double, double) override {}
    void OnReadyToSendImages() override { lines.push_back("ready"); }
    // The application's user answers at once when told how; otherwise the question is noted.
    std::function<void(NyxSharedPtr<KALOIdentity>)> answerAsk;
    // The answer runs inside the service's own callback, so a grant or denial re-enters the
    // service before this call returns. With answerAsk set no "ask" line is written, and
    // accessAnswerFor relies on that to tell an open question from an answered one.
    void OnBroadcastAskPermission(NyxSharedPtr<KALOIdentity> user) override
    {
        if (answerAsk)
            answerAsk(user);
        else
            lines.push_back("ask " + nameOf(user));
    }
    void OnInvitationSuccess(NyxSharedPtr<KALOIdentity>, int) override {}
    void OnInvitationDeclined(NyxSharedPtr<KALOIdentity>) override {}

    // A viewing (both interfaces have OnDisconnect; only viewings report it here).
    void OnViewerConnectFailed(int) override {}
    void OnDisconnect(int reason) override { lines.push_back("disconnect " + std::to_string(reason)); }
    void OnReceiveImage(char const* bytes, int length, int type, int direct) override
    {
        // Built with the explicit length, so a zero byte inside a frame does not cut it short and
        // the comparison with the sent frames covers every byte.
        frames.emplace_back(bytes, static_cast<std::size_t>(length));
        lines.push_back("image " + std::to_string(type) + " " + std::to_string(direct));
    }
    void OnUpdateSuperState(int) override {}
    void OnUpdateP2PStatus(int) override {}
};

// One client's webcams as the application sets them up: its signalling module, registered before
// the webcam service finds it, and the service.
struct WebcamSide {
    // The member initialisers below run before this body, so module, webcams and recorder already
    // exist here. The module gets its observer as a weak pointer; the recorder member is what
    // holds the object.
    WebcamSide(kalo_test::KaloTestClient& client, int serverPort) : identity(client.identity)
    {
        module->addObserver(NyxWeakPtr<KALOWebcamSignalingObserver>(recorder.get()));
        client.service->registerModule(module);
        webcams->Initialize(client.service);
        webcams->setServerPort(serverPort);
    }
    NyxSharedPtr<KALOIdentity> identity;
    NyxSharedPtr<KALOWebcamSignalingModule> module{new KALOWebcamSignalingModule};
    NyxSharedPtr<KALOWebcamService> webcams{new KALOWebcamService(2)};
    NyxSharedPtr<WebcamRecorder> recorder{new WebcamRecorder};
};

// The relay carries the invitations, configServer tells a caller where the image server is, and
// imageServer passes the frames on. The image server is driven through serve(), so waits that
// depend on it go through serveUntil and not plain pumpUntil.
class KALOWebcamTwoClientsTest : public relay_test::RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        ASSERT_TRUE(configServer.listening() && imageServer.listening());
        // The farm is given as a host alone; the port of configServer reaches each client through
        // the WebcamSide constructor.
        relay->setWebcamFarm("127.0.0.1");
        alice = std::make_unique<WebcamSide>(signedIn("alice"), configServer.port());
        bob = std::make_unique<WebcamSide>(signedIn("bob"), configServer.port());
    }
    void TearDown() override
    {
        // Both sides were set up on services of clients that RelayTest signed in, so they are
        // released before the base fixture is taken down.
        alice.reset();
        bob.reset();
        RelayTest::TearDown();
    }
    bool serveUntil(std::function<bool()> const& condition)
    {
        return pumpUntil([&] {
            // Serving inside the polled condition gives the image server a turn on every check,
            // and doing it first lets the condition see what that turn brought in.
            imageServer.serve();
            return condition();
        });
    }
    bool heard(WebcamSide& side, std::string const& line)
    {
        if (serveUntil([&] { return side.recorder->has(line); }))
            return true;
        // After a timeout each recorded line becomes a failure of its own, so the report shows
        // what came instead. An empty history adds none, and the caller's assertion on the false
        // result is then the only report.
        for (auto const& seen : side.recorder->lines)
            ADD_FAILURE() << kalo_test::nameOf(side.identity) << " heard: " << seen;
        return false;
    }
    // The configuration server sends the next caller on to the image server.
    bool sendOn(std::string const& request, std::string const& config)
    {
        // The wait is handed in as a function. Plain pumpUntil serves here because this exchange
        // is with configServer, before the client has any business with the image server.
        return webcam_test::sendOn(configServer, request, config, [](auto c) { return pumpUntil(c); });
    }
    // Alice broadcasts; the server has acknowledged her upload.
    void broadcast()
    {
        // Starting only begins the attempt: the client then calls configServer, is sent on to
        // imageServer and finally reports "ready". Frames and access requests belong after that
        // point.
        ASSERT_EQ(alice->webcams->StartBroadcaster(alice->identity, text("Cam"), 240, 320, alice->recorder), 1);
        ASSERT_TRUE(sendOn("<RUPCFG>", uploadConfig("127.0.0.1", imageServer.port())));
        ASSERT_TRUE(heard(*alice, "ready"));
    }
    // The server asks alice whether the user may watch: the broadcaster's answer, "asked" when
    // the application's user was asked instead, "none" when nothing came.
    std::string accessAnswerFor(std::string const& user)
    {
        // This count and the one of heard lines are taken before the request goes out, so answers
        // and questions left by earlier calls are not mistaken for the reply to this one.
        std::size_t const controls = imageServer.controls().size();
        auto const& lines = alice->recorder->lines;
        std::size_t const heard = lines.size();
        // The position is kept as an index and the iterator is made afresh on each check, because
        // a push_back may move the vector's storage and invalidate a stored iterator.
        auto const asked = [&] { return std::find(lines.begin() + static_cast<long>(heard), lines.end(), "ask " + user) != lines.end(); };
        EXPECT_TRUE(imageServer.sendToBroadcaster(control(0, 0, "u=" + user + "\r\nr=room")));
        if (!serveUntil([&] { return imageServer.controls().size() > controls || asked(); }))
            return "none";
        // When answerAsk settles the question there is no "ask" line, so the result is the record
        // the answer produced: granting dave gives control(0, 1, "u=dave").
        return asked() ? "asked" : imageServer.controls().back();
    }

    ScriptedServer configServer;
    ImageServer imageServer{1};
    std::unique_ptr<WebcamSide> alice;
    std::unique_ptr<WebcamSide> bob;
};

TEST_F(KALOWebcamTwoClientsTest, AnInvitedUserWatchesTheBroadcastEveryFrameByteForByteInOrder)
{
    alice->module->sendWebcamInvitation(alice->identity, bob->identity, text("Watch me"));
    ASSERT_TRUE(heard(*bob, "invite alice to bob: Watch me"));
    bob->module->sendWebcamInvitationResponse(bob->identity, alice->identity, 1);
    ASSERT_TRUE(heard(*alice, "answer bob to alice: 1"));

    alice->webcams->SetWebcamPermissionMode(3);  // nobody but the invited
    // The grant checked below has to come from this invitation, since the permission test shows
    // mode 3 refusing even a user on the allowed list.
    alice->webcams->AddInvitation(bob->identity);
    broadcast();
    EXPECT_NE(imageServer.connectText().find("\r\nt=wt1-alice\r\n"), std::string::npos) << imageServer.connectText();

    // Bob starts once alice's upload is ready. His client asks the same configServer, with
    // "<RVWCFG>" where hers sent "<RUPCFG>", and is sent to the same image server port.
    ASSERT_EQ(bob->webcams->StartViewerForUser(bob->identity, alice->identity, bob->recorder), 1);
    ASSERT_TRUE(sendOn("<RVWCFG>", viewerConfig("127.0.0.1", imageServer.port())));
    EXPECT_EQ(accessAnswerFor("bob"), control(0, 1, "u=bob")) << "invited: granted past mode 3";
    ASSERT_TRUE(serveUntil([&] { return imageServer.admitted() == 1; }));
    ASSERT_EQ(imageServer.requestTexts().size(), 1u);
    // Alice's connection carried wt1-alice and bob's request carries wt2-bob, which shows that
    // each client presented its own token.
    EXPECT_NE(imageServer.requestTexts()[0].find("t=wt2-bob"), std::string::npos) << imageServer.requestTexts()[0];
    EXPECT_TRUE(heard(*bob, "state 4"));

    // The test sends the server's notices itself: code 12 names the viewer who joined, and code 5
    // carries the new count, here 1.
    ASSERT_TRUE(imageServer.sendToBroadcaster(control(12, 0, "bob") + control(5, 1)));
    EXPECT_TRUE(heard(*alice, "joined bob"));
    EXPECT_TRUE(heard(*alice, "count 1"));

    std::vector<std::string> sent;
    for (int i = 0; i < 8; ++i) {
        sent.push_back(j2kFrame(i));
        ASSERT_GT(sent.back().size(), 1000u) << "the encoder made frame " << i;
        alice->webcams->SendVideoFrame(NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource(
                                           sent.back().data(), static_cast<int>(sent.back().size()))),
                                       240, 320);
    }
    // Waiting for at least eight frames and then comparing the whole lists makes a changed,
    // swapped or surplus frame fail, not just a missing one.
    ASSERT_TRUE(serveUntil([&] { return bob->recorder->frames.size() >= sent.size(); }));
    EXPECT_TRUE(bob->recorder->frames == sent);
    EXPECT_TRUE(bob->recorder->has("image 1 0")) << "over the server";

    // A pause shows differently at each end: state 7 for alice, who paused, and 8 for bob, who is
    // held by her pause. Resuming brings both to 6.
    alice->webcams->PauseBroadcaster();
    EXPECT_TRUE(heard(*alice, "state 7"));
    EXPECT_TRUE(heard(*bob, "state 8")) << "paused by the broadcaster";
    alice->webcams->UnpauseBroadcaster();
    EXPECT_TRUE(heard(*alice, "state 6"));
    EXPECT_TRUE(heard(*bob, "state 6"));

    bob->webcams->StopViewerForUser(alice->identity);
    // Stopping bob's viewer does not by itself tell alice in this setup; the test sends the
    // notices, code 13 for who left and code 5 with the count back at 0.
    ASSERT_TRUE(imageServer.sendToBroadcaster(control(13, 0, "bob") + control(5, 0)));
    EXPECT_TRUE(heard(*alice, "left bob"));
    EXPECT_TRUE(heard(*alice, "count 0"));
}

// Who may watch, decided on the server's request: each row the mode, whether carol is on the
// allowed list, whether other requests are ignored, and the broadcaster's answer.
TEST_F(KALOWebcamTwoClientsTest, TheServersRequestsToWatchAreAnsweredByThePermissionMode)
{
    struct Row {
        int mode;
        bool allowed;
        bool ignoreOthers;
        char const* answer;  // "grant", "refuse" or "asked"
    };
    // Mode 0 asks even about an allowed user, and mode 1 grants without a list. Mode 2 grants the
    // allowed and asks about others, or refuses them when others are ignored. Mode 3 refuses even
    // the allowed, and 7 shows a further value that refuses.
    Row const rows[] = {
        {0, false, false, "asked"},  {0, true, false, "asked"},  {1, false, false, "grant"},
        {2, true, false, "grant"},   {2, false, false, "asked"}, {2, false, true, "refuse"},
        {3, true, false, "refuse"},  {7, false, false, "refuse"},
    };
    broadcast();
    // Turns a row's word into what accessAnswerFor returns: "asked" stays as it is, while "grant"
    // for carol2 becomes control(0, 1, "u=carol2") and "refuse" has 0 in place of the 1.
    auto const expected = [](std::string const& answer, std::string const& user) {
        return answer == "asked" ? answer : control(0, answer == "grant" ? 1 : 0, "u=" + user);
    };
    int n = 0;
    for (Row const& row : rows) {
        // A new name for each row, carol0 to carol7, keeps an earlier row's grant or invitation
        // from deciding a later one.
        std::string const user = "carol" + std::to_string(n++);
        alice->webcams->SetWebcamPermissionMode(row.mode);
        alice->webcams->SetIgnoreOtherRequests(row.ignoreOthers);
        alice->webcams->ForgetAllowed();
        if (row.allowed)
            alice->webcams->AddAllowed(KALOIdentity::make(user.c_str()));
        EXPECT_EQ(accessAnswerFor(user), expected(row.answer, user))
            << "mode " << row.mode << " allowed " << row.allowed << " ignore " << row.ignoreOthers;

        // An invited user is let in whatever the mode, once; the next request goes by the mode.
        alice->webcams->AddInvitation(KALOIdentity::make(user.c_str()));
        EXPECT_EQ(accessAnswerFor(user), expected("grant", user)) << "invited, mode " << row.mode;
        // The second request shows that the invitation was used up by the first. In the row for
        // mode 7 the three answers are refuse, grant, refuse.
        EXPECT_EQ(accessAnswerFor(user), expected(row.answer, user)) << "invitation used, mode " << row.mode;
    }

    // Asked: the application's user decides from inside the question, either way; a viewer that
    // got in can be thrown out.
    alice->webcams->SetWebcamPermissionMode(0);
    // The last row left SetIgnoreOtherRequests off, and with mode 0 each request from dave reaches
    // answerAsk.
    for (int grant : {1, 0}) {
        alice->recorder->answerAsk = [&](NyxSharedPtr<KALOIdentity> user) {
            if (grant)
                alice->webcams->GrantAccessForViewRequest(user);
            else
                alice->webcams->DenyAccessForViewRequest(user);
        };
        EXPECT_EQ(accessAnswerFor("dave"), control(0, grant, "u=dave"));
    }
    // The count is needed because the last record is still the answer to dave's request. That
    // answer was a refusal, and ThrowUser sends its record for him all the same.
    std::size_t const before = imageServer.controls().size();
    alice->webcams->ThrowUser(KALOIdentity::make("dave"));
    ASSERT_TRUE(serveUntil([&] { return imageServer.controls().size() > before; }));
    EXPECT_EQ(imageServer.controls().back(), control(6, 0, "u=dave"));
}

}  // namespace
