// The web-player renderer over a pipeline with a virtual camera: a test client asks the loopback
// server for the policy file, the player, the page, streams with a wrong and then the right
// cookie, and a client that stops reading ends its stream without holding the pipeline.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "flux/video/tests/PipelineFixture.h"
#include "prlsdk/prlsdk/flash_render.h"

namespace {

namespace fv = flux::video;
using parlane_test::eventually;

// One connection of the test client.
class Client {
public:
    explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const timeval bound{10, 0}; // a hung server fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    ~Client() { ::close(fd_); }
    bool send(const std::string& text) { return connected_ && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) > 0; }
    // Everything until the server closes (or `limit` bytes).
    std::string read_all(size_t limit = 1 << 24)
    {
        std::string out;
        char buffer[65536];
        while (out.size() < limit) {
            const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, limit - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buffer, size_t(got));
        }
        return out;
    }
    std::string ask(const std::string& text)
    {
        send(text);
        return read_all();
    }

private:
    int fd_;
    bool connected_ = false;
};

class FlashRenderTest : public flux_test::PipelineTest {
protected:
    FlashRenderTest()
    {
        ch.info = flux_test::create_info();
        ch.handle = flux_video_create(&ch.info);
        ch.owned = true;
        flux_video_start(ch.handle);
        write(player, "PLAYER-BYTES");
        write(policy, "<cross-domain-policy/>");
        write(cameras.dir() + "/renderer.html", "<html>page</html>");
        info = {1, 0, player, policy, "secret"};
    }
    ~FlashRenderTest() override { flux_video_stop(ch.handle); }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // The camera's picture into a web player.
    void show_camera(fv::flash_render& player)
    {
        camera = std::make_unique<fv::capture>(ch, none, nullptr);
        camera->started = flux_video_pin_start(ch.handle, camera->pin);
        player.start();
        flux_video_start_graph(ch.handle);
    }

    fv::channel ch;
    fv::event_function none;
    std::unique_ptr<fv::capture> camera;
    const std::string player = cameras.dir() + "/player.swf", policy = cameras.dir() + "/policy.xml";
    fv::flash_render_device_info info;
};

std::string header(size_t length, const char* type)
{
    return "HTTP/1.1 200 OK\r\nServer: Apache/2.2.4 (Win32) mod_ssl/2.2.4 OpenSSL/0.9.8d PHP/5.2.1\r\n"
           "ETag: \"7afa0-63c-e1605c85\"\r\nContent-Length: " + std::to_string(length) +
           "\r\nKeep-Alive: timeout=300, max=3600\r\nConnection: close\r\nContent-Type: " + type + "\r\n\r\n";
}

TEST_F(FlashRenderTest, ServesItsFilesThenStreamsToTheRightCookie)
{
    fv::flash_render renderer(ch, none, info, true);
    ASSERT_NE(renderer.bound_port(), 0);
    show_camera(renderer);
    const uint16_t port = renderer.bound_port();

    EXPECT_EQ(Client(port).ask("<policy-file-request/>"), "<cross-domain-policy/>");
    EXPECT_EQ(Client(port).ask("GET /renderer.html?x.swf"), header(12, "application/x-shockwave-flash") + "PLAYER-BYTES")
        << "swf is tested first";
    EXPECT_EQ(Client(port).ask("GET /renderer.html"), header(17, "text/html") + "<html>page</html>")
        << "the page beside the player";
    EXPECT_EQ(Client(port).ask("secret\n\x01"), "") << "the comparison is exact";
    EXPECT_EQ(count("[secret\\x0a\\x01]"), 1) << "logged escaped";

    Client viewer(port);
    viewer.send("secret");
    const size_t frame = 320 * 240 * 3 / 2;
    std::string bytes = viewer.read_all(2 * frame);
    ASSERT_EQ(bytes.size(), 2 * frame);
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) { // back to host order
        uint32_t word;
        std::memcpy(&word, &bytes[at], 4);
        word = ntohl(word);
        std::memcpy(&bytes[at], &word, 4);
    }
    std::uint32_t number = 0;
    std::uint64_t taken = 0;
    EXPECT_TRUE(vidbase::testing::ReadFrameStamp(reinterpret_cast<const unsigned char*>(bytes.data()), 320, 240, number,
                                                 taken))
        << "whole frames, each word big-endian";
    renderer.stop(); // ends the streaming at once
}

TEST_F(FlashRenderTest, APlayerThatStopsReadingEndsItsStream)
{
    fv::flash_render renderer(ch, none, info, true);
    show_camera(renderer);
    Client stuck(renderer.bound_port());
    stuck.send("secret");
    ASSERT_TRUE(eventually([&] { return count("Error writing data") == 1; }, std::chrono::seconds(15)))
        << "the bounded send gave up";
    EXPECT_EQ(Client(renderer.bound_port()).ask("<policy-file-request/>"), "<cross-domain-policy/>")
        << "the server takes the next connection";
}

TEST_F(FlashRenderTest, FramesAreSwappedInACopyWordByWord)
{
    info.player_path = cameras.dir() + "/missing.swf";
    fv::flash_render renderer(ch, none, info, false);
    EXPECT_EQ(count("Failed to to load swif"), 1);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const unsigned char frame[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(renderer.send_frame_data(pair[0], frame, 10));
    unsigned char got[10] = {};
    ASSERT_EQ(::recv(pair[1], got, 10, 0), 10);
    const unsigned char swapped[10] = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10};
    EXPECT_EQ(std::memcmp(got, swapped, 10), 0);
    EXPECT_EQ(frame[0], 1) << "the pipeline's frame is left as it is";
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(FlashRenderTest, AStopBeforeTheServerBeginsEndsIt)
{
    fv::flash_render renderer(ch, none, info, false);
    renderer.start();
    renderer.stop();
    EXPECT_EQ(Client(renderer.bound_port()).ask("<policy-file-request/>"), "") << "nothing is served";
}

} // namespace
