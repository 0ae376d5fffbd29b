#pragma once

#include "platform/resip/SipMessage.h"

#include <memory>
#include <string>
#include <string_view>

namespace resip {

// Builders of requests and answers with the stack's defaults, and digest answers.
class Helper {
public:
    // A new request: Request-URI from the target, To the target, From with a new random tag,
    // a new Call-ID, CSeq 1, Max-Forwards 70, the Contact, and one Via (sent-by from the
    // Contact, transport from the target's "transport" parameter, a new branch and rport).
    static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                   const NameAddr& contact, MethodTypes method);
    // The same with the From as Contact.
    static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from, MethodTypes method);
    // A REGISTER: as a request to `to`, with a Request-URI without user.
    static std::unique_ptr<SipMessage> makeRegister(const NameAddr& to, const NameAddr& from, const NameAddr& contact);
    static std::unique_ptr<SipMessage> makeSubscribe(const NameAddr& target, const NameAddr& from,
                                                     const NameAddr& contact);
    // An answer: the request's Vias, From, To (with a new tag unless it has one or the code is
    // 100), Call-ID and CSeq, Record-Route for 101 to 299; the standard reason phrase when
    // `reason` is empty.
    static std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int code, const std::string& reason = {});
    // The CANCEL of a request: its Request-URI, Call-ID, From, To, top Via, CSeq number, Routes.
    static std::unique_ptr<SipMessage> makeCancel(const SipMessage& request);
    // The ACK of a request's answer: as the CANCEL, with the answer's To.
    static std::unique_ptr<SipMessage> makeFailureAck(const SipMessage& request, const SipMessage& response);

    // Adds an RFC 2617 digest answer to the first challenge of a 401 (Authorization) or 407
    // (Proxy-Authorization): MD5, qop "auth" when offered with the nonce count raised before
    // use (the first is 00000001), realm, opaque and algorithm echoed, uri the Request-URI.
    // Throws ParseException when the answer carries no digest challenge.
    static void addAuthorization(SipMessage& request, const SipMessage& challenge, const std::string& user,
                                 const std::string& password, const std::string& cnonce, unsigned& nonceCount);
    // The nonce of the first digest challenge, unquoted; throws ParseException as above.
    static std::string getChallengeNonce(const SipMessage& challenge);
    // The digest response value; an empty qop gives the RFC 2069 form.
    static std::string makeResponseMD5(const std::string& user, const std::string& password, const std::string& realm,
                                       const std::string& method, const std::string& uri, const std::string& nonce,
                                       const std::string& qop = {}, const std::string& cnonce = {},
                                       const std::string& nonceCount = {});

    static std::string computeUniqueBranch();
    static std::string computeTag();
    static std::string computeCallId();
    static std::string_view getResponseCodeReason(int code);
};

} // namespace resip
