#pragma once
// The peer of the call benchmarks: baresip, a SIP client written apart from this system, on
// loopback for the whole run. No sound hardware (a 440 Hz sine as its source, which makes 48 kHz
// stereo only, the sound library's null player), PCMU only, over TCP and not registered: the proxy
// sends it calls by its port, it answers each at once with audio, and it dials through the proxy.
// Like the call service, it learns each media socket's public address from the same STUN server
// before it offers or answers.
// It is driven through its console; a dialling peer traces the SIP messages it sends and receives
// on its standard output.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/LoopbackPeer.h"
#include "testing/PipedProcess.h"

namespace baresip_bench {

using Clock = std::chrono::steady_clock;

struct Peer {
    // Starts it as that user of the proxy on the port given, with the STUN server on its port,
    // listening on its own port, tracing its SIP messages when it is to dial (the dial is timed by
    // them); false when it is missing or did not come up.
    bool start(const std::string& user, int proxy_port, int stun_port, bool dialling)
    {
        const std::string baresip = peer_test::findProgram("baresip");
        if (baresip.empty())
            return false;
        const std::filesystem::path home = dir.path();
        std::ofstream(home / "config") << "poll_method epoll\nnet_interface 127.0.0.1\n"
                                          "sip_listen 127.0.0.1:" << port << "\n"
                                          "audio_player alsa,null\naudio_alert alsa,null\naudio_source ausine,440\n"
                                          "ausrc_srate 48000\nausrc_channels 2\nauplay_srate 8000\nauplay_channels 1\n"
                                          "module_path /usr/lib/baresip/modules\n"
                                          "module stdio.so\nmodule g711.so\nmodule ausine.so\nmodule alsa.so\nmodule stun.so\n"
                                          "module_app account.so\nmodule_app menu.so\n";
        std::ofstream(home / "accounts") << "<sip:" << user << "@127.0.0.1:" << proxy_port
                                         << ";transport=tcp>;regint=0;answermode=auto;audio_codecs=PCMU;medianat=stun;stunserver=stun:127.0.0.1:"
                                         << stun_port << "\n";
        std::vector<std::string> command{baresip, "-f", home.string()};
        if (dialling)
            command.push_back("-s");
        return process.start(command, dir.file("errors")) && says("baresip is ready");
    }

    // Its dial to the URI, from the command to the INVITE's 200 arriving, in milliseconds, and its
    // hang-up (the callee's answer to the BYE is not waited for: the proxy adds no route, so it
    // goes straight to the callee, whose one socket answers through the proxy); negative when the
    // call did not get there.
    double dial(const std::string& uri)
    {
        const auto start = Clock::now();
        if (!process.send("/dial " + uri))
            return -1;
        const auto answered = ok_to("INVITE");
        if (!answered || !process.send("/hangup") || !says("terminate call"))
            return -1;
        return std::chrono::duration<double, std::milli>(*answered - start).count();
    }

    // When the trace showed the next 200 to a request of that method arriving (its status line);
    // nothing when none came within ten seconds.
    std::optional<Clock::time_point> ok_to(const std::string& method)
    {
        while (says("SIP/2.0 200")) {
            const auto arrived = Clock::now();
            const auto cseq = process.line_starting("CSeq:", std::chrono::seconds(10));
            if (cseq && cseq->find(" " + method) != std::string::npos)
                return arrived;
        }
        return std::nullopt;
    }

    // Whether it prints a line holding the text (passing over others) within ten seconds.
    bool says(const std::string& text)
    {
        return bool(process.line_where([&](const std::string& line) { return line.find(text) != std::string::npos; },
                                       std::chrono::seconds(10)));
    }
    // Reads what it printed so far, so that its output never fills the pipe.
    void drain()
    {
        while (process.line(std::chrono::milliseconds(1))) {
        }
    }
    // What it printed: for a failure's message.
    std::string seen() const { return process.seen(); }

    ~Peer() { process.send("/quit"); }

    peer_test::TempDir dir;
    peer_test::PipedProcess process;
    int port = peer_test::freeLoopbackPort(); // its SIP port
};

} // namespace baresip_bench
