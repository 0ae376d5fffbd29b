#pragma once
// Kamailio as a registrar on loopback TCP ports, for the tests and the benchmarks.
#include "testing/LoopbackPeer.h"

#include <string>
#include <vector>

namespace peer_test {

// Kamailio as a registrar on loopback TCP ports, with the request route given; stopped when the
// object goes.
class Kamailio {
public:
    static bool installed() { return !findProgram("kamailio").empty(); }

    bool start(const std::vector<int>& ports, const std::string& route)
    {
        std::string listen;
        for (int port : ports)
            listen += "listen=tcp:127.0.0.1:" + std::to_string(port) + "\n";
        dir.write("kamailio.cfg", "#!KAMAILIO\n"
                                  "debug=2\nlog_stderror=yes\nfork=yes\nchildren=1\ntcp_children=1\nauto_aliases=no\n" +
                                      listen +
                                      "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
                                      "loadmodule \"kex.so\"\nloadmodule \"corex.so\"\nloadmodule \"tm.so\"\n"
                                      "loadmodule \"sl.so\"\nloadmodule \"pv.so\"\nloadmodule \"auth.so\"\n"
                                      "loadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\nloadmodule \"textops.so\"\n"
                                      "request_route {\n" + route + "}\n");
        if (!process.start({findProgram("kamailio"), "-f", dir.file("kamailio.cfg"), "-DD", "-E", "-Y",
                            dir.path().string(), "-P", dir.file("kamailio.pid")},
                           dir.file("kamailio.log")))
            return false;
        for (int port : ports)
            if (!process.waitForPort(port))
                return false;
        return true;
    }
    std::string log() const { return peer_test::fileText(dir.file("kamailio.log")); }

private:
    TempDir dir;
    PeerProcess process;
};

// The route of a sign-in server: the first REGISTER is challenged; the second must carry exactly
// the cookie entry given and a user-agent block of six items in order ("appid" last), and is then
// saved with a keep-alive entry in the answer.
inline std::string cookie_checking_route(const std::string& cookie, const std::string& appid)
{
    return "    if (!is_method(\"REGISTER\")) { sl_send_reply(\"405\", \"Not Allowed\"); exit; }\n"
           "    if ($hdr(Expires) == \"0\") { save(\"location\"); exit; }\n"
           "    if (!is_present_hf(\"Orv-Cookie\")) { www_challenge(\"$td\", \"0\"); exit; }\n"
           "    if ($hdr(Orv-Cookie) != \"" + cookie + "\") { sl_send_reply(\"403\", \"Forbidden\"); exit; }\n"
           "    if (!($hdr(Orv-User-Agent) =~ \"^intl=[^;]+; os-version=[0-9]+-[0-9]+; internet-connection=lan; "
           "cpu-speed=[0-9]+; pstn-call-enable=true; appid=" + appid + "$\")) {\n"
           "        sl_send_reply(\"400\", \"Bad User Agent\"); exit;\n    }\n"
           "    append_to_reply(\"Orv-Keepalive: min=30\\r\\n\");\n"
           "    save(\"location\");\n";
}

} // namespace peer_test
