// The SDK's calls against an instance whose requests the test posts to its queue and a host
// stand-in that copies every callback: creation with the parties and defaults of each kind,
// routing to calls and the drops for unknown handles, the one-active-call rule, every call state
// and in-call event with its payload, incoming calls through a stand-in for the call kinds
// (conference routing, refusals outside idle and beyond the call limit), and the end of calls.
#include "testing/prlsdk/SdkFixture.h"

#include <map>
#include <stdexcept>

#include "prldm/audio/prldm_audio_device.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/prlsdk/release_reason.h"

namespace {

using namespace sdk_test;
using prlsdk::session_base;
namespace api = ev::api;

// A call of the session table that keeps what is posted to it.
class FakeCall : public session_base {
public:
    // Sets the state of the base class directly, since the rules under test read call_state. A
    // test can thus place a call in, say, state 9 without driving it there.
    explicit FakeCall(int type = prlsdk::session_outgoing, int state = 0) : type_(type) { call_state = state; }
    int get_type() const override { return type_; }
    // Each fake owns its queue and nothing here serves it, so a request posted to the call stays
    // there until the test collects it with taken().
    orvcl::smx::event_queue* get_service_queue() override { return &queue; }
    void* get_system_pointer() const override { return nullptr; }
    bool is_pstn_session() const override { return false; }
    // Starting and stopping only count, so a test can tell a call stopped once from one stopped
    // twice or not at all.
    void start_session() override { ++starts; }
    void stop_session() override { ++stops; }

    // The ids of the requests posted since the last look, in order.
    std::vector<int> taken()
    {
        // Drains the queue until next() yields nothing. The id is read before the holder is moved
        // into requests, because held is empty after the move.
        std::vector<int> ids;
        bool exiting = false;
        while (auto held = queue.next(exiting)) {
            ids.push_back(held->id());
            requests.push_back(std::move(held));
        }
        return ids;
    }
    // The last request of that kind taken.
    template <class E>
    const E& last()
    {
        // Searches backwards, so the newest request of the kind wins. Only requests already
        // collected by taken() are found, and those from earlier collections still count. The cast
        // is valid because the id was compared first; with another type it would read the holder
        // as the wrong event.
        for (auto held = requests.rbegin(); held != requests.rend(); ++held)
            if ((*held)->id() == E::id)
                return static_cast<const orvcl::smx::detail::event_holder<E>&>(**held).event();
        // An exception makes the test fail with this text, where a default value could let a wrong
        // expectation pass.
        throw std::logic_error("no such request");
    }

    orvcl::smx::event_queue queue;
    // The holders are kept for the life of the fake and are not cleared by taken(), so a reference
    // from last() can still be read after later collections.
    std::vector<orvcl::smx::event_holder_ptr> requests;
    int starts = 0;
    int stops = 0;

private:
    int type_;
};

// An incoming call's service as the stand-in for the call kinds knows it.
struct FakeIncoming {
    // The record the SDK reads and completes through incoming_info(); a test checks here what was
    // filled in, such as the local address.
    prlsdk::in::service_create_info info{nullptr};
    // Stays -1 until refuse_incoming() stores a cause, so -1 after an arrival means that the call
    // was not refused.
    int32_t refused = -1; // the reject cause
};

// Uses the aliasing constructor of shared_ptr: the result shares ownership with the fake and keeps
// it alive, while the stored pointer is just its address under another type.
std::shared_ptr<prlsdk::in::service> as_service(const std::shared_ptr<FakeIncoming>& fake)
{
    // Only the stand-in below ever looks behind the pointer.
    return std::shared_ptr<prlsdk::in::service>(fake, reinterpret_cast<prlsdk::in::service*>(fake.get()));
}

// Undoes the cast of as_service(). It holds only for a service that came from there; the memory of
// a real service object would be read as a FakeIncoming.
FakeIncoming& fake_of(prlsdk::in::service& service)
{
    return reinterpret_cast<FakeIncoming&>(service);
}

// Replaces the objects behind incoming calls and conferences with fakes and records what the SDK
// did with them. The overridden methods are const, so the containers they write to are mutable.
class FakeKinds : public prlsdk::call_kinds {
public:
    prlsdk::in::service_create_info& incoming_info(prlsdk::in::service& service) const override
    {
        return fake_of(service).info;
    }
    // The service and the queue are not used: the fake call has its own queue. The throw comes
    // before anything is recorded, so after a failure incoming is still empty.
    std::shared_ptr<session_base> make_incoming(std::shared_ptr<prlsdk::in::service>,
                                                orvcl::smx::event_queue&) const override
    {
        if (fail_incoming)
            throw std::runtime_error("no call object");
        // An incoming call begins in state 3. The list shares ownership, so a test can inspect the
        // call even after the session table has let it go.
        incoming.push_back(std::make_shared<FakeCall>(prlsdk::session_incoming, 3));
        return incoming.back();
    }
    // Notes the cause in the fake itself, where the test that made the arrival reads it back from
    // the object returned by arrive().
    void refuse_incoming(const std::shared_ptr<prlsdk::in::service>& service, int32_t cause) const override
    {
        fake_of(*service).refused = cause;
    }
    std::shared_ptr<session_base> make_conference() const override
    {
        // Not recorded here: a conference appears in the map only when the SDK attaches its
        // creation record, so an empty map shows that no conference was set up.
        return std::make_shared<FakeCall>(prlsdk::session_conference, 1);
    }
    void attach_conference(session_base& call, std::shared_ptr<prlsdk::conf::service_create_info> info,
                           orvcl::smx::event_queue&) const override
    {
        // Keyed by the address of the call, which is also the handle the tests use to look the
        // record up.
        conferences[&call] = std::move(info);
    }
    // at() throws std::out_of_range for a call that was not attached, so asking for the id of such
    // a call does not yield an empty one.
    std::string conference_id(session_base& call) const override { return conferences.at(&call)->conf_id; }

    // Set by a test to make the creation of the call object fail; start() makes new kinds, which
    // puts it back to false.
    bool fail_incoming = false;
    mutable std::vector<std::shared_ptr<FakeCall>> incoming;
    mutable std::map<session_base*, std::shared_ptr<prlsdk::conf::service_create_info>> conferences;
};

// Builds a telephone caller who offers audio in both directions and video to receive only. The two
// modes differ so that a mix-up of the media shows in the expectations.
std::shared_ptr<FakeIncoming> incoming_call(const std::string& conf_id = {})
{
    auto fake = std::make_shared<FakeIncoming>();
    prlsdk::in::service_create_info& info = fake->info;
    info.from.point = prlsdk::end_point(prlsdk::end_point::telephone, "5550100", "Carol");
    info.to.point = prlsdk::end_point(prlsdk::end_point::user, "alice", "Alice");
    prlsdk::media_connection_info audio, video;
    audio.media_type = ST_MEDIA_TYPE_AUDIO;
    audio.mode = ST_MEDIA_SENDRECV;
    video.media_type = ST_MEDIA_TYPE_VIDEO;
    video.mode = ST_MEDIA_RECVONLY;
    info.media_offer.add(audio);
    info.media_offer.add(video);
    info.custom_params.content.set(std::string("caller-tag-3"), "orv-custom-data", "");
    info.relay = "relay.example.net";
    info.conf_id = conf_id;
    // Kept in step with the id: incoming_call("870293") announces a conference, incoming_call()
    // does not and is a plain call.
    info.has_conf_id = !conf_id.empty();
    return fake;
}

class SdkCalls : public Sdk {
public:
    // A pumped SDK in the given top-machine state ("idle" or "login").
    void start(bool signed_in = true)
    {
        // A new SDK and new kinds on each call, so a test may run start() several times as long as
        // it has stopped and reset the previous SDK.
        make_scripted();
        kinds = std::make_shared<FakeKinds>();
        system().set_call_kinds(kinds);
        sdk->start();
        if (signed_in) {
            // The sign-in is played by posting its success event. The address given here is the
            // one that calls created afterwards are expected to carry.
            ev::streg::login_ok ok;
            ok.local_address = "127.0.0.1";
            post(ok);
        }
        // Lets the start and the sign-in finish, then throws away what they told the host. Without
        // this the first seen() of a test would also return those callbacks.
        settle();
        while (host.next(0ms)) {
        }
    }
    prlsdk::system& system() { return sdk->get_system(); }
    std::shared_ptr<FakeCall> add_call(int type, int state)
    {
        // Puts the call straight into the session table, past the creation requests, so the tests
        // choose its type and state freely and its queue holds only what they cause.
        auto call = std::make_shared<FakeCall>(type, state);
        system().add_session(call);
        return call;
    }
    // What the host received since the last look.
    std::vector<HostSeen> seen()
    {
        // Settling first matters: the callbacks come from requests still waiting in the queue.
        // After it next() need not wait, and an empty result means that the host was told nothing.
        settle();
        std::vector<HostSeen> all;
        while (auto one = host.next(0ms))
            all.push_back(*one);
        return all;
    }
    static std::vector<int32_t> codes(const std::vector<HostSeen>& all)
    {
        std::vector<int32_t> out;
        for (const HostSeen& one : all)
            out.push_back(one.code);
        return out;
    }
    // Only builds the event; the caller posts it, often after adding to it. The time differs per
    // state, 1700000006 for state 6, so a test can tell which event left its time in the call.
    ev::notify_session_state state_of(session_base* call, int32_t state)
    {
        ev::notify_session_state event;
        event.session = call;
        event.state = state;
        event.time = 1700000000 + state;
        return event;
    }

    // Shared with the SDK, so the test sees the calls and conferences recorded there.
    std::shared_ptr<FakeKinds> kinds;
};

// The parties of an outgoing call: the own number, the caller id on a telephone call
// ("anonymous" in any case presents none), and the signed-in flag of the state it was made in.
TEST_F(SdkCalls, OutgoingCallsCarryTheirPartiesAndReceiveTheirDefaultsFirst)
{
    // Without a local id the own number is the user, alice; a given one replaces it, as in the
    // second row. On a telephone call the number stays alice while the caller id becomes the
    // display name: 5550123 is shown and presented, whereas AnonYmous is shown in lower case and
    // presents nothing.
    const struct {
        const char* name;
        bool signed_in;
        uint32_t type;
        const char* local_id;
        const char* caller_id;
        int32_t user_call;
        const char* number;
        const char* display;
        const char* presented;
        int32_t to_kind;
    } cases[] = {
        {"user, signed in", true, 1, "", "", 1, "alice", "alice", "", prlsdk::end_point::user},
        {"user while logging in", false, 1, "alice.other", "", 1, "alice.other", "alice.other", "",
         prlsdk::end_point::user},
        {"phone, number shown", true, 2, "", "5550123", 0, "alice", "5550123", "5550123",
         prlsdk::end_point::telephone},
        {"phone, anonymous", true, 2, "", "AnonYmous", 0, "alice", "anonymous", "", prlsdk::end_point::telephone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own SDK because the sign-in state is part of the case.
        start(c.signed_in);
        // Set before the call is requested, since defaults are handed to a call when it is
        // created.
        system().set_default_devices(api::set_default_devices(1, {{2, "mic"}}, {{3, "speaker"}}));
        prlsdk::call_create_record record;
        record.call_type = c.type;
        record.local_id = c.local_id;
        record.caller_id = c.caller_id;
        record.remote_id = "bob";
        auto call = std::make_shared<prlsdk::outgoing_session>();
        post(api::create_outgoing_session(call, record));
        settle();
        // The remaining checks read through call->service, so the test must end here if the call
        // was not placed.
        ASSERT_EQ(system().find_session(call.get()), call.get());
        ASSERT_TRUE(call->service);
        const auto& info = static_cast<const prlsdk::out::service_create_info&>(*call->service->get_system().create_info);
        EXPECT_EQ(info.from.user_call, c.user_call);
        EXPECT_EQ(info.from.number, c.number);
        EXPECT_EQ(info.from.display_name, c.display);
        EXPECT_EQ(info.from.caller_id, c.presented);
        EXPECT_EQ(info.to.point.kind, c.to_kind);
        EXPECT_EQ(info.to.point.number, "bob");
        EXPECT_EQ(info.logged_in, c.signed_in);
        // The address is known only from the success of the sign-in, so a call made while logging
        // in carries none.
        EXPECT_EQ(info.local_address, c.signed_in ? "127.0.0.1" : "");
        // Stop before reset: the SDK ends its calls first, and the next round of the loop then
        // begins with a new one.
        sdk->stop();
        sdk.reset();
    }
}

TEST_F(SdkCalls, ConferencesGetTheUserAndTheMediaButNoDevices)
{
    start();
    prlsdk::call_create_record record;
    record.call_type = 3;
    // Both ids are set on purpose although a conference uses neither: the number stays alice and
    // the caller id stays empty below.
    record.local_id = "ignored";
    record.caller_id = "5550123";
    // The test keeps its own reference, so the conference pointer remains valid whatever the SDK
    // does with the call.
    std::shared_ptr<session_base> made = kinds->make_conference();
    auto* conference = static_cast<FakeCall*>(made.get());
    post(api::create_conf_session(made, record));
    settle();
    // An assertion, because the lookup on the next line would otherwise insert an empty pointer
    // for a missing conference and dereference it.
    ASSERT_EQ(kinds->conferences.count(conference), 1u);
    const prlsdk::conf::service_create_info& info = *kinds->conferences[conference];
    EXPECT_EQ(info.from.number, "alice");
    EXPECT_EQ(info.from.display_name, "alice");
    EXPECT_TRUE(info.from.caller_id.empty());
    EXPECT_TRUE(info.logged_in);
    EXPECT_EQ(info.conf_id, "870293");
    EXPECT_EQ(conference->starts, 1);
    // The exact list is the check for the missing devices: an incoming call also receives two
    // set_default_devices requests, a conference receives none.
    EXPECT_EQ(conference->taken(), (std::vector<int>{api::set_media::id, api::update_media::id}));
    const auto& media = conference->last<api::set_media>();
    EXPECT_EQ(media.media->type, PRLSDK_MEDIA_TYPE_AUDIO);
    EXPECT_EQ(media.media->mode, PRLSDK_MEDIA_MODE_SENDRECV);
    EXPECT_EQ(media.media->flag, 1);
    EXPECT_EQ(conference->last<api::update_media>().kind, 2);
}

// A request names its call by handle; an unknown handle drops it without a word to the host.
TEST_F(SdkCalls, RequestsReachTheirCallAndAreDroppedForUnknownHandles)
{
    start();
    auto call = add_call(prlsdk::session_outgoing, 6);
    // Has a valid address but is not in the session table, which is what makes it an unknown
    // handle.
    FakeCall stranger;
    // The same five requests go to both handles, so the difference in the outcome comes from the
    // table lookup alone.
    for (session_base* handle : {static_cast<session_base*>(call.get()), static_cast<session_base*>(&stranger)}) {
        post(api::set_media(handle, 1, std::make_shared<prlsdk::audio_media_info>()));
        post(api::update_media(handle));
        post(api::hangup(handle));
        // The wrapper carries a request to a call by handle; the call receives the inner request,
        // which is why the expected id is that of hold.
        post(ev::session_api_call_t(handle, api::hold()));
        post(api::initiate_outgoing_session(handle));
    }
    const std::vector<HostSeen> told = seen();
    EXPECT_EQ(call->taken(), (std::vector<int>{api::set_media::id, api::update_media::id, api::hangup::id,
                                               api::hold::id, api::initiate_outgoing_session::id}));
    EXPECT_TRUE(stranger.taken().empty());
    // Depends on the machine: where there is no input or no output device, the SDK reports this to
    // the host for the call. The test accepts both cases by computing the expected count.
    const bool devices_missing = prldm_audio_device_count_devices(prldm_device_input) == 0 ||
                                 prldm_audio_device_count_devices(prldm_device_output) == 0;
    ASSERT_EQ(told.size(), devices_missing ? 1u : 0u) << "only the known call is checked for audio devices";
    if (devices_missing) {
        EXPECT_EQ(told[0].call, call.get());
        EXPECT_EQ(told[0].words, (std::vector<int32_t>{4, 0, 0}));
    }
    // A request that waits for its answer is answered with failure for an unknown call.
    int32_t length = -1;
    // The completion is held by pointer, so the answer given to the posted request can be read
    // from this object.
    const api::get_call_stats stats(0, nullptr, 0, &length);
    post(ev::session_api_call_t(&stranger, stats));
    settle();
    // With a timeout of 0 the answer must already be there. A request for an unknown call has to
    // be completed too, or a host waiting for it would not be released.
    EXPECT_TRUE(stats.completion->wait(*sdk, 0));
    EXPECT_FALSE(stats.completion->result());
}

// The host acknowledges call B while call A is in each state: what A is told, and whether B
// waits for A instead of being acknowledged at once.
TEST_F(SdkCalls, AConnectAcknowledgementPutsOrKeepsEveryOtherCallInactive)
{
    // Marks a row in which A receives nothing; it is replaced by an empty list in the comparison
    // and is not compared with a request id.
    const int none = 0;
    // Calls not yet connected are hung up, calls in 6, 8, 9 and 12 are put on hold, and B waits in
    // both cases. A call in 3 only has its ringing silenced, and one in 7, 10 or 11 needs nothing,
    // so B is acknowledged at once. State 0 depends on the kind: an outgoing call is hung up, an
    // incoming one left alone.
    const struct {
        int state;
        int kind;
        int told; // the request A receives
        bool waits;
    } rows[] = {
        {0, prlsdk::session_outgoing, api::hangup::id, true}, {0, prlsdk::session_incoming, none, false},
        {1, prlsdk::session_outgoing, api::hangup::id, true}, {2, prlsdk::session_outgoing, api::hangup::id, true},
        {3, prlsdk::session_incoming, api::ringer_cmd::id, false}, {4, prlsdk::session_outgoing, api::hangup::id, true},
        {5, prlsdk::session_outgoing, api::hangup::id, true},  {6, prlsdk::session_outgoing, api::hold::id, true},
        {7, prlsdk::session_outgoing, none, false},            {8, prlsdk::session_outgoing, api::hold::id, true},
        {9, prlsdk::session_incoming, api::hold::id, true},    {10, prlsdk::session_outgoing, none, false},
        {11, prlsdk::session_outgoing, none, false},           {12, prlsdk::session_outgoing, api::hold::id, true},
    };
    start();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << ", kind " << row.kind);
        auto a = add_call(row.kind, row.state);
        // B is in state 5, the state in which the host acknowledges a connect.
        auto b = add_call(prlsdk::session_outgoing, 5);
        post(api::connect_ack(b.get(), 1));
        settle();
        const std::vector<int> told = a->taken();
        EXPECT_EQ(told, row.told == none ? std::vector<int>{} : std::vector<int>{row.told});
        if (row.told == api::ringer_cmd::id) {
            EXPECT_EQ(a->last<api::ringer_cmd>().value, 0) << "the ringing stops";
        }
        // The two outcomes exclude each other: B is either marked as connecting with an empty
        // queue, or unmarked with the acknowledgement in it.
        EXPECT_EQ(b->connecting, row.waits);
        EXPECT_EQ(b->taken(), row.waits ? std::vector<int>{} : std::vector<int>{api::connect_ack::id});
        // Both calls must leave the table before the next row. Otherwise they would count as other
        // calls there: this B, still in state 5, would be hung up and the next B would wait for
        // it.
        for (session_base* call : {static_cast<session_base*>(a.get()), static_cast<session_base*>(b.get())})
            system().on_session_stopped(call);
    }
}

TEST_F(SdkCalls, AWaitingCallIsAcknowledgedOnceTheOtherIsHeld)
{
    start();
    // A is connected and must be held; C is still connecting and must be hung up. B therefore
    // waits for two calls, which lets the test release them one after the other.
    auto a = add_call(prlsdk::session_outgoing, 6);
    auto b = add_call(prlsdk::session_incoming, 5);
    auto c = add_call(prlsdk::session_outgoing, 5);
    post(api::connect_ack(b.get(), 1));
    settle();
    ASSERT_TRUE(b->connecting);
    EXPECT_EQ(a->taken(), (std::vector<int>{api::hold::id}));
    EXPECT_EQ(c->taken(), (std::vector<int>{api::hangup::id}));
    EXPECT_EQ(system().get_connecting_session(), b.get());

    // Nothing else is acknowledged while B waits; an acknowledgement with false goes at once.
    post(api::connect_ack(c.get(), 1));
    post(api::connect_ack(a.get(), 0));
    settle();
    // The request for C is dropped, not queued: only one call can be the connecting one at a time.
    EXPECT_TRUE(c->taken().empty());
    EXPECT_EQ(a->taken(), (std::vector<int>{api::connect_ack::id}));
    EXPECT_EQ(a->last<api::connect_ack>().value, 0);

    // C is gone; A's hold is still pending: B keeps waiting. Then A is held: B is acknowledged.
    post(state_of(c.get(), 10));
    // The end of C makes the SDK look at all other calls again. A is still in state 6, so it is
    // sent a second hold, and a call must therefore accept hold more than once.
    settle();
    EXPECT_TRUE(b->connecting);
    EXPECT_EQ(a->taken(), (std::vector<int>{api::hold::id})) << "the rule is applied again";
    EXPECT_TRUE(b->taken().empty());
    // State 7 blocks nobody, so with C in 10 and A in 7 the waiting acknowledgement is finally
    // sent.
    post(state_of(a.get(), 7));
    settle();
    EXPECT_FALSE(b->connecting);
    EXPECT_EQ(b->taken(), (std::vector<int>{api::connect_ack::id}));
    // The value is the one the host gave at first, kept or restored through the wait.
    EXPECT_EQ(b->last<api::connect_ack>().value, 1);
    EXPECT_EQ(system().get_connecting_session(), nullptr);
}

TEST_F(SdkCalls, EveryStateReachesTheHostWithItsRecords)
{
    start();
    auto call = add_call(prlsdk::session_outgoing, 4);

    // Connected: audio, twelve custom media and a video record after them; ten custom entries and
    // nothing after the tenth; the peer's custom data present but empty.
    ev::notify_session_state connected = state_of(call.get(), 6);
    // The order of the entries counts: the audio is first and is reported, then come twelve custom
    // entries of which c0 to c9 fit. The video stands after the tenth and is not reached, hence
    // its mode of -1 below.
    connected.media.entries.push_back(std::make_shared<prlsdk::audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV));
    for (int i = 0; i < 12; ++i)
        connected.media.entries.push_back(std::make_shared<prlsdk::custom_media_info>(
            PRLSDK_MEDIA_MODE_SENDRECV, "c" + std::to_string(i), 100 + i));
    connected.media.entries.push_back(std::make_shared<prlsdk::video_media_info>(PRLSDK_MEDIA_MODE_SENDRECV));
    connected.custom_body.set(std::string(), "orv-custom-data", "");
    post(connected);
    std::vector<HostSeen> told = seen();
    // On entering state 6 the state is told first and the two sound reports follow.
    ASSERT_EQ(codes(told), (std::vector<int32_t>{5, 14, 13}));
    EXPECT_EQ(told[0].call, call.get());
    EXPECT_EQ(told[0].status, 6);
    ASSERT_TRUE(told[0].media);
    EXPECT_EQ(told[0].media->audio_mode, PRLSDK_MEDIA_MODE_SENDRECV);
    EXPECT_EQ(told[0].media->video_mode, -1);
    EXPECT_EQ(told[0].media->custom.size(), 10u);
    EXPECT_EQ(told[0].media->custom.back(), "c9");
    EXPECT_TRUE(told[0].media->custom_data_null);
    EXPECT_TRUE(told[0].words.empty()) << "no release record";
    EXPECT_EQ(told[1].status, 1);
    EXPECT_EQ(told[2].status, 1);
    // The call itself keeps the state and its time, which is what the rules for other calls and
    // later events go by.
    EXPECT_EQ(call->call_state, 6);
    EXPECT_EQ(call->state_time, connected.time);

    // The reports belong to the change into the connected state, so a repeated 6 yields the state
    // alone.
    post(state_of(call.get(), 6));
    EXPECT_EQ(codes(seen()), (std::vector<int32_t>{5})) << "the sounds are reported on once";

    // Hold stops the sound reports, resume sends them again.
    post(state_of(call.get(), 7));
    told = seen();
    // The order is the reverse of that on connecting: the sound reports are switched off first,
    // then the host learns of the new state.
    ASSERT_EQ(codes(told), (std::vector<int32_t>{14, 13, 5}));
    EXPECT_EQ(told[0].status, 0);
    EXPECT_FALSE(told[2].media);
    post(state_of(call.get(), 6));
    EXPECT_EQ(codes(seen()), (std::vector<int32_t>{5, 14, 13}));

    // The peer's update carries its custom data.
    ev::notify_session_state update = state_of(call.get(), 9);
    update.custom_body.set(std::string("peer-tag-9"), "orv-custom-data", "");
    post(update);
    told = seen();
    ASSERT_EQ(told.size(), 1u);
    // The event has no media entries, yet there is a record, because the custom data alone calls
    // for one.
    ASSERT_TRUE(told[0].media);
    EXPECT_EQ(told[0].media->custom_data, "peer-tag-9");

    // Released after 3725 s without a text; then a state of no record.
    ev::notify_session_state released = state_of(call.get(), 10);
    released.release_kind = prlsdk::release_local_hangup;
    // Told to the host in parts: 3725 = 1 * 3600 + 2 * 60 + 5, so the words after the reason are
    // 1, 2 and 5.
    released.duration = 3725;
    post(released);
    told = seen();
    // The change from 6 to 9 left the sound reports on, so the release still has to switch them
    // off before it is told.
    ASSERT_EQ(codes(told), (std::vector<int32_t>{14, 13, 5}));
    EXPECT_EQ(told[2].words,
              (std::vector<int32_t>{prlsdk::map_release_reason(released, false), 1, 2, 5}));
    EXPECT_TRUE(told[2].text_null);
    EXPECT_FALSE(told[2].media);
    std::string duration;
    // The statistics keep the same duration undivided, as text in seconds.
    callstat_getstats_by_name(system().stats_handle(), 52, duration);
    EXPECT_EQ(duration, "3725");
    post(state_of(call.get(), 11));
    told = seen();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].status, 11);
    EXPECT_FALSE(told[0].media);
    EXPECT_TRUE(told[0].words.empty());

    // A call that left the table reports nothing.
    system().on_session_stopped(call.get());
    post(state_of(call.get(), 2));
    EXPECT_TRUE(seen().empty());
}

// Each in-call notification, for the call and for a handle that is no call.
TEST_F(SdkCalls, InCallEventsReachTheHostWithTheirPayloads)
{
    // One callback as the host should see it. Fields a row leaves out must arrive as 0 and as an
    // empty text, so a value in the wrong field is noticed.
    struct expected {
        int32_t code;
        std::vector<int32_t> words;
        int32_t status = 0;
        std::string text = {};
    };
    // Held by shared pointer in the test and in the event, so its address can be compared after
    // the event is gone. The 96 bytes match the size the row announces.
    auto picture = std::make_shared<std::vector<unsigned char>>(96, 7);
    // Each row takes the handle as a parameter, so the same notification can be sent once for the
    // call and once for the stranger.
    const struct {
        const char* name;
        std::function<void(SdkCalls&, session_base*)> post;
        std::vector<expected> told;
    } rows[] = {
        {"frame rate",
         [](SdkCalls& t, session_base* c) {
             ev::notify_session_info e(47, std::make_unique<prlsdk::incoming_frame_rate_data>(15, 300));
             e.session = c;
             t.post(e);
         },
         {{6, {47, 15, 300}}}},
        {"frame size",
         [](SdkCalls& t, session_base* c) {
             ev::notify_session_info e(54, std::make_unique<prlsdk::incoming_frame_size>(640, 480));
             e.session = c;
             t.post(e);
         },
         {{6, {54, 640, 480}}}},
        {"other information",
         [](SdkCalls& t, session_base* c) {
             // A payload with the values 1 and 2 under a number that does not carry any: the host
             // gets 37 with zeros. Only the numbers 47 and 54 in the rows above pass their two
             // values on.
             ev::notify_session_info e(37, std::make_unique<prlsdk::incoming_frame_size>(1, 2));
             e.session = c;
             t.post(e);
         },
         {{6, {37, 0, 0}}}},
        {"digit",
         [](SdkCalls& t, session_base* c) {
             // A digit shares callback 4 with the audio events; the operation 4 marks it and the
             // digit is the value.
             ev::notify_session_incoming_dtmf e;
             e.session = c;
             e.digit = 11;
             t.post(e);
         },
         {{4, {4, 11}}}},
        {"audio event",
         [](SdkCalls& t, session_base* c) {
             ev::notify_session_audio_event e;
             e.session = c;
             e.operation = 3;
             e.level = 70;
             t.post(e);
         },
         {{4, {3, 70}}}},
        {"billing",
         [](SdkCalls& t, session_base* c) {
             ev::notify_pstn_billing e;
             e.session = c;
             e.minutes_remaining = 30;
             e.charged = 1;
             e.session_limit = 3600;
             e.charge_rate = 25;
             t.post(e);
         },
         {{12, {30, 1, 3600, 25}}}},
        {"sound board",
         [](SdkCalls& t, session_base* c) {
             ev::notify_sound_board_status e;
             e.session = c;
             e.playing = true;
             t.post(e);
         },
         {{13, {}, 1}}},
        {"sound track",
         [](SdkCalls& t, session_base* c) {
             ev::notify_sound_track_status e;
             e.session = c;
             t.post(e);
         },
         {{14, {}, 0}}},
        {"streaming on",
         [](SdkCalls& t, session_base* c) {
             // One event becomes two callbacks, the information 32 and then the status; switching
             // off gives 33 and status 0. The order is checked.
             ev::notify_sound_track_streaming_status e;
             e.session = c;
             e.streaming = true;
             t.post(e);
         },
         {{6, {32, 0, 0}}, {15, {}, 1}}},
        {"streaming off",
         [](SdkCalls& t, session_base* c) {
             ev::notify_sound_track_streaming_status e;
             e.session = c;
             t.post(e);
         },
         {{6, {33, 0, 0}}, {15, {}, 0}}},
        {"streaming position",
         [](SdkCalls& t, session_base* c) {
             // The two positions travel in callbacks of their own, the first one before the
             // second.
             ev::notify_sound_track_streaming_pos e;
             e.session = c;
             e.first = 7;
             e.second = 9;
             t.post(e);
         },
         {{16, {}, 7}, {17, {}, 9}}},
        {"message sent",
         [](SdkCalls& t, session_base* c) {
             ev::notify_send_message e;
             e.session = c;
             e.sent = true;
             e.number = 42;
             t.post(e);
         },
         {{19, {1, 42}}}},
        {"message received",
         [](SdkCalls& t, session_base* c) {
             ev::notify_remote_message e;
             e.session = c;
             e.text = "hello there";
             t.post(e);
         },
         {{20, {}, 0, "hello there"}}},
        {"forwarded",
         [](SdkCalls& t, session_base* c) {
             ev::notify_call_forward e;
             e.session = c;
             e.destination = "sip:carol@example.net";
             t.post(e);
         },
         {{21, {}, 0, "sip:carol@example.net"}}},
        {"remote snapshot",
         [picture](SdkCalls& t, session_base* c) {
             ev::notify_remote_video_snapshot e;
             e.session = c;
             e.pixel_format = 3;
             e.width = 8;
             e.height = 8;
             e.size = 96;
             e.picture = picture;
             t.post(e);
         },
         {{23, {3, 8, 8, 96}}}},
    };
    start();
    auto call = add_call(prlsdk::session_outgoing, 6);
    FakeCall stranger;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.post(*this, call.get());
        const std::vector<HostSeen> told = seen();
        // Must be an assertion: the loop below indexes both lists with the same counter.
        ASSERT_EQ(told.size(), row.told.size());
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].call, call.get());
            EXPECT_EQ(told[i].code, row.told[i].code);
            EXPECT_EQ(told[i].words, row.told[i].words);
            EXPECT_EQ(told[i].status, row.told[i].status);
            EXPECT_EQ(told[i].text, row.told[i].text);
        }
        if (row.told[0].code == 23) {
            // Compares addresses, not contents: the host is given the bytes of the picture in
            // place and no copy is made on the way.
            EXPECT_EQ(told[0].pixels, picture->data());
        }
        // Runs after the seen() above has emptied the list, so a callback here can only come from
        // the stranger.
        row.post(*this, &stranger);
        EXPECT_TRUE(seen().empty()) << "nothing for a handle that is no call";
    }
}

TEST_F(SdkCalls, EmptyMessageTextsReachTheHostWithoutCharacters)
{
    start();
    auto call = add_call(prlsdk::session_outgoing, 6);
    // The destination is left unset; the host must then get a null text and not a pointer to no
    // characters.
    ev::notify_call_forward forward;
    forward.session = call.get();
    post(forward);
    const std::vector<HostSeen> told = seen();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text_null);
}

TEST_F(SdkCalls, ADestroyedCallStopsAndLeavesTheTableAnUnknownOneIsReported)
{
    start();
    auto call = add_call(prlsdk::session_outgoing, 11);
    FakeCall stranger;
    // Unlike other requests, this one is not dropped silently for an unknown handle: the host is
    // told 43 together with the handle it passed.
    post(api::destroy_session(&stranger));
    std::vector<HostSeen> told = seen();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].call, &stranger);
    EXPECT_EQ(told[0].words, (std::vector<int32_t>{43, 0, 0}));
    post(api::destroy_session(call.get()));
    settle();
    EXPECT_EQ(call->stops, 1);
    // Only the address is looked up. The test still owns the call, so the pointer is valid
    // although the table has forgotten it.
    EXPECT_EQ(system().find_session(call.get()), nullptr);
    EXPECT_TRUE(seen().empty());
}

// A call the SDK can no longer place, after its stop, is released and stopped at once.
TEST_F(SdkCalls, ACallCreatedAfterTheStopEndsAtOnce)
{
    start();
    sdk->stop();
    // Discards what the stop itself reported, so the count below covers the two new calls alone.
    seen();
    auto call = std::make_shared<prlsdk::outgoing_session>();
    prlsdk::call_create_record record;
    post(api::create_outgoing_session(call, record));
    post(api::create_conf_session(kinds->make_conference(), record));
    const std::vector<HostSeen> told = seen();
    // Two callbacks per call, state 10 and then 11, first for the outgoing call and then for the
    // conference. A host thus sees the usual end and can clean up as it does for any other call.
    ASSERT_EQ(codes(told), (std::vector<int32_t>{5, 5, 5, 5}));
    EXPECT_EQ(told[0].call, call.get());
    EXPECT_EQ(told[0].status, 10);
    // Reason 2, followed by a duration of 0 hours, 0 minutes and 0 seconds.
    EXPECT_EQ(told[0].words, (std::vector<int32_t>{2, 0, 0, 0}));
    EXPECT_EQ(told[1].status, 11);
    EXPECT_FALSE(call->service) << "no service is made over the deleted signalling";
    EXPECT_TRUE(kinds->conferences.empty());
}

TEST_F(SdkCalls, AHostCallbackThatThrowsDoesNotEndTheSdk)
{
    start();
    // Takes the place of the recording callback, so from here on whatever the SDK tells the host
    // ends in an exception.
    ev::api::register_callback request(
        [](void*, int32_t, void*, void*) { throw std::runtime_error("host failure"); }, nullptr);
    post(request);
    settle();
    // Puts the recording callback back. If the exception had ended the SDK, neither this
    // registration nor the message below would be handled.
    ev::api::register_callback again(&HostEvents::record, &host);
    post(again);
    auto call = add_call(prlsdk::session_outgoing, 6);
    ev::notify_remote_message message;
    message.session = call.get();
    message.text = "after";
    post(message);
    const std::vector<HostSeen> told = seen();
    ASSERT_EQ(told.size(), 2u) << "the first registration and the one after the throwing one";
    EXPECT_EQ(told[1].text, "after");
}

TEST_F(SdkCalls, TheStatisticsTextFitsTheBuffer)
{
    start();
    // Covers a buffer with room for the terminator only, a cut text, a text that may fit, a length
    // of 0, and no buffer at all in spite of a length.
    const struct {
        int32_t size;
        bool buffer;
    } rows[] = {{1, true}, {8, true}, {4096, true}, {0, true}, {64, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        // At least one byte is allocated, so that data() can be passed and buffer[0] read for size
        // 0. The filling of x reveals whether something was written.
        std::vector<char> buffer(static_cast<std::size_t>(std::max(row.size, 1)), 'x');
        int32_t length = -1;
        const api::get_session_stat request(row.buffer ? buffer.data() : nullptr, row.size, &length);
        post(request);
        settle();
        ASSERT_TRUE(request.completion->wait(*sdk, 0));
        EXPECT_TRUE(request.completion->result());
        std::string text, all;
        callstat_getstats(system().stats_handle(), text, all);
        // The length reported is that of the whole text, even when the buffer took less or was
        // missing, so a host can ask for the size first.
        EXPECT_EQ(length, static_cast<int32_t>(text.size()));
        if (row.buffer && row.size > 0) {
            // One byte goes to the terminator: size 8 yields at most 7 characters, size 1 an empty
            // string.
            EXPECT_EQ(std::string(buffer.data()), text.substr(0, static_cast<std::size_t>(row.size - 1)));
        }
        if (row.size == 0) {
            EXPECT_EQ(buffer[0], 'x') << "a buffer of length 0 is not written";
        }
    }
}

// The stop ends every call, whatever its state, and waits for each before the SDK ends.
TEST_F(SdkCalls, TheStopEndsCallsInEveryState)
{
    start();
    // The test shares ownership of the calls, so their counters can be read after the table has
    // been emptied.
    std::vector<std::shared_ptr<FakeCall>> calls;
    for (int state = 0; state <= 11; ++state)
        calls.push_back(add_call(state == 3 ? prlsdk::session_incoming : prlsdk::session_outgoing, state));
    // There is no settle() after it: when stop() returns, the calls must already be gone and the
    // machine finished.
    sdk->stop();
    EXPECT_TRUE(system().finished());
    EXPECT_TRUE(system().get_sessions().empty());
    for (const auto& call : calls)
        EXPECT_EQ(call->stops, 1) << "state " << call->call_state;
}

class SdkIncomingCalls : public SdkCalls {
public:
    // Plays the signalling: posts the new call and lets the SDK decide on it. On return the
    // outcome can be read, either in refused or in the calls recorded by kinds.
    std::shared_ptr<FakeIncoming> arrive(const std::string& conf_id = {})
    {
        auto fake = incoming_call(conf_id);
        post(ev::streg::new_incoming_session(as_service(fake)));
        settle();
        return fake;
    }
};

TEST_F(SdkIncomingCalls, AnIncomingCallIsToldToTheHostAndReceivesItsDefaults)
{
    start();
    post(api::set_default_ringing_info({prlsdk::ringing_info{}}));
    // A default that must lose: the call brings a relay of its own, and that one is expected in
    // the settings it receives.
    system().get_settings().relay_server = "relay.default";
    const auto fake = arrive();
    EXPECT_EQ(fake->refused, -1);
    ASSERT_EQ(kinds->incoming.size(), 1u);
    FakeCall& call = *kinds->incoming[0];
    EXPECT_EQ(call.starts, 1);
    EXPECT_EQ(system().find_session(&call), &call);
    EXPECT_EQ(fake->info.local_address, "127.0.0.1");

    const std::vector<HostSeen> told = seen();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].code, 7);
    EXPECT_EQ(told[0].call, &call);
    EXPECT_EQ(told[0].words, (std::vector<int32_t>{1})) << "the record names the call";
    // The order is number and display name of the caller, then number and display name of the
    // called party.
    EXPECT_EQ(told[0].parties,
              (std::vector<std::string>{fake->info.get_from_number(), fake->info.get_from_display_name(), "alice",
                                        "Alice"}));
    EXPECT_EQ(told[0].status, 2) << "a telephone caller";
    ASSERT_TRUE(told[0].media);
    EXPECT_EQ(told[0].media->audio_mode, PRLSDK_MEDIA_MODE_SENDRECV);
    EXPECT_EQ(told[0].media->video_mode, PRLSDK_MEDIA_MODE_RECVONLY);
    EXPECT_EQ(told[0].media->custom_data, "caller-tag-3");
    const bool devices_missing = prldm_audio_device_count_devices(prldm_device_input) == 0 ||
                                 prldm_audio_device_count_devices(prldm_device_output) == 0;
    ASSERT_EQ(told.size(), devices_missing ? 2u : 1u);
    if (devices_missing) {
        EXPECT_EQ(told[1].words, (std::vector<int32_t>{4, 0, 0}));
    }

    // Settings come first, then the devices and one set_media per offered medium, and update_media
    // only after both media are in place. The ringing information is last.
    EXPECT_EQ(call.taken(), (std::vector<int>{ev::update_settings::id, api::set_default_devices::id,
                                              api::set_default_devices::id, api::set_media::id, api::set_media::id,
                                              api::update_media::id, api::set_ringing_info::id}));
    EXPECT_EQ(call.last<ev::update_settings>().settings.relay_server, "relay.example.net");
    // The offer lists audio before video, so the last set_media is the one for the video, with the
    // mode of the offer.
    EXPECT_EQ(call.last<api::set_media>().media->type, PRLSDK_MEDIA_TYPE_VIDEO);
    EXPECT_EQ(call.last<api::set_media>().media->mode, PRLSDK_MEDIA_MODE_RECVONLY);
    EXPECT_EQ(call.last<api::set_media>().media->flag, 0);
    EXPECT_EQ(call.last<api::set_ringing_info>().value.size(), 1u);
}

TEST_F(SdkIncomingCalls, ACallForARunningConferenceJoinsItAndNeverReachesTheHost)
{
    start();
    prlsdk::call_create_record record;
    record.call_type = 3;
    std::shared_ptr<session_base> made = kinds->make_conference();
    auto* conference = static_cast<FakeCall*>(made.get());
    post(api::create_conf_session(made, record));
    settle();
    // Empties the queue of the conference and the list of the host, so that the checks below see
    // only the effects of the arrivals.
    conference->taken();
    seen();

    // The id of the conference that was just created, so the arrival is matched to it.
    const auto joining = arrive("870293");
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(kinds->incoming.empty());
    EXPECT_EQ(conference->taken(), (std::vector<int>{ev::conf::add_incoming::id}));
    // The service is handed over itself and not rebuilt; as_service() gives the same address each
    // time for the same fake, which makes the pointers comparable.
    EXPECT_EQ(conference->last<ev::conf::add_incoming>().service.get(), as_service(joining).get());

    const auto astray = arrive("123456");
    EXPECT_EQ(astray->refused, ST_SESSION_REJECT_NOT_FOUND) << "a conference that is not here: 404";
    EXPECT_TRUE(seen().empty()) << "and no plain call for the host";
    arrive();
    // Only the first code is checked, because a report of missing audio devices may follow on some
    // machines.
    EXPECT_EQ(codes(seen()).front(), 7);
    EXPECT_EQ(kinds->incoming.size(), 1u) << "only a call without a conference id is the host's";
    EXPECT_TRUE(conference->taken().empty());
}

// Outside idle, beyond the call limit or without a call object, the caller hears the refusal
// at once.
TEST_F(SdkIncomingCalls, ACallThatNoStateOrNoRoomTakesIsRefusedToItsCaller)
{
    // Each row brings a new SDK into a situation in which it cannot take a call; the checks after
    // it are the same for all.
    const struct {
        const char* name;
        std::function<void(SdkIncomingCalls&)> reach;
    } rows[] = {
        {"logging in", [](SdkIncomingCalls& t) { t.start(false); }},
        {"relogin",
         [](SdkIncomingCalls& t) {
             t.start();
             t.post(ev::streg::network_error(1));
             t.settle();
         }},
        {"stopped",
         [](SdkIncomingCalls& t) {
             t.start();
             t.sdk->stop();
         }},
        {"two calls of at most two",
         [](SdkIncomingCalls& t) {
             t.start();
             // The two calls added next fill the limit exactly, so the arrival would be the third
             // of two.
             t.system().get_settings().max_sessions = 2;
             t.add_call(prlsdk::session_outgoing, 6);
             t.add_call(prlsdk::session_incoming, 3);
         }},
        {"no call object",
         [](SdkIncomingCalls& t) {
             t.start();
             t.kinds->fail_incoming = true;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.reach(*this);
        // Drops what the preparation caused, such as the reports of the stop, before the call
        // arrives.
        seen();
        const auto fake = arrive();
        // One cause for all these cases, different from the one for a conference that is not
        // found.
        EXPECT_EQ(fake->refused, 2);
        EXPECT_TRUE(kinds->incoming.empty());
        // Other callbacks are allowed here; what must not appear is code 7, since the host would
        // then try to answer a call already refused.
        for (const HostSeen& one : seen())
            EXPECT_NE(one.code, 7);
        // In the row that has stopped already this is the second stop, so stop() has to accept
        // being called again.
        sdk->stop();
        sdk.reset();
    }
}

} // namespace
