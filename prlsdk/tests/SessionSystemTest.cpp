// The per-call context on a test system derived from it, on a real call queue: default devices on
// a private sound server and virtual cameras, the token cursor and stream lookups over streams of
// a test kind, the commit, start and stop paths, update classification, legacy hold and resume,
// the re-offer and answer lines by type, connection readiness and reports, the controls' arithmetic,
// relay allocation answers and the signalling adapter's events.
#include "prlsdk/prlsdk/session_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "prldm/audio/tests/PulseServer.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "prlsdk/st_session/st_session_service.h"
#include "prlsdk/tests/CallSessionFixture.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "testing/LoopbackPeer.h"
#include "testing/VirtualCameras.h"

namespace {

using namespace prlsdk;
using namespace std::chrono_literals;
using prlsdk_test::QueueReader;
using namespace prlsdk_test;
namespace sts = prlsdk::fsm::event::sts;

// Media lines of the given signalling types and modes.
media_connection_list lines(std::vector<std::pair<tag_st_media_type, tag_st_media_sendrecv_type>> entries)
{
    // Sets only the type and mode of each line and keeps the given order. A test that needs an
    // address or another field changes it on the returned list.
    media_connection_list list;
    for (const auto& [type, mode] : entries) {
        media_connection_info line;
        line.media_type = type;
        line.mode = mode;
        list.add(line);
    }
    return list;
}

rmp::custom_params invite_type(const std::string& kind)
{
    // An empty kind leaves the header out altogether, which is how the tests make a plain re-offer
    // whose meaning has to be read from its lines.
    rmp::custom_params params;
    if (!kind.empty())
        params.headers.set(kind, "Orv-Invite-Type", "");
    return params;
}

network_connection_info gathered(const std::string& candidate = "candidate=1 udp 127.0.0.1 4000")
{
    // An empty candidate gives connection information that has an address and port but no
    // candidate entry, the form the tests use for a stream that gathered nothing usable.
    network_connection_info info;
    info.address = "127.0.0.1";
    info.port = 4000;
    if (!candidate.empty())
        info.extensions.set(candidate, "candidate", "");
    return info;
}

// One call built on a queue that no thread handles, so a test sees just what its own calls posted.
// Signals from the context arrive through record() and are collected in infos, states and
// last_state.
class SessionContext : public ::testing::Test {
protected:
    SessionContext()
    {
        // The context was already built with this create info when the body runs. The two share
        // one object, so values set here, such as the relay name, still reach the streams made
        // later.
        create->from.number = "alice";
        create->from.display_name = "Alice";
        create->to.point = end_point(end_point::user, "bob", "");
        create->sdk_settings.relay_server = "relay.test";
        create->sdk_settings.stun_server = "127.0.0.1";
        call.add_cb(&SessionContext::record, this);
    }

    static void record(int code, void* data, void* user)
    {
        // The callback is a plain function, so the fixture travels as the user pointer. The signal
        // code decides what type the data has; casting it before checking the code would read the
        // wrong structure.
        auto* self = static_cast<SessionContext*>(user);
        if (code == signal_session_info)
            self->infos.push_back(static_cast<fsm::event::notify_session_info*>(data)->code);
        if (code == signal_session_state) {
            const auto* state = static_cast<fsm::event::notify_session_state*>(data);
            self->states.push_back(state->state);
            // Kept as a copy, because the tests look at it after the signal has returned.
            self->last_state = *state;
        }
        if (code == signal_call_stats)
            self->states.push_back(-3); // the statistics, in order among the states
    }

    // Puts a test stream straight into the call's list, or into the one given, without going
    // through create_stream or using a token. The returned reference does not own the stream: it
    // lives as long as the list, an event or another holder keeps it.
    test_stream& add_stream(const media_info_ptr& media, stream_list* into = nullptr)
    {
        stream_allocation_info info;
        info.media = media;
        auto stream = std::make_shared<test_stream>(queue, info);
        (into ? *into : call.streams).push_back(stream);
        return *stream;
    }
    void commit(std::vector<media_info_ptr> media)
    {
        // Two steps, because a requested list is only a wish until commit_media puts it in force.
        call.set_new_media(list_of(std::move(media)));
        call.commit_media();
    }

    // The handle is a made-up address, good for comparing and not for following. The order of the
    // members matters: the call takes the create info and the queue, so both are built before it
    // and destroyed after it.
    std::shared_ptr<out::service_create_info> create = std::make_shared<out::service_create_info>(
        ST_SESSION_DIR_OUTGOING, 1, reinterpret_cast<tag_service_handle*>(0x50), settings(), "127.0.0.1", PNT_Blocked);
    orvcl::smx::event_queue queue;
    QueueReader reader{queue};
    test_system call{create, queue};
    std::vector<int> infos, states;
    fsm::event::notify_session_state last_state;
};

TEST_F(SessionContext, SignallingCreateInfoFollowsTheDirection)
{
    const auto text = [](const tag_pod_string& t) { return orvcl::pod::copy(t); };
    tag_st_session_create_info out{};
    call.init_st_session_create_info(out);
    EXPECT_EQ(out.direction, ST_SESSION_DIR_OUTGOING);
    EXPECT_EQ(out.version_major, 1);
    EXPECT_EQ(out.protocol, create->protocol);
    EXPECT_EQ(out.callstat, reinterpret_cast<tag_service_handle*>(call.stats));
    EXPECT_EQ(text(out.local_user) + "/" + text(out.local_display_name), "alice/Alice");
    EXPECT_EQ(text(out.remote_user), "bob");
    EXPECT_EQ(out.remote_display_name.data, nullptr) << "an empty text is no text";
    EXPECT_EQ(out.call, nullptr);

    // For an incoming call the parties change places: the local user is the one called, dave, and
    // the remote one is the caller, carol. The same output record is used again, so the values of
    // the outgoing call must be overwritten.
    auto incoming = std::make_shared<in::service_create_info>(create->protocol);
    incoming->from.point = end_point(end_point::user, "carol", "Carol");
    incoming->to.point = end_point(end_point::user, "dave", "Dave");
    // The offer and the peer's user agent are passed to the constructor. Version 1.3 marks the
    // peer as an old one, and the offer's single line becomes the peer's media.
    test_system callee(incoming, queue, lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}}), {}, "Orvane Voice,1.3");
    callee.init_st_session_create_info(out);
    EXPECT_EQ(text(out.local_user) + "/" + text(out.local_display_name), "dave/Dave");
    EXPECT_EQ(text(out.remote_display_name), "Carol");
    EXPECT_TRUE(callee.old_peer);
    ASSERT_TRUE(callee.peer_media);
    EXPECT_EQ(callee.peer_media->media.entries.size(), 1u);
}

// set_media starts from the media in force and changes one medium at a time. The list holds Chat
// and video, and the two audio calls add one entry between them, the second taking the place of
// the first: 2 + 1 = 3.
TEST_F(SessionContext, SetMediaKeepsOneCopyPerMediumOverTheCommittedOnes)
{
    const auto committed_video = video();
    commit({custom("Chat"), committed_video});
    const auto first = audio(PRLSDK_MEDIA_MODE_SENDONLY), second = audio(PRLSDK_MEDIA_MODE_RECVONLY);
    for (const auto& media : {first, second})
        call.set_media(true, media);
    ASSERT_EQ(call.new_media.entries.size(), 3u) << "the committed media are kept";
    // Compared by pointer: a medium that the change does not concern is the same object as before,
    // whereas audio is stored as a new one.
    EXPECT_EQ(call.new_media.entries[1], committed_video);
    const media_info_ptr stored = call.new_media.entries[2];
    EXPECT_NE(stored, second) << "audio is stored as a copy";
    EXPECT_EQ(stored->mode, PRLSDK_MEDIA_MODE_RECVONLY);

    // Custom data is matched by its name, so chat removes Chat. The name other matches nothing and
    // leaves the list alone, which brings 3 entries down to 2.
    call.set_media(false, custom("chat")); // by name in any case
    call.set_media(false, custom("other"));
    EXPECT_EQ(call.new_media.entries.size(), 2u);
    call.commit_media();
    EXPECT_EQ(call.current_media.entries, call.new_media.entries);
}

TEST_F(SessionContext, CommitRefusesAnEmptyRequestAndInternalUpdatesLeaveStreamsAlone)
{
    commit({audio()});
    const auto in_force = call.current_media.entries;
    // The earlier request has been applied already, so this call finds nothing new. Without that
    // check a second commit could replace the media in force.
    call.commit_media(); // nothing requested
    EXPECT_EQ(call.current_media.entries, in_force);
    EXPECT_TRUE(call.new_media_applied);

    add_stream(audio());
    call.peer_media = std::make_shared<session_update_info>(lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}}), rmp::custom_params());
    const auto peer = call.peer_media;
    // A hold named by the header is an internal update. Committing during it puts the requested
    // media in force, but neither the peer's media nor the list of streams is touched.
    call.begin_local_update(invite_type("hold"));
    call.set_new_media(list_of({audio()}));
    call.commit_media();
    EXPECT_EQ(call.peer_media, peer);
    EXPECT_EQ(call.streams.size(), 1u);
    EXPECT_EQ(call.current_media.entries, call.new_media.entries);
}

// Audio is in both lists, custom data only in the old one and video only in the new one, so one
// commit has to keep, drop and add a stream.
TEST_F(SessionContext, MediaChangeReplacesAddsAndDropsStreams)
{
    commit({audio(), custom()});
    test_stream& kept = add_stream(call.current_media.entries[0]);
    test_stream& dropped = add_stream(call.current_media.entries[1]);
    call.begin_local_update({});
    call.set_new_media(list_of({audio(), video()}));
    // Placed among the streams of the update, where a new stream waits until the answer arrives.
    // The commit moves it to the end of the call's own list and leaves the update's list empty.
    test_stream& added = add_stream(video(), &call.update->update_streams);
    const auto answer = session_update_info(lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY}}), {});
    call.commit_media(answer);
    ASSERT_EQ(call.streams.size(), 2u);
    // The same stream object must go on serving audio; only its media record is exchanged, so a
    // running connection is not torn down by the change.
    EXPECT_EQ(call.streams.front().get(), &kept);
    EXPECT_EQ(call.streams.back().get(), &added) << "the new stream follows";
    EXPECT_TRUE(dropped.destroyed) << "custom data is no longer asked for";
    EXPECT_EQ(kept.allocation.media, call.new_media.entries[0]) << "the stream takes the media in force";
    EXPECT_EQ(modes_of(call.peer_media->media), (std::vector<int>{ST_MEDIA_SENDRECV, ST_MEDIA_RECVONLY}));
    // Compared by pointer, so a later change to the answer's lines cannot alter what the call
    // remembers of its peer.
    EXPECT_NE(call.peer_media->media.entries[0], answer.media.entries[0]) << "the peer's media are a copy";
    EXPECT_TRUE(call.update->update_streams.empty());

    // An update that the peer started is committed by its own path, not by an answer.
    call.begin_remote_update(answer);
    call.set_new_media(list_of({audio()}));
    call.commit_media(answer);
    EXPECT_FALSE(call.new_media_applied);
}

// Tokens are handed out by a cursor that moves only when a stream has been made. A second entry of
// a medium makes no stream, and a refused audio stream leaves t1 to the video. In the first row
// the two tokens are used up before custom data, which gets an empty one.
TEST_F(SessionContext, StreamsTakeTheTokensInOrderOnePerMedium)
{
    const struct {
        const char* name;
        std::vector<media_info_ptr> media;
        std::set<int> refused;
        std::vector<std::string> tokens; // per stream made
    } cases[] = {
        {"audio, video, custom", {audio(), video(), custom()}, {}, {"t1", "t2", ""}},
        {"two audio entries", {audio(), audio(PRLSDK_MEDIA_MODE_SENDONLY), video()}, {}, {"t1", "t2"}},
        {"a refused stream keeps its token", {audio(), video(), custom()}, {PRLSDK_MEDIA_TYPE_AUDIO}, {"t1", "t2"}},
        {"unknown type", {std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, "x", 0), video()}, {}, {"t1", "t2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own context, since the cursor stays where the last stream left it and
        // the next row would not start at t1.
        test_system fresh(create, queue);
        fresh.refused = c.refused;
        fresh.set_allocation_info({"t1", "t2"}, "", false);
        stream_list streams;
        fresh.create_streams(streams, list_of(c.media), nullptr);
        std::vector<std::string> tokens;
        // The test system notes a record just before it makes a stream and after its refusal
        // check, so the list shows the streams that came into being, in order.
        for (const auto& made : fresh.made)
            tokens.push_back(made.token);
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(streams.size(), c.tokens.size());
    }
    media_info_ptr odd = audio();
    // The test system answers null for this type, and create_stream has to pass that on as no
    // stream.
    odd->type = PRLSDK_MEDIA_TYPE_NONE;
    stream_list streams;
    EXPECT_FALSE(call.create_stream(odd, "t", nullptr));

    // The allocation record carries the call's side and settings.
    call.create_stream(audio(), "t", nullptr);
    // The last record made is the one of the call just above.
    const stream_allocation_info& made = call.made.back();
    EXPECT_TRUE(made.caller);
    EXPECT_EQ(made.end_point_type, 1);
    EXPECT_EQ(made.relay, "relay.test");
    EXPECT_EQ(made.callstat, call.stats);
    EXPECT_EQ(made.nat_type, PNT_Blocked);
}

TEST_F(SessionContext, ADeletedStreamIsGoneAndItsEventComesAfterThoseQueued)
{
    add_stream(audio());
    test_stream& second = add_stream(video());
    call.begin_local_update({});
    // This stream is in the update's list only, so finding it depends on what kind of update is
    // running.
    test_stream& update_stream = add_stream(custom(), &call.update->update_streams);
    EXPECT_TRUE(call.stream_exists(&update_stream)) << "a media change's streams belong to the call";
    // Turns the running update into a hold in place. The stream is still in the list, but a hold
    // has no streams of its own, so the lookup no longer considers it.
    call.update->info.params = invite_type("hold");
    EXPECT_FALSE(call.stream_exists(&update_stream)) << "not during a hold";

    // Posted first as a marker. The destroyed event must queue up behind it, so that events
    // already waiting are handled before the stream's end is reported.
    queue.post(fsm::event::play_disconnect_done{});
    call.delete_stream(std::next(call.streams.begin()));
    EXPECT_FALSE(call.stream_exists(&second));
    // The reference is still good although the list has let the stream go, because the event
    // waiting in the queue holds it.
    EXPECT_TRUE(second.destroyed);
    auto first_event = queue.pop();
    ASSERT_TRUE(first_event);
    EXPECT_EQ(first_event->id(), fsm::event::play_disconnect_done::id);
    const auto destroyed = reader.next<fsm::event::stream_destroyed>(0ms);
    ASSERT_TRUE(destroyed);
    EXPECT_EQ(destroyed->stream.get(), &second) << "the event keeps the stream alive";
}

TEST_F(SessionContext, ConnectOnceThenStartTheConnectedStreamsInForce)
{
    commit({audio(), video(), custom()});
    // Requesting video without a camera reports a message of its own, which would disturb the
    // exact comparisons below.
    infos.clear(); // no camera here
    call.peer_media = std::make_shared<session_update_info>(
        lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_CUSTOM, ST_MEDIA_SENDRECV}}), rmp::custom_params());
    test_stream& sound = add_stream(call.current_media.entries[0]);
    add_stream(call.current_media.entries[1]); // the peer offers no video
    test_stream& data = add_stream(call.current_media.entries[2]);
    // A second audio stream. Connecting leaves it in the list, so 4 streams less the video make 3,
    // and it is taken out by hand afterwards.
    test_stream& stray = add_stream(audio()); // not in force... and of a type already connected
    call.connect_streams();
    ASSERT_EQ(call.streams.size(), 3u) << "the video stream found no peer line";
    call.streams.remove_if([&](const stream_ptr& s) { return s.get() == &stray; });
    // A second call must do nothing, neither connecting the streams again nor dropping one of
    // them.
    call.connect_streams(); // once per call
    EXPECT_EQ(call.streams.size(), 2u);

    // Set by hand, as test streams have no network to report a connection. A stream starts only
    // when it is connected, its medium is in force and the call is not on hold.
    sound.connected = data.connected = true;
    call.held_locally = true;
    call.start_media();
    EXPECT_FALSE(sound.media_started) << "nothing starts on hold";
    call.held_locally = false;
    // The exception of one stream must not keep the others from starting: the failure becomes
    // message 7 for audio, and custom data still starts in the same pass.
    sound.fail_start = true;
    call.start_media();
    EXPECT_EQ(infos, (std::vector<int>{7})) << "custom data reports nothing";
    EXPECT_TRUE(data.media_started);
    sound.fail_start = false;
    // The failed stream is tried again, since it was not marked as started, and success adds
    // message 49.
    call.start_media();
    EXPECT_EQ(infos, (std::vector<int>{7, 49}));
    call.start_media();
    EXPECT_EQ(infos.size(), 2u) << "a started stream starts once";

    // Replaces the media in force directly, so that the video stream added next is connected but
    // not listed.
    call.current_media = list_of({audio(), custom()});
    test_stream& unlisted = add_stream(video());
    unlisted.connected = true;
    call.start_media();
    EXPECT_FALSE(unlisted.media_started) << "media not in force are left alone";
}

// The end of the call waits for play_disconnect_done, so the event has to come even when nobody
// can play the tone. With a working audio stream nothing is posted at once, as the tone has yet to
// end. If the stream throws, the event is posted in its place.
TEST_F(SessionContext, DisconnectToneEndsAtOnceWithoutAnAudioStreamPlayingIt)
{
    const struct {
        const char* name;
        std::vector<media_info_ptr> media;
        bool tone_fails, done_at_once;
    } cases[] = {
        {"no stream", {}, false, true},
        {"custom data only", {custom()}, false, true},
        {"audio", {custom(), audio()}, false, false},
        {"audio that fails", {audio()}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call.streams.clear();
        for (const auto& media : c.media)
            add_stream(media).fail_tone = c.tone_fails;
        call.play_disconnect();
        EXPECT_EQ(reader.next<fsm::event::play_disconnect_done>(0ms).has_value(), c.done_at_once);
        // Also called in the rows where no tone ever started, which it has to accept.
        call.stop_disconnect();
    }
}

TEST_F(SessionContext, StopReportsTheStatisticsThenStateEleven)
{
    add_stream(audio());
    add_stream(custom());
    call.stop();
    EXPECT_TRUE(call.streams.empty());
    // The order counts: -3 stands for the statistics, and they must go out before state 11
    // announces the end. That last state lists no media, since the streams are gone by then.
    EXPECT_EQ(states, (std::vector<int>{-3, 11}));
    EXPECT_TRUE(last_state.media.entries.empty());
    EXPECT_TRUE(reader.next<fsm::event::stream_destroyed>(0ms));
}

// Types 1 to 4 are local hold, local resume, remote hold and remote resume; 5 and 6 are a local
// and a remote media change. The header is compared by exact case, so Hold counts as an ordinary
// change.
TEST_F(SessionContext, UpdateTypesAndTheirTokenCounts)
{
    const struct {
        bool local;
        const char* kind;
        int type, tokens;
    } cases[] = {
        {true, "hold", 1, 0},   {true, "resume", 2, 0},  {true, "", 5, 1},       {true, "Hold", 5, 1},
        {false, "hold", 3, 0},  {false, "resume", 4, 0}, {false, "other", 6, 1},
    };
    commit({audio()});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local ? "local " : "remote ") + c.kind);
        // Only audio is in force, so a change adds two media and each needs a token. The tokens
        // column matters only as zero or not: hold and resume need none.
        call.set_new_media(list_of({audio(), video(), custom()}));
        call.old_peer = false;
        call.peer_version = "Orvane Voice,2.0";
        if (c.local)
            call.begin_local_update(invite_type(c.kind));
        else
            call.begin_remote_update(session_update_info({}, invite_type(c.kind)));
        EXPECT_EQ(call.get_media_update_type(), c.type);
        // Video and custom data are new: a change needs 2 tokens.
        EXPECT_EQ(call.get_update_token_num(), c.tokens == 0 ? 0 : 2);
        // True means that the update can go on without asking for an allocation.
        EXPECT_EQ(call.send_allocation_info_request(), c.tokens == 0) << "nothing to ask for";
        call.end_update();
        EXPECT_TRUE(call.new_media_applied);
    }
    EXPECT_EQ(call.get_media_update_type(), 0);
    // Without a running update there is nothing to count, and the call throws instead of answering
    // 0.
    EXPECT_THROW(call.get_update_token_num(), std::runtime_error);
}

// A re-offer that names no kind: a legacy peer's (a known version up to 1.8) is read by its own
// form, anyone else's as RFC 3264 has it, a resume only while the peer holds.
TEST_F(SessionContext, PlainReoffersHoldAndResumeByTheirModes)
{
    // What the peer offered last, and the measure for reading a plain re-offer. A hold or resume
    // has to name the same media; resume below repeats these very modes.
    call.peer_media = std::make_shared<session_update_info>(
        lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY}}), rmp::custom_params());
    // Its lines stand in the other order than the peer's current ones, so they have to be matched
    // by type and not by position.
    const auto hold = lines({{ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDONLY}, {ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY}});
    const auto resume = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY}});
    const auto change = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}});
    const auto inactive = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_INACTIVE}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDONLY}});
    // Only one of the lines stops receiving, which is not enough for a hold, so it reads as a
    // media change.
    const auto half = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDONLY}});
    // The all-zero address marks a hold although the line says sendrecv. It also counts with one
    // line against the peer's two, unlike the direction form.
    auto older_form = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}});
    older_form.entries.front()->address = "0.0.0.0";
    // The rows come in groups by user agent. A legacy peer's resume is accepted without a hold
    // before it, while for the others the same offer is a resume only if held_by_remote is set,
    // and otherwise a change. In the last two rows the header contradicts the lines and wins.
    const struct {
        const char* user_agent;
        const media_connection_list& offer;
        const char* header;
        bool held_by_remote;
        int type;
    } cases[] = {
        {"Orvane Voice,1.8", hold, "", false, 3},
        {"Orvane Voice,1.8", resume, "", false, 4},
        {"Orvane Voice,1.8", change, "", false, 6},
        {"Orvane Voice,1.8", inactive, "", false, 6}, // its own form sends only
        {"Orvane Voice,0.9", hold, "", false, 3},
        {"Orvane Voice,1.9", hold, "", false, 3},
        {"Orvane Voice,2.0", hold, "", false, 3},
        {"Orvane Voice,2.0", inactive, "", false, 3},
        {"Orvane Voice,2.0", change, "", false, 6},
        {"Orvane Voice,2.0", half, "", false, 6},
        {"Orvane Voice,2.0", older_form, "", false, 3},
        {"Orvane Voice,2.0", resume, "", true, 4},
        {"Orvane Voice,2.0", resume, "", false, 6}, // nothing to resume
        {"Orvane Voice,2.0", change, "", true, 6},
        {"baresip v1.0.0", hold, "", false, 3}, // no version: a standard client
        {"", resume, "", true, 4},
        {"Orvane Voice,1.2", hold, "resume", false, 4}, // the header alone decides
        {"Orvane Voice,2.0", resume, "hold", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user_agent) + " " + c.header + (c.held_by_remote ? " held" : ""));
        call.peer_version = c.user_agent;
        call.held_by_remote = c.held_by_remote;
        // Starts a new update over the one of the previous row; the type must come from this offer
        // alone.
        call.begin_remote_update(session_update_info(c.offer, invite_type(c.header)));
        EXPECT_EQ(call.get_media_update_type(), c.type);
    }
    EXPECT_FALSE(call.is_remote_hold_request(session_update_info(change, {}))) << "different media size";
    EXPECT_FALSE(call.is_remote_resume_request(session_update_info(change, {})));
    // An existing but empty peer record still compares with an empty offer, and with no line to
    // contradict it the result is a hold. With no record at all there is nothing to compare.
    call.peer_media = std::make_shared<session_update_info>();
    EXPECT_TRUE(call.is_remote_hold_request(session_update_info())) << "nothing against nothing is a hold";
    call.peer_media.reset();
    EXPECT_FALSE(call.is_remote_hold_request(session_update_info()));
}

// RFC 3264 section 8.4: a standard client's hold is answered receive-only where it still sends
// and inactive where it does not (or where this end holds too), and its resume while this end
// holds send-only; our own peers' and legacy peers' holds are answered inactive as they expect.
TEST_F(SessionContext, HoldAndResumeAreAnsweredByTheDirectionsTheyOffer)
{
    commit({audio(), video()});
    // Both streams could send and receive, so a narrower direction in an answer comes from the
    // hold and not from the stream.
    add_stream(call.current_media.entries[0]).connection_mode = rm_network_conn_send_receive;
    add_stream(call.current_media.entries[1]).connection_mode = rm_network_conn_send_receive;
    const auto offer = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_INACTIVE}});
    // The older form says hold through the address, and its directions then tell what the peer
    // still sends. Audio with sendrecv is answered receive-only; video with recvonly sends nothing
    // and is answered inactive.
    auto older_form = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_RECVONLY}});
    for (const auto& line : older_form.entries)
        line->address = "0.0.0.0";
    // The offer is a reference. In the legacy row it is bound to a temporary, which lives as long
    // as the array because the array is an aggregate initialised with braces. Giving the struct a
    // constructor would end that and leave the reference dangling.
    const struct {
        const char* name;
        const char* user_agent;
        const media_connection_list& offer;
        const char* header;
        bool held_locally;
        std::vector<int> modes;
    } cases[] = {
        {"standard", "baresip v1.0.0", offer, "", false, {ST_MEDIA_RECVONLY, ST_MEDIA_INACTIVE}},
        {"older form", "Orvane Voice,2.0", older_form, "", false, {ST_MEDIA_RECVONLY, ST_MEDIA_INACTIVE}},
        {"both hold", "baresip v1.0.0", offer, "", true, {ST_MEDIA_INACTIVE, ST_MEDIA_INACTIVE}},
        {"own peer", "Orvane Voice,2.0", offer, "hold", false, {ST_MEDIA_INACTIVE, ST_MEDIA_INACTIVE}},
        {"legacy peer", "Orvane Voice,1.8", lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDONLY}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDONLY}}),
         "", false, {ST_MEDIA_INACTIVE, ST_MEDIA_INACTIVE}},
    };
    // Two lines, as many as the offers have; a plain offer with another number of media would not
    // be read as a hold by its directions.
    call.peer_media = std::make_shared<session_update_info>(
        lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV}}), rmp::custom_params());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call.peer_version = c.user_agent;
        call.held_locally = c.held_locally;
        call.begin_remote_update(session_update_info(c.offer, invite_type(c.header)));
        // Checked first, because the answer's lines depend on the type and a wrong one would make
        // the modes below meaningless.
        ASSERT_EQ(call.get_media_update_type(), update_remote_hold);
        EXPECT_EQ(modes_of(call.answer_lines()), c.modes);
        call.end_update();
    }

    call.held_locally = true;
    // Needed for the pass without a header: a plain offer is a resume only while the peer is
    // holding.
    call.held_by_remote = true;
    const auto resume = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV}});
    for (const char* header : {"", "resume"}) {
        SCOPED_TRACE(std::string("resume ") + header);
        call.peer_version = *header != 0 ? "Orvane Voice,2.0" : "baresip v1.0.0";
        call.begin_remote_update(session_update_info(resume, invite_type(header)));
        ASSERT_EQ(call.get_media_update_type(), update_remote_resume);
        // This end still holds in both passes. The standard client is told so by send-only lines,
        // while our own peer, which names the resume in the header, gets the streams' own
        // directions.
        const int ours = *header != 0 ? ST_MEDIA_SENDRECV : ST_MEDIA_SENDONLY;
        EXPECT_EQ(modes_of(call.answer_lines()), (std::vector<int>{ours, ours}));
        call.end_update();
    }
}

TEST_F(SessionContext, ReofferAndAnswerLinesByUpdateType)
{
    commit({audio(), video(PRLSDK_MEDIA_MODE_RECVONLY)});
    test_stream& sound = add_stream(call.current_media.entries[0]);
    test_stream& picture = add_stream(call.current_media.entries[1]);
    // Audio goes both ways and the picture is only received. The second line is the telling one in
    // each row, since inverting sendrecv changes nothing.
    sound.connection_mode = rm_network_conn_send_receive;
    picture.connection_mode = rm_network_conn_receive_only;
    const std::vector<int> none;
    // Local resume and both changes write the receive-only picture as send-only. A remote resume
    // writes it as it is, recvonly. A local hold makes each line send-only, and a remote one that
    // names itself in the header makes each inactive.
    const struct {
        bool local;
        const char* kind;
        std::vector<int> modes;
    } cases[] = {
        {true, "hold", {ST_MEDIA_SENDONLY, ST_MEDIA_SENDONLY}},
        {true, "resume", {ST_MEDIA_SENDRECV, ST_MEDIA_SENDONLY}}, // inverted
        {true, "", {ST_MEDIA_SENDRECV, ST_MEDIA_SENDONLY}},       // the media asked for, inverted
        {false, "hold", {ST_MEDIA_INACTIVE, ST_MEDIA_INACTIVE}},
        {false, "resume", {ST_MEDIA_SENDRECV, ST_MEDIA_RECVONLY}},
        {false, "", {ST_MEDIA_SENDRECV, ST_MEDIA_SENDONLY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local ? "local " : "remote ") + c.kind);
        call.peer_version = "Orvane Voice,2.0";
        call.set_new_media(list_of({audio(), video(PRLSDK_MEDIA_MODE_RECVONLY)}));
        const auto offer = lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}, {ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDONLY}});
        if (c.local)
            call.begin_local_update(invite_type(c.kind));
        else
            call.begin_remote_update(session_update_info(offer, invite_type(c.kind)));
        EXPECT_EQ(modes_of(c.local ? call.reoffer_lines() : call.answer_lines()), c.modes);
        // A re-offer belongs to a local update and an answer to a remote one. Asking for the other
        // kind gives an empty list and no error.
        EXPECT_EQ(modes_of(c.local ? call.answer_lines() : call.reoffer_lines()), none) << "the other side's list";
        call.end_update();
    }
    EXPECT_EQ(call.get_media_connection_list().entries.front()->bandwidth, create->sdk_settings.get_bandwidth());
}

TEST_F(SessionContext, ARemoteChangeDropsTheMediaItsOfferLacks)
{
    commit({audio()});
    add_stream(call.current_media.entries[0]);
    call.peer_version = "Orvane Voice,2.0";
    // The offer names audio alone, so the rest of the request has to go. The rows cover removal at
    // the end of the list, of two neighbours, where a careless loop would skip the second, and of
    // everything.
    const struct {
        const char* name;
        std::vector<media_info_ptr> asked;
        int kept;
    } cases[] = {
        {"the last medium", {audio(), custom()}, 1},
        {"two in a row", {video(), custom(), audio()}, 1},
        {"all", {video(), custom()}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call.set_new_media(list_of(c.asked));
        call.begin_remote_update(session_update_info(lines({{ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV}}), {}));
        EXPECT_EQ(call.combine_local_update_streams().entries.size(), static_cast<size_t>(c.kept));
        // The requested media themselves are cut down as well, so a later commit cannot bring back
        // what the peer did not offer.
        EXPECT_EQ(call.new_media.entries.size(), static_cast<size_t>(c.kept));
        call.end_update();
    }
}

TEST_F(SessionContext, ReadinessCountsTheComponentsEachStreamHas)
{
    commit({audio(), custom()});
    // Makes the streams of the committed media, one per medium. The answer to the peer has to wait
    // until their local addresses are known.
    call.discover_connection_info();
    ASSERT_EQ(call.streams.size(), 2u);
    media_stream* sound = call.streams.front().get();
    EXPECT_FALSE(call.is_connection_info_ready());
    call.set_stream_connection_info(true, sound, gathered());
    EXPECT_TRUE(call.is_connection_info_ready()) << "no RTCP service: RTP alone; custom data: nothing";

    // A media change waits for its own streams only.
    call.set_new_media(list_of({audio(), custom(), video()}));
    EXPECT_EQ(infos, (std::vector<int>{50})) << "no camera here";
    infos.clear();
    call.begin_local_update({});
    EXPECT_EQ(call.get_update_token_num(), 1);
    call.discover_connection_info();
    ASSERT_EQ(call.update->update_streams.size(), 1u);
    EXPECT_FALSE(call.is_connection_info_ready());
    // Failure shows in two ways, a status that is not 0 and no candidate. It is reported as
    // message 25 for video, yet the stream counts as finished, or the update would wait for ever.
    network_connection_info failed = gathered("");
    failed.status = 1;
    call.set_stream_connection_info(true, call.update->update_streams.front().get(), failed);
    EXPECT_TRUE(call.is_connection_info_ready()) << "a failed relay still completes the information";
    EXPECT_EQ(infos, (std::vector<int>{25}));
    // As a hold the update has no streams to wait for, so it is ready whatever its list contains.
    call.update->info.params = invite_type("hold");
    EXPECT_TRUE(call.is_connection_info_ready());

    // Built from a real allocation record but put in no list, so the context must tell it apart by
    // its address.
    test_stream stranger(queue, call.made.front());
    call.set_stream_connection_info(true, &stranger, failed);
    EXPECT_EQ(infos.size(), 1u) << "a stream of no call is ignored";
}

TEST_F(SessionContext, StreamsWithoutCandidatesAreDroppedButCustomDataStays)
{
    test_stream& with = add_stream(audio());
    test_stream& without = add_stream(video());
    add_stream(custom());
    // Three states side by side: information with a candidate, information without one, and custom
    // data with no information at all. Only the second is a reason to drop a stream.
    with.local_rtp = std::make_unique<network_connection_info>(gathered());
    without.local_rtp = std::make_unique<network_connection_info>(gathered(""));
    // A running update keeps the check from removing anything. Once it has ended, the same call
    // drops the video and posts an error for it.
    call.begin_local_update({});
    call.verify_stream_connection_info();
    EXPECT_EQ(call.streams.size(), 3u) << "not during an update";
    call.end_update();
    call.verify_stream_connection_info();
    ASSERT_EQ(call.streams.size(), 2u);
    EXPECT_EQ(call.streams.back()->get_type(), PRLSDK_MEDIA_TYPE_CUSTOM);
    const auto error = reader.next<fsm::event::media_error>(0ms);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->media_type, PRLSDK_MEDIA_TYPE_VIDEO);
    EXPECT_EQ(error->kind, 4);
}

TEST_F(SessionContext, ConnectionReportsAndEngineErrorsBecomeSessionInformation)
{
    // Losing RTP is reported for each medium. Losing RTCP is reported for video only, though the
    // stream is marked as not connected in all six rows.
    const struct {
        prlsdk_media_type type;
        bool rtp;
        int info;
    } losses[] = {
        {PRLSDK_MEDIA_TYPE_AUDIO, true, 24}, {PRLSDK_MEDIA_TYPE_VIDEO, true, 25}, {PRLSDK_MEDIA_TYPE_CUSTOM, true, 26},
        {PRLSDK_MEDIA_TYPE_AUDIO, false, 0}, {PRLSDK_MEDIA_TYPE_VIDEO, false, 25}, {PRLSDK_MEDIA_TYPE_CUSTOM, false, 0},
    };
    for (const auto& c : losses) {
        SCOPED_TRACE(std::to_string(c.type) + (c.rtp ? " rtp" : " rtcp"));
        media_info_ptr media = audio();
        // Only the type is overwritten, which is enough here because the report is chosen by the
        // stream's type.
        media->type = c.type;
        test_stream& stream = add_stream(media);
        infos.clear();
        call.process_connection_status(&stream, {0, "", 2}, c.rtp);
        EXPECT_EQ(infos, c.info ? std::vector<int>{c.info} : std::vector<int>{});
        EXPECT_FALSE(stream.connected);
        // A default status means connected, and it sets the flag again after the loss.
        call.process_connection_status(&stream, {}, c.rtp);
        EXPECT_TRUE(stream.connected);
    }
    // Code 1 has no meaning of its own and gives the general message of the medium: 7, 8 or 9.
    // Code 8035 has its own message for audio and video, while custom data falls back to 9.
    const struct {
        prlsdk_media_type type;
        int32_t code;
        int info;
    } errors[] = {
        {PRLSDK_MEDIA_TYPE_AUDIO, 1, 7},       {PRLSDK_MEDIA_TYPE_VIDEO, 1, 8},       {PRLSDK_MEDIA_TYPE_CUSTOM, 1, 9},
        {PRLSDK_MEDIA_TYPE_AUDIO, 8035, 10},   {PRLSDK_MEDIA_TYPE_VIDEO, 8035, 11},   {PRLSDK_MEDIA_TYPE_CUSTOM, 8035, 9},
        {PRLSDK_MEDIA_TYPE_AUDIO, 9004, 5},    {PRLSDK_MEDIA_TYPE_VIDEO, 9005, 5},    {PRLSDK_MEDIA_TYPE_AUDIO, 9003, 20},
        {PRLSDK_MEDIA_TYPE_VIDEO, 12105, 51},  {PRLSDK_MEDIA_TYPE_VIDEO, 120103, 52}, {PRLSDK_MEDIA_TYPE_VIDEO, 120104, 53},
    };
    for (const auto& c : errors)
        EXPECT_EQ(map_flux_channel_error(c.type, c.code), c.info) << c.type << " " << c.code;
    infos.clear();
    test_stream& picture = add_stream(video());
    call.process_flux_channel_error(&picture, 120103);
    // Reports the chosen channel. It is only stored on the stream, so infos still holds the single
    // error from the line before.
    call.process_comp_status(&picture, 3);
    EXPECT_EQ(infos, (std::vector<int>{52}));
    EXPECT_EQ(picture.transport_type, 3);
}

TEST_F(SessionContext, VolumeArithmeticAndControlsWithoutAudioStreams)
{
    // Percent is limited to 0..100 and scaled to 0..255 with the fraction cut off: 50 * 255 / 100
    // = 127.5 gives 127. Going back, 127 * 100 / 255 = 49.8 gives 49, so a round trip may lose one
    // percent.
    const struct {
        int percent, pin;
    } volumes[] = {{50, 127}, {0, 0}, {100, 255}, {200, 255}, {-20, 0}};
    for (const auto& c : volumes)
        EXPECT_EQ(percent_to_pin_volume(c.percent), c.pin) << c.percent;
    EXPECT_EQ(pin_volume_to_percent(127), 49);
    EXPECT_EQ(pin_volume_to_percent(255), 100);

    // With no audio stream the controls have nothing to act on and still answer true. The caller's
    // variable must then keep its value, as the result does not tell whether a volume was read.
    add_stream(video());
    int percent = 33;
    EXPECT_TRUE(call.get_spk_vol(percent));
    EXPECT_EQ(percent, 33) << "left unchanged";
    EXPECT_TRUE(call.set_spk_vol(50));
    for (bool (session_system::*control)() : {&session_system::mute_spk, &session_system::unmute_spk,
                                              &session_system::mute_mic, &session_system::unmute_mic})
        EXPECT_TRUE((call.*control)());
    EXPECT_TRUE(call.send_dtmf(5));
    // Starting a track without an audio channel must leave no player behind, which is why stopping
    // it afterwards answers false.
    call.start_sound_track("/nonexistent.wav", 1.0f, 0);
    call.send_sound_board("/nonexistent.wav");
    EXPECT_FALSE(call.sound_track_player) << "no audio channel";
    EXPECT_FALSE(call.stop_sound_track());
}

TEST_F(SessionContext, SoundPlayerCodesBecomeEvents)
{
    // The event takes the third and fourth numbers, 1200 and 48000; the pin in front is not part
    // of it.
    int32_t position[4] = {7, 0, 1200, 48000}; // pin, then the position
    call.sound_track_callback(2, nullptr);
    call.sound_track_callback(3, position);
    call.sound_track_callback(4, nullptr);
    call.sound_track_callback(1, nullptr);
    // The board has no position to report. Its three codes make two events, one for playing and
    // one for the end, and the last check makes sure that nothing more follows.
    call.sound_board_callback(2, nullptr);
    call.sound_board_callback(3, nullptr);
    call.sound_board_callback(4, nullptr);
    const auto playing = reader.next<fsm::event::notify_sound_track_streaming_status>(0ms);
    const auto pos = reader.next<fsm::event::notify_sound_track_streaming_pos>(0ms);
    const auto ended = reader.next<fsm::event::notify_sound_track_streaming_status>(0ms);
    ASSERT_TRUE(playing && pos && ended);
    EXPECT_TRUE(playing->streaming);
    EXPECT_FALSE(ended->streaming);
    EXPECT_EQ(pos->first, 1200);
    EXPECT_EQ(pos->second, 48000);
    const auto board_on = reader.next<fsm::event::notify_sound_board_status>(0ms);
    const auto board_off = reader.next<fsm::event::notify_sound_board_status>(0ms);
    ASSERT_TRUE(board_on && board_off);
    EXPECT_TRUE(board_on->playing);
    EXPECT_FALSE(board_off->playing);
    EXPECT_FALSE(reader.next<fsm::event::notify_sound_board_status>(0ms)) << "other codes post nothing";
}

// The application gets the raw pixels and later hands back that pointer, so the context keeps each
// buffer alive until then and finds it by its data address.
TEST_F(SessionContext, SnapshotsStayUntilFreed)
{
    auto picture = [](unsigned char fill) { return std::make_shared<std::vector<unsigned char>>(16, fill); };
    const auto first = picture(1), second = picture(2);
    for (const auto& p : {first, second})
        call.save_snapshot(fsm::event::fluxch::video_snapshot(nullptr, 2, 4, 4, 16, p));
    // A snapshot without pixels is not kept, as there would be no address to free it by.
    call.save_snapshot(fsm::event::fluxch::video_snapshot(nullptr, 2, 0, 0, 0, nullptr));
    call.free_snapshot(second->data());
    // The address of a picture that was never saved matches nothing and removes nothing. The count
    // is 2 saved less 1 freed.
    call.free_snapshot(picture(3)->data());
    ASSERT_EQ(call.snapshots.size(), 1u);
    EXPECT_EQ(call.snapshots.front(), first);
}

TEST_F(SessionContext, FrameRateAverageOfAtMost501Samples)
{
    EXPECT_EQ(call.get_average_incoming_frame_rate(), 0) << "no video stream";
    add_stream(video());
    // Nine samples of 29 and one of 38 make 299, and 299 / 10 = 29.9. The statistics store the
    // rate as a whole number with the fraction cut off, hence 29 and not 30.
    for (int i = 0; i < 10; ++i)
        call.update_incoming_frame_rate(i % 10 == 9 ? 38 : 29); // 29.9
    EXPECT_DOUBLE_EQ(call.get_average_incoming_frame_rate(), 29.9);
    std::string stored;
    callstat_getstats_by_name(call.stats, k_stat_incoming_frame_rate, stored);
    EXPECT_EQ(stored, "29");
    // Fills up the remaining samples to 501. After that a new one is ignored, so even a rate of
    // 1000 leaves the average and the count where they were.
    for (int i = 10; i < 501; ++i)
        call.update_incoming_frame_rate(30);
    const double full = call.get_average_incoming_frame_rate();
    call.update_incoming_frame_rate(1000);
    EXPECT_DOUBLE_EQ(call.get_average_incoming_frame_rate(), full);
    EXPECT_EQ(call.frame_rate_samples, 501);
}

TEST_F(SessionContext, ConnectedStatesReportTheMediaWithTheDevicesInForce)
{
    // Only the committed media have the flag and the microphone. The stream below gets plain
    // audio, so finding them in the report proves that they were taken from the media in force.
    auto in_force = std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, 5);
    in_force->capture.push_back({device_kind_named, "mic"});
    commit({in_force});
    add_stream(audio()).connection_mode = rm_network_conn_send_receive;
    // With the audio stream this makes 13, more than a report carries. Audio comes first in the
    // list, so it is among the 10 that are reported.
    for (int i = 0; i < 12; ++i)
        add_stream(custom("data" + std::to_string(i)));
    rmp::custom_params params;
    params.content.set("hello", "orv-custom-data", "");
    call.notify_connect_ack(params);
    EXPECT_EQ(last_state.state, 5);
    EXPECT_EQ(last_state.custom_body.size(), 1u);
    // The custom body belongs to the one notification it was passed to; the next state must not
    // repeat it.
    call.notify_established();
    EXPECT_EQ(last_state.state, 6);
    EXPECT_EQ(last_state.custom_body.size(), 0u);
    ASSERT_EQ(last_state.media.entries.size(), 10u) << "the first 10 lines";
    const auto* reported = dynamic_cast<const audio_media_info*>(last_state.media.entries[0].get());
    ASSERT_NE(reported, nullptr);
    EXPECT_EQ(reported->flag, 5);
    ASSERT_EQ(reported->capture.size(), 1u);
    EXPECT_EQ(reported->capture[0].name, "mic");
}

TEST_F(SessionContext, DefaultDevicesByModeAndPreference)
{
    // The process id keeps the pipes of test runs that go on at the same time apart.
    const std::string pipe = (std::filesystem::temp_directory_path() / ("mic_" + std::to_string(::getpid()))).string();
    prldm_test::PulseServer server({
        "load-module module-null-sink sink_name=speaker_one",
        "load-module module-null-sink sink_name=speaker_two",
        "load-module module-pipe-source source_name=mic_one file=" + pipe + "_1",
        "load-module module-pipe-source source_name=mic_two file=" + pipe + "_2",
        "set-default-sink speaker_one",
        "set-default-source mic_one",
    });
    ASSERT_TRUE(server.running()) << "pulseaudio did not start";
    // Writes each device as its kind, a colon and the part of its name before the tab. A name
    // without a tab is taken whole, since substr then gets npos as its length.
    const auto names = [](const media_device_list& list) {
        std::string all;
        for (const auto& d : list)
            all += std::to_string(d.kind) + ":" + d.name.substr(0, d.name.find('\t')) + " ";
        return all;
    };
    // The mode decides which side is filled: receive-only needs a speaker, send-only a microphone
    // and inactive neither. A list that already names a device is left as it is. In the last row
    // gone is not on the sound server and is left out, and the default mic_one follows the
    // preferences that remain.
    const struct {
        const char* name;
        prlsdk_media_mode mode;
        media_device_list given_capture, preferred_capture, preferred_render;
        std::string capture, render;
    } cases[] = {
        {"inactive", PRLSDK_MEDIA_MODE_INACTIVE, {}, {}, {}, "", ""},
        {"receive only", PRLSDK_MEDIA_MODE_RECVONLY, {}, {}, {}, "", "3:speaker_one "},
        {"send only", PRLSDK_MEDIA_MODE_SENDONLY, {}, {}, {}, "3:mic_one ", ""},
        {"named capture kept", PRLSDK_MEDIA_MODE_SENDRECV, {{3, "given"}}, {}, {}, "3:given ", "3:speaker_one "},
        {"preferences in order", PRLSDK_MEDIA_MODE_SENDRECV, {}, {{2, ""}, {3, "mic_two\t0"}, {3, "gone\t9"}},
         {{3, "speaker_two\t0"}}, "2: 3:mic_two 3:mic_one ", "3:speaker_two "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call.default_audio_capture = c.preferred_capture;
        call.default_audio_render = c.preferred_render;
        audio_media_info media(c.mode);
        media.capture = c.given_capture;
        call.init_default_audio_devices(media);
        EXPECT_EQ(names(media.capture), c.capture);
        EXPECT_EQ(names(media.render), c.render);
    }

    // Preferred cameras are checked against those present, and the order of the preferences is
    // kept, so the second of the two cameras comes first.
    parlane_test::VirtualCameras cameras("pattern:640x480@30;pattern:320x240@15");
    call.default_video_capture = {{3, "pattern:320x240@15"}, {2, ""}};
    call.default_video_render = {{4, ""}};
    video_media_info picture(PRLSDK_MEDIA_MODE_SENDRECV);
    call.init_default_video_devices(picture);
    EXPECT_EQ(names(picture.capture), "3:pattern:320x240@15 2: ");
    EXPECT_EQ(names(picture.render), "4: ");
    // Takes all cameras away. The preferred one is now missing, so the list stays empty and
    // message 50 is sent; with cameras present nothing was reported.
    cameras.set("");
    video_media_info none(PRLSDK_MEDIA_MODE_SENDONLY);
    call.default_video_capture = {{3, "pattern:320x240@15"}};
    call.init_default_video_devices(none);
    EXPECT_TRUE(none.capture.empty());
    EXPECT_EQ(infos, (std::vector<int>{50})) << "no camera at all";
}

// The custom data of an allocation answer: body parts, then headers.
struct answer {
    std::vector<std::pair<std::string, std::string>> body, headers;
};

// The answer's C record, pointing into the answer.
class answer_record {
public:
    // Copies no text: the items are views into the strings of the answer, which therefore has to
    // outlive this object.
    explicit answer_record(const answer& from) : body_(items(from.body)), headers_(items(from.headers)) {}
    tag_orvane_custom_data custom()
    {
        // The result points into the two vectors, so it can be used only while this object exists.
        return {{static_cast<int32_t>(body_.size()), body_.data()}, {static_cast<int32_t>(headers_.size()), headers_.data()}};
    }

private:
    static std::vector<tag_orvane_extension_data> items(const std::vector<std::pair<std::string, std::string>>& list)
    {
        std::vector<tag_orvane_extension_data> out;
        for (const auto& [name, value] : list)
            out.push_back({rmp::pod_view(name), rmp::pod_view(value)});
        return out;
    }
    std::vector<tag_orvane_extension_data> body_, headers_;
};

// Each token is one letter repeated and a closing digit, so its length is exact. Number 0 is
// aaaaaaa0 and number 26 is aaaaaaa6: the letters start again after 26, but the digit keeps the 33
// tokens used here distinct.
std::vector<std::string> generated_tokens(int count, size_t length = 8)
{
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i)
        tokens.push_back(std::string(length - 1, static_cast<char>('a' + i % 26)) + std::to_string(i % 10));
    return tokens;
}

std::string tokens_xml(int count, size_t length = 8)
{
    std::string text = "<tokens>";
    for (const std::string& token : generated_tokens(count, length))
        text += "<token>" + token + "</token>";
    return text + "</tokens>";
}

// Puts the adapter on a real signalling session and feeds it codes directly, without a peer, to
// see which events it posts to the call's queue.
class SignallingAdapter : public call_session_test::CallSession {
protected:
    void SetUp() override
    {
        open(ST_SESSION_DIR_OUTGOING);
        adapter = std::make_unique<prlsdk::st_session>(session, queue);
        // The adapter has taken the session over. Left set, the pointer would let the base fixture
        // release it a second time.
        session = nullptr; // the adapter releases it
    }
    void TearDown() override { adapter.reset(); }

    orvcl::smx::event_queue queue;
    QueueReader reader{queue};
    std::unique_ptr<prlsdk::st_session> adapter;
};

TEST_F(SignallingAdapter, AllocationAnswers)
{
    // Complete pairs count and an unclosed tag is passed over. The header is used only without a
    // body: in the fourth row the body yields nothing, so the answer fails although a header token
    // is there. With neither, the answer succeeds with one empty token. One token or one byte
    // beyond the limits, 32 tokens of 1024 bytes, fails the whole answer.
    const struct {
        const char* name;
        answer custom;
        std::vector<std::string> tokens; // none: allocation_failed
    } cases[] = {
        {"two tokens", {{{"orvane+xml", "<token>one</token>\n<token>two</token><token>open"}}, {}}, {"one", "two"}},
        {"header token", {{}, {{"Orv-Token", "solo"}}}, {"solo"}},
        {"no body and no header", {}, {""}},
        {"no complete pair", {{{"orvane+xml", "<token>open</tokn>"}}, {{"Orv-Token", "ignored"}}}, {}},
        {"32 tokens", {{{"orvane+xml", tokens_xml(32)}}, {}}, generated_tokens(32)},
        {"33 tokens", {{{"orvane+xml", tokens_xml(33)}}, {}}, {}},
        {"a token of 1024 bytes", {{{"orvane+xml", tokens_xml(1, 1024)}}, {}}, generated_tokens(1, 1024)},
        {"a token of 1025 bytes", {{{"orvane+xml", tokens_xml(1, 1025)}}, {}}, {}},
    };
    // Taken by copy, as the loop adds two headers to each row. Even the row without a header
    // therefore carries these two, and what it lacks is the token header.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.custom.headers.push_back({"Orv-Peer-User-Agent", "Orvane Voice,2.1"});
        c.custom.headers.push_back({"Orv-PSTN-Info", "pstn=YES"});
        answer_record record(c.custom);
        tag_orvane_custom_data custom = record.custom();
        adapter->on_event(ST_SESSION_ALLOCATION_OK, &custom);
        const auto info = reader.next<sts::allocation_info>(0ms);
        // Exactly one of the two events has to come, so both are asked for in each row.
        EXPECT_EQ(reader.next<sts::allocation_failed>(0ms).has_value(), c.tokens.empty());
        ASSERT_EQ(info.has_value(), !c.tokens.empty());
        if (!info)
            continue;
        EXPECT_EQ(info->tokens, c.tokens);
        EXPECT_EQ(info->peer_user_agent, "Orvane Voice,2.1");
        EXPECT_TRUE(info->pstn);
        EXPECT_EQ(info->event_name(), "st_session::allocation_info");
    }
}

TEST_F(SignallingAdapter, CodesBecomeEventsOfTheCall)
{
    // Each code brings its own type of data, or none, and the rows have to pair them correctly,
    // because the adapter casts the pointer by the code alone.
    tag_st_session_event_mid_session mid{};
    tag_st_session_event_released released{ST_SESSION_RELEASED_REMOTE, 486, {}};
    void* user = reinterpret_cast<void*>(7);
    tag_orvane_custom_data custom{};
    // Codes 23 and 24 share one event, told apart further down by its delivered flag. Several
    // known codes post nothing, and neither do 26 and -1, which lie outside the range.
    const struct {
        int code;
        void* data;
        int id; // 0: nothing
    } cases[] = {
        {1, nullptr, 3005},  {2, nullptr, 3009},   {3, &mid, 3007},      {4, &mid, 3008},       {5, &custom, 0},
        {6, &mid, 3010},     {7, nullptr, 3018},   {8, &released, 3003}, {9, nullptr, 3011},    {10, nullptr, 3012},
        {11, nullptr, 3013}, {12, nullptr, 3014},  {13, nullptr, 3015},  {14, nullptr, 3016},   {15, nullptr, 0},
        {16, &mid, 0},       {17, &mid, 0},        {18, &mid, 3019},     {19, &released, 3020}, {20, &mid, 3017},
        {21, nullptr, 3025}, {22, &released, 3026}, {23, &user, 3023},   {24, &user, 3023},     {25, &custom, 3024},
        {26, nullptr, 0},    {-1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        adapter->on_event(c.code, c.data);
        auto posted = queue.pop();
        ASSERT_EQ(posted != nullptr, c.id != 0);
        if (posted) {
            EXPECT_EQ(posted->id(), c.id);
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix of the event's name.
            EXPECT_EQ(std::string(posted->name()).rfind("st_session::", 0), 0u) << posted->name();
        }
        EXPECT_FALSE(queue.pop()) << "one event per code";
    }
    // The table compares ids only; from here on the contents are checked too, the reason and code
    // of a release and the outcome of a custom message.
    adapter->on_event(ST_SESSION_RELEASED, &released);
    const auto release = reader.next<sts::released>(0ms);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->reason, ST_SESSION_RELEASED_REMOTE);
    EXPECT_EQ(release->code, 486);
    for (int code : {ST_SESSION_CUSTOM_MSG_OK, ST_SESSION_CUSTOM_MSG_FAIL}) {
        // The data is the address of the caller's pointer, not the pointer itself, and the event
        // must return the value stored there.
        adapter->on_event(code, &user);
        const auto outcome = reader.next<sts::custom_msg>(0ms);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->delivered, code == ST_SESSION_CUSTOM_MSG_OK);
        EXPECT_EQ(outcome->user, user);
    }
}

// Relay tokens grant allocations: neither the context nor the adapter writes one to its log.
TEST(SessionSecrets, RelayTokensNeverReachTheLog)
{
    peer_test::TempDir logs;
    orvlog_configure((logs.path().string() + "/").c_str(), "context", ".log", 1, 1, 8 << 20);
    const std::string secret = "relay-token-0b5e9d";
    {
        // The inner scope ends the call before logging is shut down, so whatever its destructor
        // writes is searched as well.
        orvcl::smx::event_queue queue;
        auto create = std::make_shared<out::service_create_info>(ST_SESSION_DIR_OUTGOING, 1, nullptr, settings(), "",
                                                                 PNT_Blocked);
        create->sdk_settings.proxy.password = "proxy-secret-77";
        test_system call(create, queue);
        // The same secret serves as both tokens, one for audio and one for custom data, so each
        // stream's allocation record carries it.
        call.set_allocation_info({secret, secret}, "Orvane Voice,2.0", false);
        call.set_new_media(list_of({audio(), custom()}));
        call.commit_media();
        call.discover_connection_info();
        EXPECT_EQ(call.made.size(), 2u);
        call.stop();
    }
    orvlog_cleanup();
    const std::string all = logs.all_text();
    // Comes first to prove that the allocation was written at all; in an empty log the two
    // searches after it would succeed without showing anything.
    EXPECT_NE(all.find("stream allocation info"), std::string::npos) << "the allocation is logged";
    EXPECT_EQ(all.find(secret), std::string::npos);
    EXPECT_EQ(all.find("proxy-secret-77"), std::string::npos);
}

} // namespace
