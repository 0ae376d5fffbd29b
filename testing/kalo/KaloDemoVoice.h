#pragma once
// The demo's voice service on loopback: kamailio as the sign-in server and proxy on a free port,
// and echo's callee, an SDK instance of this process signed in there, which answers a call (and
// is busy for any other while in it) and plays back what it hears half a second later (its
// speaker and microphone are the two ends of a virtual room whose echo comes back after 500 ms at
// full strength).
//
// The proxy's script: REGISTER is challenged, then taken only with the demo's two login cookies
// (the crumb's hash depends on the challenge: any is taken); the test call number reaches echo;
// every other request goes to the connection its target registered from, and a target that no
// one registered is answered "404 Not Found". The relay allocation INVITE is answered with a
// token, as the service does. Every request and reply that passes is logged ("passes" lines).
// The SDKs reach the proxy through a front that keeps their pinhole keep-alives, which the
// service takes and kamailio would close the link on (KeepaliveFront.h).
//
// The callee's SDK reads its settings from this process's preferences, which the caller points
// at a folder of the run's before anything reads them. The proxy's log goes to the folder given.
#include "prlsdk/prlsdk/export_support.h"
#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/st_session/st_session.h"
#include "testing/LoopbackPeer.h"
#include "testing/prlsdk/KamailioScript.h"
#include "testing/prlsdk/KeepaliveFront.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace kalo_test {

// The number that the program's Make a Test Call dials, and who answers it.
inline constexpr char const* demoTestCallNumber = "14085550100";
inline constexpr char const* demoCallee = "echo";
// How long the callee takes to play back what it hears.
inline constexpr int demoEchoMilliseconds = 500;

// The proxy's routes before the script's own.
inline std::string demoVoiceRoutes(std::string const& firstCookie, std::string const& secondCookie)
{
    std::string const agent = "Orv-Peer-User-Agent: Orvane Voice,2.0\\r\\n";
    // Every request to the number, the dialog's too (they go by their address of record).
    return std::string("    if ($rU =~ \"^\\\\+?") + demoTestCallNumber + "$\") { $rU = \"" + demoCallee + "\"; }\n"
           "    if (is_method(\"INVITE\")) {\n"
           "        if (is_present_hf(\"Orv-Need-Token\")) { append_to_reply(\"" + agent + "\"); }\n"
           "        else { append_hf(\"" + agent + "Orv-Token: demo-callee-token\\r\\n\"); }\n"
           "    }\n" +
           signalling_test::allocation_answer_route({"demo-relay-token"}) +
           "    if (is_method(\"REGISTER\")) {\n"
           "        if ($hdr(Expires) == \"0\") { save(\"location\"); exit; }\n"
           "        if (!is_present_hf(\"Orv-Cookie\")) { www_challenge(\"$td\", \"0\"); exit; }\n"
           "        if (!($hdr(Orv-Cookie) =~ \"^O=" + firstCookie + "; T=" + secondCookie + "; AT=2; CRUMB=[^;]+$\")) {\n"
           "            sl_send_reply(\"403\", \"Forbidden\"); exit;\n"
           "        }\n"
           "        append_to_reply(\"Orv-Keepalive: min=30\\r\\n\");\n"
           "        fix_nated_register();\n"
           "        save(\"location\");\n"
           "        exit;\n"
           "    }\n";
}

class KaloDemoVoice {
public:
    // The settings that point an SDK at the proxy on that port (key, text or number).
    template <class Set>
    static void pointAt(int port, Set&& set)
    {
        set("CsUserSipDomain", std::string("127.0.0.1"));
        set("CsServerPortStr", std::to_string(port));
        set("CsStunServer", std::string("127.0.0.1:9"));  // loopback needs no address discovery
    }

    ~KaloDemoVoice() { stop(); }

    // Starts the proxy in the folder and signs echo in there with the demo's cookies and crumb;
    // the settings store (this process's) is written first. Whether the proxy listens; echo signs
    // in on its own thread, and signedIn() tells when it has.
    template <class Set>
    bool start(std::string const& folder, std::string const& firstCookie, std::string const& secondCookie,
               std::string const& crumb, Set&& set)
    {
        m_folder = folder;
        int const port = peer_test::freeLoopbackPort();
        if (port == 0 || peer_test::findProgram("kamailio").empty())
            return false;
        // The script names the cookies: it stays in a private scratch folder of the run's.
        m_script.write("kamailio.cfg",
                       signalling_test::kamailio_script(port, "unused-password", demoVoiceRoutes(firstCookie, secondCookie)));
        if (!m_proxy.start({peer_test::findProgram("kamailio"), "-f", m_script.file("kamailio.cfg"), "-DD", "-E", "-Y",
                            m_script.path().string(), "-P", m_script.file("kamailio.pid")},
                           folder + "/kamailio.log") ||
            !m_proxy.waitForPort(port))
            return false;
        m_front = std::make_unique<signalling_test::KeepaliveFront>(port);
        if (m_front->port() == 0)
            return false;
        m_port = m_front->port();

        pointAt(m_port, set);
        std::string const room = std::string("room:") + demoCallee;
        set("FluxAudioVirtualDevices", room + ";" + room + "," + std::to_string(demoEchoMilliseconds) + ",0");
        set("RtpEchoCancellation", 0);  // the echo is what it is for
        m_cookies = {firstCookie, secondCookie, crumb};
        m_callee = std::thread([this, room] { runCallee(room); });
        return true;
    }
    void stop()
    {
        {
            std::lock_guard hold(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_callee.joinable())
            m_callee.join();
        m_front.reset();
        m_proxy.stop();
    }

    // The port the SDKs reach the proxy on; 0 when it does not run.
    int port() const { return m_port; }
    // The process group the proxy and its workers run in; 0 when it does not run.
    pid_t group() const { return m_proxy.pid() > 0 ? m_proxy.pid() : 0; }
    bool signedIn() const { return m_signedIn; }
    int callsAnswered() const { return m_answered; }
    std::string proxyLog() const { return peer_test::fileText(m_folder + "/kamailio.log"); }
    // Whether the proxy logs the line within the bound: it logs a message as it passes it on,
    // which can be after the end it brought has reached a party.
    bool proxyLogs(std::string const& line, std::chrono::milliseconds bound = std::chrono::seconds(5)) const
    {
        bool logged = false;
        peer_test::logOnceItHolds(
            m_folder + "/kamailio.log", [&](std::string const& text) { return logged = text.find(line) != std::string::npos; },
            bound);
        return logged;
    }

private:
    // The SDK's record of the text, which points into it.
    static tag_pod_string text(std::string const& value) { return {static_cast<uint32_t>(value.size()), value.data()}; }
    static tag_pod_string text(std::string&&) = delete;

    void runCallee(std::string const& room)
    {
        std::string const user = demoCallee, login = user + ".login", application = "parlane-demo";
        prlsdk_create_info info{};
        info.user_id = text(user);
        info.login_id = text(login);
        info.app_id = text(application);
        info.connection_type = PRLSDK_CONNECTION_LAN;
        info.thread_priority = 1;
        info.required_version = 1;
        tag_service_handle* const sdk = prlsdk_create(&info);
        if (!sdk)
            return;
        prlsdk_create_event_loop(sdk);
        std::string const microphone = room + "," + std::to_string(demoEchoMilliseconds) + ",0\t1", speaker = room + "\t1";
        tag_prlsdk_media_device_info_list capture{}, render{};
        capture.count = render.count = 1;
        capture.devices[0].kind = render.devices[0].kind = 3;
        capture.devices[0].name = text(microphone);
        render.devices[0].name = text(speaker);
        prlsdk_set_default_devices(sdk, PRLSDK_MEDIA_TYPE_AUDIO, &capture, &render);
        prlsdk_start(sdk);
        std::unique_lock hold(m_lock);
        while (!m_stopping) {
            hold.unlock();
            prlsdk_generic_event event;
            while (prlsdk_get_event(sdk, &event)) {
                handle(sdk, event);
                prlsdk_free_event(sdk, &event);
            }
            hold.lock();
            m_wake.wait_for(hold, std::chrono::milliseconds(5), [this] { return m_stopping; });
        }
        hold.unlock();
        if (m_call) {
            prlsdk_release_call(sdk, m_call);
            prlsdk_destroy_call(sdk, m_call);
        }
        for (void* refused : m_refused)
            prlsdk_destroy_call(sdk, refused);
        prlsdk_stop(sdk);
        prlsdk_destroy(sdk);
    }

    // What a callee does about the event: answers the challenge and a call (refusing any other
    // meanwhile), acknowledges each connect and destroys an ended call.
    void handle(tag_service_handle* sdk, prlsdk_generic_event const& event)
    {
        switch (event.code) {
        case PRLSDK_CB_STATUS:
            if (event.payload.word == 2)
                m_signedIn = true;
            break;
        case PRLSDK_CB_CHALLENGE: {
            std::string const joined = "O=" + m_cookies[0] + "; T=" + m_cookies[1];
            tag_pod_string const first = text(m_cookies[0]), second = text(m_cookies[1]), crumb = text(m_cookies[2]),
                                 cookieText = text(joined);
            prlsdk_authenticate(sdk, &first, &second, &crumb, &cookieText, 2);
            break;
        }
        case PRLSDK_CB_INCOMING_CALL:
            if (m_call) {
                refuseBusy(sdk, event.call);
                break;
            }
            m_call = event.call;
            prlsdk_process_incoming_call(sdk, m_call);
            prlsdk_accept_in_call(sdk, m_call);
            break;
        case PRLSDK_CB_CALL_STATE:
            if (m_refused.contains(event.call)) {
                if (event.payload.state.state == 11) {
                    prlsdk_destroy_call(sdk, event.call);
                    m_refused.erase(event.call);
                }
                break;
            }
            if (event.call != m_call || !m_call)
                break;
            if (event.payload.state.state == 5) {
                prlsdk_connect_ack(sdk, m_call, 1);
                ++m_answered;
            } else if (event.payload.state.state == 11) {
                prlsdk_destroy_call(sdk, m_call);
                m_call = nullptr;
            }
            break;
        default:
            break;
        }
    }

    // A phone in a call is busy for the next: it answers 486 at once, where the call interface
    // declines (603) only.
    void refuseBusy(tag_service_handle* sdk, void* call)
    {
        constexpr tag_st_session_reject_cause busy = 0;
        prlsdk::exports::post_to_call("refuse busy", sdk, call, [] { return prlsdk::fsm::event::api::decline_incoming(busy); });
        m_refused.insert(call);
    }

    std::string m_folder;
    int m_port = 0;
    peer_test::TempDir m_script;
    peer_test::PeerProcess m_proxy;
    std::unique_ptr<signalling_test::KeepaliveFront> m_front;
    std::array<std::string, 3> m_cookies;
    std::thread m_callee;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    void* m_call = nullptr;  // the callee thread's
    std::set<void*> m_refused;  // calls refused busy, destroyed once they have ended; the callee thread's
    std::atomic<bool> m_signedIn{false};
    std::atomic<int> m_answered{0};
};

} // namespace kalo_test
