#pragma once
// Calls with real media through the Kamailio proxy of the call tests: coturn as STUN server, the
// engine's virtual devices as the sound tests set them, and the incoming call that the signalling
// announced to a user, made as the SDK core makes it.
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/incoming_service.h"
#include "prlsdk/tests/KamailioFixture.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/StunServer.h"

namespace signalling_test {

// The value of the header among the announced call's headers ("name=value;"), or the empty text.
inline std::string announced_header(const CodeSeen& announced, const std::string& header)
{
    const std::string name = header + "=";
    const auto at = announced.headers.find(name);
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size();
    return announced.headers.substr(from, announced.headers.find(';', from) - from);
}

class ProxiedCall : public KamailioCall {
protected:
    void SetUp() override
    {
        KamailioCall::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        P2PCEConfig::instance();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        if (!stun.start(dir_net))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    }

    // The create info of the call that the signalling announced to the end (code 7).
    std::shared_ptr<prlsdk::in::service_create_info> announced_call(const CodeSeen& announced, const End& to) const
    {
        auto info = std::make_shared<prlsdk::in::service_create_info>(to.protocol);
        info->protocol_session = announced.call;
        info->session_flag = announced.refresher;
        info->session_param = static_cast<int32_t>(announced.interval);
        info->media_offer = announced.offer;
        info->from.point = prlsdk::end_point(prlsdk::end_point::user, announced.remote_user, "");
        info->to.point = prlsdk::end_point(prlsdk::end_point::user, to.user, "");
        info->token = announced_header(announced, "Orv-Token");
        prlsdk_test::on_loopback(*info, static_cast<uint16_t>(stun.port));
        return info;
    }

    // An audio medium: the microphone and the speaker named.
    static prlsdk::media_info_ptr sound(const std::string& microphone, const std::string& speaker)
    {
        auto media = std::make_shared<prlsdk::audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
        media->capture.push_back({prlsdk::device_kind_named, microphone + "\t1"});
        media->render.push_back({prlsdk::device_kind_named, "sink:" + speaker + "\t1"});
        return media;
    }

    sound_test::VirtualSounds sounds;
    peer_test::TempDir dir_net;
    peer_test::CoturnServer stun;
    rm_network_test::ScopedNetworkSettings network{{"127.0.0.1"}};
};

} // namespace signalling_test
