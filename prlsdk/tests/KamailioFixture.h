#pragma once
// Two instances of the SDK's signalling, alice and bob, signed in with a digest answer to a
// Kamailio registrar and proxy on loopback, and the call session services that they open.
#include "prlsdk/st_session/st_session.h"
#include "prlsdk/tests/CallSessionFixture.h"
#include "testing/prlsdk/KamailioScript.h"
#include "prlsdk/tests/SignallingFixture.h"

namespace signalling_test {

using call_session_test::Actions;

// One end: its signalling service, signed in as `user`, and the codes of its call session.
struct End {
    explicit End(std::string name) : user(std::move(name)) {}

    std::string user;
    tag_service_handle* protocol = nullptr;
    Codes codes;
    tag_st_login_info login{};
    tag_service_handle* session = nullptr;
    Actions calls;

    void release()
    {
        if (session != nullptr) {
            st_session_stop(session);
            st_session_release(session);
        }
        if (protocol != nullptr) {
            st_protocol_stop(protocol);
            st_protocol_release(protocol);
        }
    }
};

class KamailioCall : public Signalling {
protected:
    // Script lines that run first for every request.
    virtual std::string routes() const { return {}; }

    void SetUp() override
    {
        Signalling::SetUp();
        const std::string kamailio = peer_test::findProgram("kamailio");
        if (kamailio.empty())
            GTEST_SKIP() << "kamailio is not installed";
        port = peer_test::freeLoopbackPort();
        // A registrar and proxy: REGISTER is challenged, every other request is sent to the
        // connection its target registered from; replies go back to the connection they came on.
        dir.write("kamailio.cfg", kamailio_script(port, password, routes()));
        ASSERT_TRUE(process.start({kamailio, "-f", dir.file("kamailio.cfg"), "-DD", "-E", "-Y", dir.path().string(),
                                   "-P", dir.file("kamailio.pid")},
                                  dir.file("kamailio.log")));
        ASSERT_TRUE(process.waitForPort(port)) << log();
        info.session_expires = 1800;
        info.min_se = 90;
        for (End* end : {&alice, &bob})
            sign_in(*end);
    }
    void TearDown() override
    {
        bob.release();
        alice.release();
        Signalling::TearDown();
    }

    void sign_in(End& end)
    {
        end.protocol = st_protocol_create(&info);
        ASSERT_NE(end.protocol, nullptr);
        ASSERT_NE(st_protocol_register_callback(end.protocol, &Codes::record, &end.codes), nullptr);
        ASSERT_TRUE(st_protocol_register_notification_callback(end.protocol, &Codes::record, &end.codes));
        st_protocol_start(end.protocol);
        end.login.user_name = pod(end.user);
        end.login.password = pod(password);
        end.login.server_address = pod(address);
        end.login.server_port = static_cast<uint16_t>(port);
        end.login.expiry = 3600;
        ASSERT_TRUE(st_protocol_register(end.protocol, &end.login, nullptr));
        ASSERT_TRUE(end.codes.next_of(ST_PROTOCOL_AUTH_REQUIRED)) << log();
        ASSERT_TRUE(st_protocol_register_auth_response(end.protocol, nullptr));
        ASSERT_TRUE(end.codes.next_of(ST_PROTOCOL_REGISTER_OK)) << log();
    }

    void open(End& end, int32_t direction, const std::string& remote, const Codes::Seen* announced = nullptr)
    {
        tag_st_session_create_info create{};
        create.thread_priority = 1;
        create.version_major = 1;
        create.protocol = end.protocol;
        create.direction = direction;
        create.local_user = pod(end.user);
        create.remote_user = pod(remote);
        if (announced != nullptr) {
            create.call = announced->call;
            create.session_timer_refresher = announced->refresher;
            create.session_timer_interval = announced->interval;
        }
        end.session = st_session_create(&create);
        ASSERT_NE(end.session, nullptr);
        ASSERT_NE(st_session_register_callback(end.session, &call_session_test::add_code, &end.calls), nullptr);
        st_session_start(end.session);
    }

    std::string log() const
    {
        std::ostringstream text;
        text << std::ifstream(dir.file("kamailio.log")).rdbuf();
        return text.str();
    }

    peer_test::TempDir dir;
    peer_test::PeerProcess process;
    int port = 0;
    std::string address = "127.0.0.1";
    End alice{"alice"}, bob{"bob"};
};

} // namespace signalling_test
