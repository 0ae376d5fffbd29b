#pragma once
// The script of a Kamailio registrar and proxy on loopback for the tests and benchmarks: REGISTER
// is challenged for the password, every other request goes to the connection its target
// registered from; the routes given run first. And a route that answers the relay allocation
// INVITE (header "Orv-Need-Token") with a 401 whose "orvane+xml" body holds the tokens. Every
// request and reply that passes is logged as the standard configuration's are ("passes" lines).
#include <string>
#include <vector>

namespace signalling_test {

inline std::string kamailio_script(int port, const std::string& password, const std::string& routes)
{
    return "#!KAMAILIO\n"
           "debug=2\nlog_stderror=yes\nfork=yes\nchildren=1\ntcp_children=1\nauto_aliases=no\n"
           "listen=tcp:127.0.0.1:" + std::to_string(port) + "\n"
           "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
           "loadmodule \"kex.so\"\nloadmodule \"corex.so\"\nloadmodule \"tm.so\"\nloadmodule \"sl.so\"\n"
           "loadmodule \"pv.so\"\nloadmodule \"auth.so\"\nloadmodule \"usrloc.so\"\n"
           "loadmodule \"registrar.so\"\nloadmodule \"nathelper.so\"\nloadmodule \"textops.so\"\n"
           "loadmodule \"xlog.so\"\n"
           "modparam(\"nathelper\", \"received_avp\", \"$avp(received)\")\n"
           "modparam(\"registrar\", \"received_avp\", \"$avp(received)\")\n"
           "request_route {\n"
           "    xlog(\"L_NOTICE\", \"passes request $rm $ru cseq=$cs call=$ci ftag=$ft from=$si:$sp\\n\");\n"
           "    force_rport();\n" + routes +
           "    if (is_method(\"REGISTER\")) {\n"
           "        if (!pv_www_authenticate(\"$td\", \"" + password + "\", \"0\")) {\n"
           "            www_challenge(\"$td\", \"0\"); exit;\n"
           "        }\n"
           "        fix_nated_register();\n"
           "        if (!save(\"location\")) { sl_reply_error(); }\n"
           "        exit;\n"
           "    }\n"
           "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
           "    if (!t_relay()) { sl_reply_error(); }\n"
           "}\n"
           "onreply_route {\n"
           "    xlog(\"L_NOTICE\", \"passes reply $rs $rm cseq=$cs call=$ci ftag=$ft\\n\");\n"
           "}\n";
}

inline std::string allocation_answer_route(const std::vector<std::string>& tokens)
{
    std::string body = "<tokens>";
    for (const std::string& token : tokens)
        body += "<token>" + token + "</token>";
    body += "</tokens>";
    return "    if (is_method(\"INVITE\") && is_present_hf(\"Orv-Need-Token\")) {\n"
           "        set_reply_body(\"" + body + "\", \"application/orvane+xml\");\n"
           "        sl_send_reply(\"401\", \"Unauthorized\");\n"
           "        exit;\n"
           "    }\n";
}

} // namespace signalling_test
