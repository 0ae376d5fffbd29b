// Mouth to ear through a whole call: the clicks of the mouth (MouthToEar.h) reach the ear from
// alice's microphone to bob's speaker, two SDK instances of this process signed in at kamailio on
// loopback and in a call with each other (PCMU in 20 ms packets, the local UDP path). Beside it,
// the same two voice engines on the same devices, joined by a bare pair of UDP sockets: no SDK,
// no media network.
//
// Prints the medians and 99th percentiles of both, and the pair lines on 1/latency.

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "prlsdk/bench/KamailioSignIn.h"
#include "prlsdk/bench/MouthToEar.h"
#include "prlsdk/prlsdk/settings.h"
#include "prlsdk/prlsdk/sound_players.h"
#include "testing/prlsdk/WholeCallParty.h"

namespace {

using namespace mouth_to_ear;

constexpr int repetitions = 3;
// The voice engines' playout settles within the first seconds of a call (an underrun at the start
// holds more for a while, and so does the ear's recording): the clicks of the first four seconds
// are not measured.
const Clicks clicks{8, 10, 500ms, 450ms};

latency_report::Summary summary("whole call mouth to ear", "two voice engines over a bare UDP pair", "bare + 20 ms",
                                [](double bare) { return bare + 20; });

// Every audio codec switch but the one for PCMU; with no comfort noise the call sends without
// voice activity detection.
constexpr const char* s_other_codecs[] = {"UseRTPCodecSpeexWB", "UseRTPCodecG711a", "UseRTPCodecSpeexNB", "UseRTPCodecG729",
                                          "UseRTPCodecILBC",    "UseRTPCodecISAC",  "UseRTPCodecEG711U",  "UseRTPCodecEG711A",
                                          "UseRTPCodecIPCMWB",  "UseRTPCodecVAD"};

// A party's default sound devices: a source and a sink of the private sound server.
void use_devices(sdk_test::Party& party, const std::string& source, const std::string& sink)
{
    tag_prlsdk_media_device_info_list capture{}, render{};
    const std::string microphone = source + "\t0", speaker = sink + "\t0";
    capture.count = render.count = 1;
    capture.devices[0] = {prlsdk::device_kind_named, orvcl::pod::view(microphone), {}};
    render.devices[0] = {prlsdk::device_kind_named, orvcl::pod::view(speaker), {}};
    prlsdk_set_default_devices(party.handle(), PRLSDK_MEDIA_TYPE_AUDIO, &capture, &render);
}

// Whether the party's call reports that state, all it reported before passed over.
bool reaches(sdk_test::Party& party, void* call, int32_t state)
{
    const std::vector<int32_t> states = party.states_until(call, state);
    return !states.empty() && states.back() == state;
}

// Alice on the mouth and bob on the ear, signed in at kamailio, in a call that alice made and
// bob answered, until it ends; their logs go to a scratch folder.
struct WholeCall {
    WholeCall()
    {
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        if (!kamailio.start("unused-password", sdk_test::whole_call_routes())) {
            failure = "kamailio did not start (is it installed?)";
            return;
        }
        settings.set("CsUserSipDomain", std::string("127.0.0.1"));
        settings.set("CsServerPortStr", std::to_string(kamailio.port));
        settings.set("CsStunServer", std::string("127.0.0.1:9"));
        settings.set("LoginPinholeDuration", 100);
        settings.set("AudioUdpPtime", 20);
        for (const char* key : s_other_codecs)
            settings.set(key, 0);
        for (auto [party, source, sink] : {std::tuple{&alice, "mouth", "caller_ear"}, std::tuple{&bob, "quiet", "ear"}}) {
            party->start();
            if (!party->sdk || !party->next(PRLSDK_CB_STATUS, 2)) {
                failure = "a party did not sign in";
                return;
            }
            use_devices(*party, source, sink);
        }
        ready = connect();
    }
    ~WholeCall()
    {
        if (from != nullptr) {
            prlsdk_release_call(alice.handle(), from);
            alice.states_until(from, 11);
            prlsdk_destroy_call(alice.handle(), from);
        }
        if (to != nullptr) {
            bob.states_until(to, 11);
            prlsdk_destroy_call(bob.handle(), to);
        }
        bob.stop();
        alice.stop();
        ::unsetenv("XDG_STATE_HOME");
    }

    // Alice calls bob, who answers; both acknowledge the connected call.
    bool connect()
    {
        static const std::string callee = "bob";
        tag_prlsdk_call_create_info info{};
        info.call_type = 1;
        info.callee = orvcl::pod::view(callee);
        from = prlsdk_create_call(alice.handle(), &info);
        if (from == nullptr)
            return false;
        prlsdk_make_call(alice.handle(), from);
        const std::optional<sdk_test::HostSeen> told = bob.next(PRLSDK_CB_INCOMING_CALL);
        if (!told)
            return false;
        to = told->call;
        prlsdk_process_incoming_call(bob.handle(), to);
        prlsdk_accept_in_call(bob.handle(), to);
        for (auto [party, call] : {std::pair{&alice, from}, std::pair{&bob, to}}) {
            if (!reaches(*party, call, 5))
                return false;
            prlsdk_connect_ack(party->handle(), call, 1);
        }
        return reaches(alice, from, 6) && reaches(bob, to, 6);
    }

    peer_test::TempDir state;
    call_service_test::ScratchSettings settings;
    bench_signin::Proxy kamailio;
    sdk_test::Party alice{"alice"}, bob{"bob"};
    void* from = nullptr;
    void* to = nullptr;
    bool ready = false;
    std::string failure = "the call did not connect";
};

void MouthToEarThroughWholeCall(benchmark::State& state)
{
    run(state, summary, benchpairs::Side::Ours, clicks, [] { return std::make_unique<WholeCall>(); });
}
BENCHMARK(MouthToEarThroughWholeCall)->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

// One voice engine on two devices of the sound server, set up as a call's audio stream sets up
// its own with the SDK's default processing: capture and render pins, an RTP input taking PCMU
// and an RTP output sending it in 20 ms packets. Once started, its packets leave on its UDP
// socket, and what the socket receives goes into its input.
class BareEngine {
public:
    BareEngine(const std::string& microphone, const std::string& speaker, int socket)
        : microphone_(prlsdk::create_prldm_audio_device({prlsdk::device_kind_named, microphone + "\t0"}, true)),
          speaker_(prlsdk::create_prldm_audio_device({prlsdk::device_kind_named, speaker + "\t0"}, false)), socket_(socket)
    {
        tag_flux_audio_create_info info{};
        info.thread_priority = 1;
        info.word4 = 1;
        info.byte16 = 1;
        info.speaker_kind = info.microphone_kind = FLUX_AUDIO_DEVICE_SERVICE;
        info.speaker = speaker_->handle;
        info.microphone = microphone_->handle;
        engine_ = flux_audio_create(&info);
        if (engine_ == nullptr || !flux_audio_start(engine_))
            return;
        const prlsdk::settings defaults;
        const flux_audio_vad_info vad{false, 0, 1};
        const flux_audio_noise_suppression_info noise{defaults.noise_suppression, int32_t(defaults.noise_suppression_level)};
        const flux_audio_echo_info echo{defaults.echo_cancellation, defaults.echo_mode};
        flux_audio_set_vad_info(engine_, &vad);
        flux_audio_set_noise_suppression_info(engine_, &noise);
        flux_audio_set_echo_info(engine_, &echo);

        const flux_audio_codec_list codecs = pcmu();
        const flux_audio_input_pin_info input{FLUX_AUDIO_PIN_RTP_INPUT, 0, 0, 0, 0, 8};
        const flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 0, 0, 0, 0, false};
        const flux_audio_level_pin_info levels{defaults.audio_level_freq};
        input_ = flux_audio_create_transport_input_pin(engine_, &input);
        output_ = flux_audio_create_transport_output_pin(engine_, &output);
        capture_ = flux_audio_create_capture_pin(engine_, &levels);
        render_ = flux_audio_create_rendering_pin(engine_, &levels);
        const auto made = pins();
        if (codecs.count == 0 || std::find(made.begin(), made.end(), nullptr) != made.end())
            return;
        flux_audio_pin_register_cb(engine_, output_, &BareEngine::send, this); // until the pin goes
        ready = flux_audio_update_recv_codec(engine_, input_, &codecs) && flux_audio_update_send_codec(engine_, output_, &codecs);
    }
    ~BareEngine()
    {
        ending_ = true;
        if (receiver_.joinable())
            receiver_.join();
        if (engine_ == nullptr)
            return;
        for (tag_pin_dummy* pin : pins())
            if (pin != nullptr) {
                flux_audio_pin_stop(engine_, pin);
                flux_audio_release_pin(engine_, pin);
            }
        flux_audio_stop(engine_);
        flux_audio_release(engine_);
    }
    BareEngine(const BareEngine&) = delete;
    BareEngine& operator=(const BareEngine&) = delete;

    // Starts the input and the speaker, which take what the socket receives from then on.
    bool start_receiving()
    {
        receiver_ = std::thread([this] { receive(); });
        return flux_audio_pin_start(engine_, input_) && flux_audio_pin_start(engine_, render_);
    }
    // Starts the microphone and the output.
    bool start_sending() { return flux_audio_pin_start(engine_, capture_) && flux_audio_pin_start(engine_, output_); }

    bool ready = false;

private:
    std::array<tag_pin_dummy*, 4> pins() const { return {input_, output_, capture_, render_}; }
    // The engine's PCMU in 20 ms packets; none when it has no PCMU.
    static flux_audio_codec_list pcmu()
    {
        flux_audio_codec_list list{};
        for (int i = 0; i < flux_audio_count_codecs() && list.count == 0; ++i) {
            flux_audio_codec_info codec{};
            if (flux_audio_get_codec_info(i, &codec) && std::string(codec.payload_name) == "PCMU") {
                codec.packet_size = codec.frequency / 50;
                list.codecs[list.count++] = codec;
            }
        }
        return list;
    }
    static void send(int code, void* data, void* user)
    {
        auto* packet = static_cast<flux_audio_data_event*>(data);
        if (code != flux_audio_event_rtp_out || packet == nullptr)
            return;
        const ssize_t sent = ::send(static_cast<BareEngine*>(user)->socket_, packet->data, size_t(packet->length), 0);
        packet->given = sent < 0 ? 0 : int32_t(sent);
    }
    void receive()
    {
        std::array<char, 2048> buffer;
        while (!ending_) {
            pollfd readable{socket_, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            const ssize_t length = ::recv(socket_, buffer.data(), buffer.size(), 0);
            if (length <= 0)
                continue;
            const flux_audio_transport_data packet{int32_t(length), buffer.data()};
            flux_audio_recieved_transport_data(engine_, input_, &packet, 0);
        }
    }

    prlsdk::prldm_audio_device_ptr microphone_, speaker_;
    int socket_;
    tag_service_handle engine_ = nullptr;
    tag_pin_dummy *input_ = nullptr, *output_ = nullptr, *capture_ = nullptr, *render_ = nullptr;
    std::atomic<bool> ending_{false};
    std::thread receiver_;
};

// Two UDP sockets on loopback, each connected to the other.
struct SocketPair {
    SocketPair()
    {
        sockaddr_in addresses[2]{};
        for (int i = 0; i < 2; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            addresses[i].sin_family = AF_INET;
            addresses[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof addresses[i];
            if (fds[i] < 0 || ::bind(fds[i], reinterpret_cast<sockaddr*>(&addresses[i]), length) != 0 ||
                ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&addresses[i]), &length) != 0)
                return;
        }
        for (int i = 0; i < 2; ++i)
            if (::connect(fds[i], reinterpret_cast<sockaddr*>(&addresses[1 - i]), sizeof addresses[1 - i]) != 0)
                return;
        open = true;
    }
    ~SocketPair()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    int fds[2] = {-1, -1};
    bool open = false;
};

// The voice engine library, in use while it lives.
struct EngineLibrary {
    EngineLibrary() { flux_audio_init(); }
    ~EngineLibrary() { flux_audio_free(); }
};

// Alice's engine on the mouth and bob's on the ear, joined by the socket pair. Neither sends
// before both receive: packets queued at a socket meanwhile would reach the engine in a burst.
struct BarePair {
    BarePair()
    {
        ready = sockets.open && alice.ready && bob.ready && alice.start_receiving() && bob.start_receiving() &&
                alice.start_sending() && bob.start_sending();
    }
    EngineLibrary library;
    SocketPair sockets;
    BareEngine alice{"mouth", "caller_ear", sockets.fds[0]}, bob{"quiet", "ear", sockets.fds[1]};
    bool ready = false;
    std::string failure = "the voice engines did not start";
};

void MouthToEarThroughBareEngines(benchmark::State& state)
{
    run(state, summary, benchpairs::Side::Peer, clicks, [] { return std::make_unique<BarePair>(); });
}
BENCHMARK(MouthToEarThroughBareEngines)->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
