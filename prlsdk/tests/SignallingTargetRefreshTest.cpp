// A call kept over a new link to the server against a scripted server: the server closes the link
// in the middle of a record-routed call and the service signs in again over a new one, from
// another local port. The peer knows this end by the Contact of the former link, so the call's
// session goes again in a re-INVITE that names the new one, one INVITE of the dialog at a time;
// a refused refresh ends the call with the refusal as its reason.
#include "prlsdk/tests/ScriptedCallFixture.h"

namespace {

using namespace signalling_test;

class LinkMove : public Session {
protected:
    // An incoming call through a record-routing proxy, answered with a session and acknowledged;
    // gives this end's tag.
    std::string connected_call()
    {
        params.media = kept.media;
        auto [call_handle, local_tag] = acknowledged_incoming(
            "Contact: <sip:carol@192.0.2.9:5070;transport=tcp>\r\nRecord-Route: <sip:127.0.0.1:" +
            std::to_string(peer.port) + ";transport=tcp;lr>\r\n");
        incoming = call_handle;
        former_port = peer.client_port;
        return local_tag;
    }
    // The server closes the link; the service, told of it, signs in again over a new one. The
    // codes heard before the sign-in's are kept in `heard_on_the_way`.
    void new_link()
    {
        peer.close();
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_CONNECTION_FAIL));
        login(peer.port);
        ASSERT_TRUE(peer.accept());
        const std::string reg = peer.next();
        ASSERT_EQ(first_line(reg).substr(0, 9), "REGISTER ");
        peer.send(ScriptedPeer::answer(reg, "200 OK"));
        for (auto seen = codes.next(); seen; seen = codes.next()) {
            if (seen->code == ST_PROTOCOL_REGISTER_OK)
                break;
            heard_on_the_way.push_back(*seen);
        }
        ASSERT_NE(peer.client_port, former_port) << "the new link came from the same port";
    }
    // The Contact port that the message names; 0 for none.
    static int contact_port(const std::string& message)
    {
        const std::string contact = header(message, "Contact");
        const size_t host = contact.find("@127.0.0.1:");
        return host == std::string::npos ? 0 : std::atoi(contact.c_str() + host + 11);
    }
    // The next message is this end's re-INVITE of the call naming the new link's end, with the
    // session the client keeps, the dialog's route and its target; gives it.
    std::string refresh()
    {
        const std::string reinvite = peer.next();
        EXPECT_EQ(first_line(reinvite), "INVITE sip:carol@192.0.2.9:5070;transport=tcp SIP/2.0") << reinvite;
        EXPECT_EQ(header(reinvite, "Call-ID"), "incoming-1");
        EXPECT_EQ(contact_port(reinvite), peer.client_port) << reinvite;
        EXPECT_NE(header(reinvite, "Route"), "");
        EXPECT_NE(reinvite.find("c=IN IP4 192.0.2.1\r\n"), std::string::npos) << reinvite;
        return reinvite;
    }

    const AudioSession kept{"192.0.2.1", ST_MEDIA_SENDRECV};
    void* incoming = nullptr;
    int former_port = 0;
    std::vector<Codes::Seen> heard_on_the_way;
};

// The peer's answer to the refresh, what the client hears of it (0: nothing) and the methods that
// this end sends next (the stack acknowledges a refusal itself).
struct RefreshAnswer {
    const char* name;
    const char* status;
    int code;
    const char* then;
};

void PrintTo(const RefreshAnswer& row, std::ostream* out) { *out << row.name; }

class RefreshAnswered : public LinkMove, public testing::WithParamInterface<RefreshAnswer> {};

// Taken: acknowledged, the client hears nothing, and later requests go over the new link. Refused:
// the client hears the failure with its status and ends the call; 481: the peer ended the call,
// whose BYE goes.
TEST_P(RefreshAnswered, CallKeptUpNamesTheNewLinkInARefresh)
{
    const RefreshAnswer& row = GetParam();
    connected_call();
    ASSERT_NE(incoming, nullptr);
    ASSERT_NO_FATAL_FAILURE(new_link());
    const std::string reinvite = refresh();
    peer.send(reply(reinvite, row.status, {}, row.code == 0));
    for (const std::string then = row.then; const size_t at : {0, 4})
        if (at < then.size()) {
            EXPECT_EQ(first_line(peer.next()).substr(0, 4), then.substr(at, 4));
        }
    if (row.code == 0) {
        EXPECT_EQ(codes.next(200ms), std::nullopt);
        ASSERT_TRUE(st_protocol_send_session_timer(handle, incoming));
        EXPECT_EQ(first_line(peer.next()).substr(0, 7), "UPDATE ");
        return;
    }
    const auto heard = codes.next_of(row.code);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->call, incoming);
    if (row.code == ST_PROTOCOL_SESSION_CONNECT_FAIL) {
        EXPECT_EQ(heard->status, 488);
        ASSERT_TRUE(st_protocol_terminate_session(handle, incoming, false));
        EXPECT_EQ(first_line(peer.next()).substr(0, 4), "BYE ");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RefreshAnswered,
                         testing::Values(RefreshAnswer{"Taken", "200 OK", 0, "ACK "},
                                         RefreshAnswer{"Refused", "488 Not Acceptable Here",
                                                       ST_PROTOCOL_SESSION_CONNECT_FAIL, "ACK "},
                                         RefreshAnswer{"DialogGone", "481 Call/Transaction Does Not Exist",
                                                       ST_PROTOCOL_SESSION_TERMINATE, "ACK BYE "}),
                         [](const auto& info) { return std::string(info.param.name); });

// One INVITE of the dialog at a time: the peer's re-INVITE that the client has not answered at
// the move holds the refresh back, and the client's 2xx to it names the new link, so none follows.
TEST_F(LinkMove, PeersReInviteInProgressAnsweredInPlaceOfTheRefresh)
{
    const std::string tag = connected_call();
    peer.send(request("INVITE", 2, tag, {}, true));
    EXPECT_EQ(first_line(peer.next()), "SIP/2.0 100 Trying");
    expect(ST_PROTOCOL_SESSION_UPDATE, incoming);
    ASSERT_NO_FATAL_FAILURE(new_link());
    expect_nothing_more(peer);
    ASSERT_TRUE(st_protocol_accept_session_update(handle, incoming, &params));
    const std::string ok = peer.next();
    EXPECT_EQ(first_line(ok), "SIP/2.0 200 OK");
    EXPECT_EQ(contact_port(ok), peer.client_port) << ok;
    peer.send(request("ACK", 2, tag));
    expect(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE, incoming);
    expect_nothing_more(peer);
}

// This end's re-INVITE went with the former link's stack: it fails as timed out, and the refresh
// goes in its place.
TEST_F(LinkMove, UpdateLostWithTheFormerLinkFailsAndTheRefreshFollows)
{
    connected_call();
    ASSERT_TRUE(st_protocol_update_session_media(handle, incoming, &params));
    EXPECT_EQ(first_line(peer.next()).substr(0, 7), "INVITE ");
    ASSERT_NO_FATAL_FAILURE(new_link());
    ASSERT_EQ(heard_on_the_way.size(), 1u);
    EXPECT_EQ(heard_on_the_way[0].code, ST_PROTOCOL_SESSION_UPDATE_FAIL);
    EXPECT_EQ(heard_on_the_way[0].status, 408);
    const std::string reinvite = refresh();
    peer.send(reply(reinvite, "200 OK", {}, true));
    EXPECT_EQ(first_line(peer.next()).substr(0, 4), "ACK ");
    EXPECT_EQ(codes.next(200ms), std::nullopt);
}

} // namespace
