// A real RTP peer: ffmpeg sends G.711 or Speex of a tone to an input pin over UDP on loopback, and
// decodes the output pin's packets from an SDP the test writes; the tone is checked at the far side.
#include "platform/flux_audio/tests/EngineFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

using namespace flux_audio_test;

// A UDP socket on loopback with a port of its own.
struct Udp {
    Udp()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Udp() { ::close(fd); }
    int fd;
    int port;
};

int free_port()
{
    Udp probe;
    return probe.port; // even ports are not promised; ffmpeg takes any for RTP
}

bool have_ffmpeg() { return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

bool ffmpeg_has(const std::string& encoder)
{
    return std::system(("ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw " + encoder).c_str()) == 0;
}

// A codec as the engine names it and as ffmpeg does.
struct PeerCodec {
    const char* name;
    int rate;
    const char* encoder;
};

const std::vector<PeerCodec> peer_codecs = {{"PCMU", 8000, "pcm_mulaw"}, {"PCMA", 8000, "pcm_alaw"}, {"speex", 8000, "libspeex"}, {"speex", 16000, "libspeex"}};

class FfmpegPeerTest : public EngineTest {
protected:
    // Sends a 660 Hz tone from an engine's output pin in the codec to ffmpeg, which decodes a second
    // of it from an SDP; what it decoded, and its rate.
    std::vector<int16_t> decoded_by_ffmpeg(const flux_audio_codec_info& codec, int& rate)
    {
        Engine a(nullptr, device(prldm_device_input, "tone:660"));
        const int port = free_port();
        const std::string sdp = path("call.sdp"), out = path("decoded.wav");
        std::FILE* file = std::fopen(sdp.c_str(), "w");
        std::fprintf(file, "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio %d RTP/AVP %d\r\na=rtpmap:%d %s/%d\r\n",
                     port, codec.payload_type, codec.payload_type, codec.payload_name, codec.frequency);
        std::fclose(file);
        const std::string command = "timeout 20 ffmpeg -nostdin -loglevel error -protocol_whitelist file,udp,rtp -i '" + sdp + "' -t 1 -y '" + out + "' >/dev/null 2>&1";
        std::thread peer([&] { std::system(command.c_str()); }); // bounded by timeout(1)

        Udp sender;
        struct target {
            int fd;
            sockaddr_in to;
        } t{sender.fd, {}};
        t.to.sin_family = AF_INET;
        t.to.sin_port = htons(uint16_t(port));
        t.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const flux_audio_level_pin_info levels{0};
        auto* capture = flux_audio_create_capture_pin(a, &levels);
        const flux_audio_output_pin_info info{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, false};
        auto* output = flux_audio_create_transport_output_pin(a, &info);
        flux_audio_codec_list codecs{};
        codecs.codecs[0] = codec;
        codecs.count = 1;
        EXPECT_TRUE(flux_audio_update_send_codec(a, output, &codecs));
        flux_audio_pin_register_cb(a, output, [](int, void* data, void* user) {
            auto* t = static_cast<target*>(user);
            auto* event = static_cast<flux_audio_data_event*>(data);
            ::sendto(t->fd, event->data, size_t(event->length), 0, reinterpret_cast<sockaddr*>(&t->to), sizeof t->to);
            event->given = event->length;
        }, &t);
        EXPECT_TRUE(flux_audio_pin_start(a, capture));
        EXPECT_TRUE(flux_audio_pin_start(a, output));
        EXPECT_TRUE(flux_audio_start(a));
        peer.join(); // ffmpeg ends after a second of what it received
        a.release();
        return read_samples(out, rate);
    }
};

TEST_F(FfmpegPeerTest, FfmpegsPacketsPlayTheirTone)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg";
    for (const auto& [name, codec_rate, codec] : peer_codecs) {
        SCOPED_TRACE(std::string(name) + "/" + std::to_string(codec_rate));
        if (!ffmpeg_has(codec))
            continue; // ffmpeg built without it
        const std::string sink = path(std::string(name) + ".wav");
        set_devices("sink:" + sink);
        Engine b(device(prldm_device_output, "sink:" + sink));
        Leg leg;
        leg.engine = b;
        const auto codecs = codec_list({{name, codec_rate}});
        ASSERT_EQ(codecs.count, 1);
        leg.make(codecs, 50);
        leg.start();
        Udp udp;
        const std::string command = "timeout 20 ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=1000:duration=1.5 -ar " +
                                    std::to_string(codec_rate) + " -ac 1 -acodec " + codec + " -payload_type " +
                                    std::to_string(codecs.codecs[0].payload_type) + " -f rtp rtp://127.0.0.1:" + std::to_string(udp.port) +
                                    " >/dev/null 2>&1";
        std::thread peer([&] { EXPECT_EQ(std::system(command.c_str()), 0); });
        std::vector<uint8_t> packet(2048);
        pollfd wait{udp.fd, POLLIN, 0};
        while (::poll(&wait, 1, 1000) == 1) { // ends a second after ffmpeg's last packet
            const auto n = ::recv(udp.fd, packet.data(), packet.size(), 0);
            const flux_audio_transport_data bytes{int32_t(n), packet.data()};
            if (n > 0)
                flux_audio_recieved_transport_data(b, leg.rtp_in, &bytes, 0);
        }
        peer.join();
        b.release();
        int rate = 0;
        auto samples = read_samples(sink, rate);
        ASSERT_GT(samples.size(), size_t(rate));
        samples.erase(samples.begin(), samples.begin() + rate / 2); // past the jitter buffer's fill
        samples.resize(size_t(rate) / 2);
        EXPECT_NEAR(strongest(samples, rate, 800, 1200), 1000, 10);
    }
}

TEST_F(FfmpegPeerTest, FfmpegDecodesTheOutputPinsPackets)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg";
    set_devices("tone:660");
    for (const auto& [name, codec_rate, codec] : peer_codecs) {
        SCOPED_TRACE(std::string(name) + "/" + std::to_string(codec_rate));
        const auto codecs = codec_list({{name, codec_rate}});
        ASSERT_EQ(codecs.count, 1);
        int rate = 0;
        const auto samples = decoded_by_ffmpeg(codecs.codecs[0], rate);
        ASSERT_GT(samples.size(), size_t(rate) / 2);
        EXPECT_NEAR(strongest(samples, rate, 500, 800), 660, 6.6);
    }
}

} // namespace
