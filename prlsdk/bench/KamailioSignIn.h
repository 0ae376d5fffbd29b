#pragma once
// A signalling service signed in at the Kamailio of a benchmark on loopback, for the whole run.
#include <string>

#include "prlsdk/bench/CallbackCodes.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "prlsdk/st_session/st_session.h"
#include "testing/prlsdk/KamailioScript.h"
#include "testing/prlsdk/rm_network_call.h"
#include "testing/LoopbackPeer.h"

namespace bench_signin {

// Kamailio on a free loopback port running the proxy script with the routes given, for the
// whole run.
struct Proxy {
    bool start(const std::string& password, const std::string& routes)
    {
        const std::string kamailio = peer_test::findProgram("kamailio");
        if (kamailio.empty())
            return false;
        port = peer_test::freeLoopbackPort();
        dir.write("kamailio.cfg", signalling_test::kamailio_script(port, password, routes));
        return process.start({kamailio, "-f", dir.file("kamailio.cfg"), "-DD", "-E", "-Y", dir.path().string(), "-P",
                              dir.file("kamailio.pid")}) &&
               process.waitForPort(port);
    }

    peer_test::TempDir dir;
    peer_test::PeerProcess process;
    int port = 0;
};

// Creates and starts the service and signs the user in at 127.0.0.1 and that port; the service
// is returned in `protocol` (to stop and release) and the result tells whether the sign-in worked.
inline bool sign_in(tag_service_handle*& protocol, bench_codes::Codes& codes, tag_service_handle callstat, int port,
                    const std::string& domain, const std::string& user, const std::string& password)
{
    static const std::string address = "127.0.0.1";
    tag_st_protocol_create_info info{};
    info.thread_priority = 1;
    info.version_major = 1;
    info.server_domain = rm_network_test::text(domain);
    info.session_expires = -1;
    info.callstat_handle = reinterpret_cast<tag_service_handle*>(callstat);
    protocol = st_protocol_create(&info);
    st_protocol_register_callback(protocol, &bench_codes::Codes::record, &codes);
    st_protocol_start(protocol);
    tag_st_login_info login{};
    login.user_name = rm_network_test::text(user);
    login.password = rm_network_test::text(password);
    login.server_address = rm_network_test::text(address);
    login.server_port = static_cast<uint16_t>(port);
    login.expiry = 3600;
    return st_protocol_register(protocol, &login, nullptr) && codes.wait(ST_PROTOCOL_AUTH_REQUIRED, 1) &&
           st_protocol_register_auth_response(protocol, nullptr) && codes.wait(ST_PROTOCOL_REGISTER_OK, 1);
}

// A bare outgoing call session from the user to bob over the service, started and reporting its
// codes.
inline tag_service_handle* start_bare_session(tag_service_handle* protocol, const std::string& user,
                                              bench_codes::Codes& codes)
{
    static const std::string bob = "bob";
    tag_st_session_create_info create{};
    create.thread_priority = 1;
    create.version_major = 1;
    create.protocol = protocol;
    create.direction = ST_SESSION_DIR_OUTGOING;
    create.local_user = rm_network_test::text(user);
    create.remote_user = rm_network_test::text(bob);
    tag_service_handle* session = st_session_create(&create);
    st_session_register_callback(session, &bench_codes::Codes::record, &codes);
    st_session_start(session);
    return session;
}

} // namespace bench_signin
