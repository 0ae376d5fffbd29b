// A registrar's or proxy's digest challenge and the answer built from it: the input is the
// challenge's value, after a first byte whose bit 0 picks a 401 (WWW-Authenticate) or a 407
// (Proxy-Authenticate) and bit 1 the request challenged, a REGISTER or an INVITE (whose failure
// is acknowledged and which may be cancelled). Whatever the challenge holds, the request keeps
// one answer field, which reads back as written, and the password stays out of the request.
#include "platform/resip/BaseException.h"
#include "platform/resip/Helper.h"
#include "platform/resip/SipMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string request_text(const char* method)
{
    return std::string(method) + " sip:registrar.example SIP/2.0\r\n"
                                 "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK776asdhds\r\n"
                                 "From: <sip:alice@registrar.example>;tag=1928301774\r\n"
                                 "To: <sip:alice@registrar.example>\r\n"
                                 "Call-ID: a84b4c76e66710\r\n"
                                 "CSeq: 1 " + method + "\r\n"
                                 "Content-Length: 0\r\n\r\n";
}
constexpr char password[] = "pass-word-that-never-shows";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool proxy = data[0] & 1;
    const std::string field = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    const std::string answer_field = proxy ? "Proxy-Authorization" : "Authorization";
    const bool invite = data[0] & 2;
    auto request = resip::SipMessage::parse(request_text(invite ? "INVITE" : "REGISTER"));
    std::unique_ptr<resip::SipMessage> challenge;
    try {
        challenge = resip::Helper::makeResponse(*request, proxy ? 407 : 401);
        challenge->add(field, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        challenge = resip::SipMessage::parse(challenge->encode());
        resip::Helper::getChallengeNonce(*challenge);
        if (invite) {
            resip::Helper::makeFailureAck(*request, *challenge)->encode();
            resip::Helper::makeCancel(*request)->encode();
        }
        unsigned count = 0;
        resip::Helper::addAuthorization(*request, *challenge, "alice", password, "0a4f113b", count);
    } catch (const resip::ParseException&) {
        return 0;
    }
    const std::string sent = request->encode();
    // The challenge's own values are echoed, unescaped: the password is only there if the
    // challenge held it, perhaps with escapes.
    std::string held = challenge->encode();
    std::erase(held, '\\');
    if (sent.find(password) != std::string::npos && held.find(password) == std::string::npos)
        std::abort();
    const auto again = resip::SipMessage::parse(sent);
    const auto answers = again->values(answer_field);
    if (answers != request->values(answer_field) || answers.size() != 1)
        std::abort();
    return 0;
}
