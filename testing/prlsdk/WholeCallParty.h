#pragma once
// What every whole call through kamailio on loopback shares: the cookies the hosts answer the
// challenge with, the script's routes for the sign-in, the relay allocation and the calls, and a
// party: an SDK instance of this process whose host answers every challenge and copies every
// callback.
#include "testing/prlsdk/KamailioRegistrar.h"
#include "testing/prlsdk/KamailioScript.h"
#include "testing/prlsdk/SdkFixture.h"


#include <functional>
#include <map>
#include <regex>
#include <set>

namespace sdk_test {

inline const std::string s_cookie_o = "whole-O-4471", s_cookie_t = "whole-T-8302", s_crumb = "whole-crumb-2290";
// The relay tokens: of the allocation INVITE's answer, and the callee's on every INVITE.
inline const std::string s_allocation_token = "whole-token-1", s_callee_token = "whole-token-2";
// What no log line of a whole call may hold.
inline const std::vector<std::string> s_whole_call_secrets = {s_cookie_o, s_cookie_t, s_crumb, s_allocation_token,
                                                              s_callee_token};

// The route: the peer's user agent on every INVITE and on the allocation's answer (a peer of an
// old or unknown version is reached through the relay only) and the callee's token, tokens for
// the allocation INVITE, the cookie sign-in, then the proxy of the script. A call to "bob-away"
// rings bob for two seconds only: then the proxy's invite timer ends it.
inline std::string whole_call_routes()
{
    const std::string agent = "Orv-Peer-User-Agent: Orvane Voice,2.0\\r\\n";
    return "    if (is_method(\"INVITE\") && $rU == \"bob-away\") { $rU = \"bob\"; t_set_fr(2000, 1000); }\n"
           "    if (is_method(\"INVITE\")) {\n"
           "        if (is_present_hf(\"Orv-Need-Token\")) { append_to_reply(\"" + agent + "\"); }\n"
           "        else { append_hf(\"" + agent + "Orv-Token: " + s_callee_token + "\\r\\n\"); }\n"
           "    }\n" +
           signalling_test::allocation_answer_route({s_allocation_token}) +
           "    if (is_method(\"REGISTER\")) {\n"
           "        if ($hdr(Expires) == \"0\") { save(\"location\"); exit; }\n"
           "        if (!is_present_hf(\"Orv-Cookie\")) { www_challenge(\"$td\", \"0\"); exit; }\n"
           "        if ($hdr(Orv-Cookie) != \"O=" + s_cookie_o + "; T=" + s_cookie_t + "; AT=2; CRUMB=" + s_crumb +
           "\") { sl_send_reply(\"403\", \"Forbidden\"); exit; }\n"
           "        append_to_reply(\"Orv-Keepalive: min=30\\r\\n\");\n"
           "        fix_nated_register();\n"
           "        save(\"location\");\n"
           "        exit;\n"
           "    }\n";
}

// The proxy of a whole call: the script that emulates the service's (every request routed by its
// Request-URI's address of record, nothing record-routed), or kamailio in its standard form
// (testing/kamailio/standard.cfg: record-routing, requests within a dialog routed by their Route
// headers, TCP and UDP listeners). Both run the routes given and the whole-call routes first.
enum class Proxy { service, standard };

inline const char* proxy_name(Proxy proxy) { return proxy == Proxy::service ? "ServiceProxy" : "StandardProxy"; }
inline void PrintTo(Proxy proxy, std::ostream* out) { *out << proxy_name(proxy); }

// Kamailio on loopback running the routes given and then the whole-call routes, and the SDK
// settings that point at it. The echo canceller is on, as users run calls.
class WholeCallKamailio {
public:
    bool start(call_service_test::ScratchSettings& settings, const std::string& first_routes = {},
               Proxy proxy = Proxy::service)
    {
        port = peer_test::freeLoopbackPort();
        settings.set("CsUserSipDomain", std::string("127.0.0.1"));
        settings.set("CsServerPortStr", std::to_string(port));
        settings.set("LoginPinholeDuration", 100);
        std::vector<std::string> args{peer_test::findProgram("kamailio"), "-f", dir.file("kamailio.cfg"), "-DD", "-E",
                                      "-Y", dir.path().string(), "-P", dir.file("kamailio.pid")};
        if (proxy == Proxy::service) {
            dir.write("kamailio.cfg",
                      signalling_test::kamailio_script(port, "unused-password", first_routes + whole_call_routes()));
        } else {
            dir.write("kamailio.cfg", peer_test::fileText(PARLANE_KAMAILIO_STANDARD));
            dir.write("routes.cfg", first_routes + whole_call_routes());
            for (const char* transport : {"tcp", "udp"})
                args.insert(args.end(), {"-l", std::string(transport) + ":127.0.0.1:" + std::to_string(port)});
        }
        return process.start(args, dir.file("kamailio.log")) && process.waitForPort(port);
    }
    std::string log() const { return peer_test::fileText(dir.file("kamailio.log")); }

    // What went wrong in the dialogs that passed the proxy, once their last answer has (within
    // the bound): a 2xx to an INVITE that came again (its ACK did not reach the callee) or was
    // never ACKed, a BYE without its 2xx. Empty when nothing did.
    std::string dialog_faults(std::chrono::milliseconds bound = 5s) const
    {
        std::string faults;
        peer_test::logOnceItHolds(
            dir.file("kamailio.log"), [&](const std::string& text) { return (faults = faults_of(text)).empty(); }, bound);
        return faults;
    }

    int port = 0;
    peer_test::TempDir dir;
    peer_test::PeerProcess process;

private:
    static std::string faults_of(const std::string& text)
    {
        static const std::regex passes(R"(passes (request|reply) (\S+) (\S+) .*cseq=(\d+) call=(\S+) ftag=(\S+))");
        // A transaction by its call, the From tag of the side that began it (both sides of a
        // dialog may count their CSeq alike) and its CSeq.
        std::map<std::string, int> oks;              // each 2xx to an INVITE: times seen
        std::set<std::string> acks, byes, bye_oks;
        for (auto line = std::sregex_iterator(text.begin(), text.end(), passes); line != std::sregex_iterator(); ++line) {
            const std::smatch& seen = *line;
            const std::string key = seen[5].str() + " from " + seen[6].str() + " cseq " + seen[4].str();
            if (seen[1] == "reply" && seen[2].str()[0] == '2' && seen[3] == "INVITE")
                ++oks[key];
            else if (seen[1] == "reply" && seen[2].str()[0] == '2' && seen[3] == "BYE")
                bye_oks.insert(key);
            else if (seen[1] == "request" && seen[2] == "ACK")
                acks.insert(key);
            else if (seen[1] == "request" && seen[2] == "BYE")
                byes.insert(key);
        }
        std::string faults;
        for (const auto& [key, times] : oks) {
            if (times > 1)
                faults += "the 2xx of " + key + " came " + std::to_string(times) + " times\n";
            if (!acks.count(key))
                faults += "the 2xx of " + key + " was never acknowledged\n";
        }
        for (const std::string& key : byes)
            if (!bye_oks.count(key))
                faults += "the BYE of " + key + " was never answered 2xx\n";
        return faults;
    }
};

// One party: an SDK instance whose host answers every challenge with the cookies and copies
// every callback.
class Party {
public:
    explicit Party(const std::string& user) { create.set_user(user, user + ".login"); }
    ~Party() { stop(); }

    void start()
    {
        create.info.thread_priority = 1;
        sdk = std::make_unique<prlsdk::service>(create.info);
        ev::api::register_callback request(&Party::record, this);
        sdk->get_queue().post(request, orvcl::smx::priority::high);
        ASSERT_TRUE(request.completion->wait(*sdk, 10000));
        sdk->start();
    }
    void stop()
    {
        if (sdk)
            sdk->stop();
        sdk.reset();
    }
    tag_service_handle* handle() { return reinterpret_cast<tag_service_handle*>(sdk->handle()); }

    // Calls the user, with sound and, when asked, pictures both ways; the call handle.
    void* call(const std::string& callee, bool video = false)
    {
        tag_prlsdk_call_create_info info{};
        info.call_type = 1;
        info.callee = orvcl::pod::view(callee);
        void* made = prlsdk_create_call(handle(), &info);
        EXPECT_NE(made, nullptr);
        if (video) {
            tag_prlsdk_video_media_info pictures{};
            pictures.mode = PRLSDK_MEDIA_MODE_SENDRECV;
            prlsdk_set_video_media(handle(), made, 1, &pictures);
        }
        prlsdk_make_call(handle(), made);
        return made;
    }
    // The handle of the next call that reaches the party, or null.
    void* arrives()
    {
        const std::optional<HostSeen> told = next(PRLSDK_CB_INCOMING_CALL);
        return told ? told->call : nullptr;
    }
    // The party talks with the virtual source into the virtual sink of that file.
    void play(const std::string& source, const std::string& sink_file) { use(source, "sink:" + sink_file); }
    // The party's microphone and speaker are the virtual devices of those ids.
    void use(const std::string& source, const std::string& sink)
    {
        tag_prlsdk_media_device_info_list capture{}, render{};
        const std::string microphone = source + "\t1", speaker = sink + "\t1";
        capture.count = render.count = 1;
        capture.devices[0] = {3, orvcl::pod::view(microphone), {}};
        render.devices[0] = {3, orvcl::pod::view(speaker), {}};
        prlsdk_set_default_devices(handle(), PRLSDK_MEDIA_TYPE_AUDIO, &capture, &render);
    }
    // Acknowledges the connect of the call; whether it then reached state 6.
    bool connects(void* call)
    {
        if (!reaches(call, 5))
            return false;
        prlsdk_connect_ack(handle(), call, 1);
        return reaches(call, 6);
    }
    // Hangs up; the release reason of state 10, or -1. The call is destroyed once it has ended.
    int32_t hangs_up(void* call)
    {
        prlsdk_release_call(handle(), call);
        return ends(call);
    }
    // The release reason of the call's state 10, or -1; the call is destroyed once it has ended.
    int32_t ends(void* call)
    {
        released = {};
        EXPECT_TRUE(reaches(call, 11));
        prlsdk_destroy_call(handle(), call);
        return released.call == call && !released.words.empty() ? released.words[0] : -1;
    }

    // The call goes on for that long; the party's events pass meanwhile.
    void talk(std::chrono::milliseconds length)
    {
        next_where([](const HostSeen&) { return false; }, length);
    }

    // The next callback of that code (and, when given, status), passing over others.
    std::optional<HostSeen> next(int32_t code, std::optional<int32_t> status = {},
                                 std::chrono::milliseconds bound = 20s)
    {
        return next_where([&](const HostSeen& seen) { return seen.code == code && (!status || seen.status == *status); },
                          bound);
    }
    // The next callback of that code whose first payload word is that value.
    std::optional<HostSeen> next_word(int32_t code, int32_t value, std::chrono::milliseconds bound = 20s)
    {
        return next_where([&](const HostSeen& seen) { return seen.code == code && !seen.words.empty() && seen.words[0] == value; },
                          bound);
    }
    std::optional<HostSeen> next_where(const std::function<bool(const HostSeen&)>& wanted,
                                       std::chrono::milliseconds bound = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            std::optional<HostSeen> seen = events.next(left);
            if (!seen)
                return std::nullopt;
            seen_all.push_back(*seen);
            if (wanted(*seen))
                return seen;
        }
    }
    // The states of the call reported up to and including that one; the record of its release
    // (state 10) is kept.
    std::vector<int32_t> states_until(void* call, int32_t last)
    {
        std::vector<int32_t> states;
        while (auto seen = next(PRLSDK_CB_CALL_STATE)) {
            if (seen->call != call)
                continue;
            states.push_back(seen->status);
            if (seen->status == 10)
                released = *seen;
            if (seen->status == last)
                break;
        }
        return states;
    }

    // Whether the call reports that state within the bounds of its waits.
    bool reaches(void* call, int32_t state)
    {
        const std::vector<int32_t> states = states_until(call, state);
        return !states.empty() && states.back() == state;
    }

    CreateInfo create;
    std::unique_ptr<prlsdk::service> sdk;
    HostEvents events;
    std::vector<HostSeen> seen_all;
    HostSeen released;

private:
    static void record(void* call, int32_t code, void* payload, void* user)
    {
        auto& self = *static_cast<Party*>(user);
        if (code == PRLSDK_CB_CHALLENGE)
            self.sdk->get_queue().post(ev::api::challenge_reply(s_cookie_o, s_cookie_t, s_crumb,
                                                                "O=" + s_cookie_o + "; T=" + s_cookie_t, 2));
        self.events.record(call, code, payload, &self.events);
    }
};

} // namespace sdk_test
