/*
 * Builds requests, answers, CANCELs and ACKs with their header fields, and answers digest
 * challenges. The request builders go through one makeRequest, while makeCancel and makeFailureAck
 * share makeEnding, which repeats the fields by which the peer finds the earlier request. A
 * challenge is parsed by oSIP, its values are hashed by makeResponseMD5, and the result is added
 * to the request as a new field. No state is kept here: the nonce count belongs to the caller, and
 * tags, branches and Call-IDs are drawn at random on demand.
 */
#include "platform/resip/Helper.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Headers.h"
#include "platform/resip/ParseUtil.h"
#include "platform/resip/Random.h"

#include <osipparser2/headers/osip_www_authenticate.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace resip {
namespace {

// Gives the digest as lower-case hex, high half of each byte first, so 0x3f becomes "3f". The case
// matters: makeResponseMD5 hashes these texts again, and upper-case digits would give another
// result.
std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

Via makeVia(const NameAddr& target, const NameAddr& contact)
{
    Via via;
    std::string transport = target.uri().param("transport").value_or("UDP");
    for (char& c : transport) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    // The sent-by names our own side, where answers are to arrive, so it is taken from the Contact
    // and not from the target.
    Uri sentBy = contact.uri();
    via.setTransport(transport);
    via.setHost(sentBy.host());
    via.setPort(sentBy.port());
    // A new branch for each call starts a new transaction; makeEnding copies the old Via instead,
    // to stay in the existing one.
    via.setParam("branch", Helper::computeUniqueBranch());
    // An rport without a value asks the server to fill in the source port it saw and to answer
    // there (RFC 3581).
    via.setParam("rport");
    return via;
}

// Appends each matching field in its original order, repeated ones included, which Via and Route
// depend on. Compact forms match too, so a "v" field is copied when "Via" is asked for, under the
// name it came with.
void copyFields(SipMessage& to, const SipMessage& from, std::string_view name)
{
    for (const SipMessage::Header& header : from.headers()) {
        if (headerNamesEqual(header.name, name)) {
            to.add(header.name, header.value);
        }
    }
}

// The request line, top Via, Max-Forwards, From, To, Call-ID, CSeq number and Routes that
// CANCEL and ACK take from the request they end.
std::unique_ptr<SipMessage> makeEnding(const SipMessage& request, const std::string& method, const std::string& to)
{
    auto message = std::make_unique<SipMessage>();
    message->setRequestLine(method, request.requestUri());
    // Only the top Via goes along, with its branch unchanged: the next hop uses it to match this
    // message to the transaction of the request.
    message->add("Via", request.topVia().str());
    message->add("Max-Forwards", "70");
    message->add("To", to);
    // The request must have a From, as the value is used without a test.
    message->add("From", *request.value("From"));
    message->add("Call-ID", request.callId());
    // The number stays and the method changes: an INVITE with CSeq 5 is cancelled by "5 CANCEL".
    message->setCSeq(request.cseq().sequence, method);
    copyFields(*message, request, "Route");
    return message;
}

// Turns an optional oSIP field into a string; a null pointer, meaning the field was absent,
// becomes the empty string.
std::string unquoted(const char* value) { return value ? unquote(value) : std::string(); }

} // namespace

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                const NameAddr& contact, MethodTypes method)
{
    auto request = std::make_unique<SipMessage>();
    // The request line and the CSeq both take this name, since the two must agree. UNKNOWN and
    // RESPONSE would go out as the text "UNKNOWN", so callers pass a real method.
    std::string name(getMethodName(method));
    request->setRequestLine(name, target.uri());
    request->add("Via", makeVia(target, contact).str());
    request->add("Max-Forwards", "70");
    request->add("To", target.str());
    // The tag goes on a copy; the caller's address stays without it and can serve for further
    // requests, each with its own tag.
    NameAddr tagged = from;
    tagged.setParam("tag", computeTag());
    request->add("From", tagged.str());
    request->add("Call-ID", computeCallId());
    request->setCSeq(1, name);
    request->add("Contact", contact.str());
    return request;
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from, MethodTypes method)
{
    return makeRequest(target, from, from, method);
}

std::unique_ptr<SipMessage> Helper::makeRegister(const NameAddr& to, const NameAddr& from, const NameAddr& contact)
{
    auto request = makeRequest(to, from, contact, REGISTER);
    Uri uri = to.uri();
    // The Request-URI of a REGISTER names the registrar's domain alone, while the To, already
    // written by makeRequest, still holds the user being registered.
    uri.setUser({});
    request->setRequestUri(uri);
    return request;
}

std::unique_ptr<SipMessage> Helper::makeSubscribe(const NameAddr& target, const NameAddr& from,
                                                  const NameAddr& contact)
{
    return makeRequest(target, from, contact, SUBSCRIBE);
}

std::unique_ptr<SipMessage> Helper::makeResponse(const SipMessage& request, int code, const std::string& reason)
{
    auto response = std::make_unique<SipMessage>();
    // A code that the table does not list, such as 499, gets an empty phrase unless the caller
    // passes one.
    response->setStatusLine(code, reason.empty() ? std::string(getResponseCodeReason(code)) : reason);
    copyFields(*response, request, "Via");
    // Record-Route matters only in answers that can set up a dialog, so 100 and codes from 300 up
    // go without it.
    if (code > 100 && code < 300) {
        copyFields(*response, request, "Record-Route");
    }
    response->add("From", *request.value("From"));
    NameAddr to = request.to();
    // A tag already in the To belongs to an existing dialog and must come back unchanged. The new
    // tag is random and is not stored in the request, so two answers built from the same untagged
    // request carry different tags.
    if (code > 100 && to.tag().empty()) {
        to.setParam("tag", computeTag());
        response->add("To", to.str());
    } else {
        response->add("To", *request.value("To"));
    }
    response->add("Call-ID", request.callId());
    response->add("CSeq", *request.value("CSeq"));
    return response;
}

std::unique_ptr<SipMessage> Helper::makeCancel(const SipMessage& request)
{
    // The CANCEL repeats the To as the request had it, without a tag that an answer may have
    // brought since.
    return makeEnding(request, "CANCEL", *request.value("To"));
}

// Fits final answers from 300 up, whose ACK belongs to the INVITE's transaction and so reuses its
// Via branch. The ACK of a 2xx is a transaction of its own. The To comes from the answer because
// it holds the tag the peer added.
std::unique_ptr<SipMessage> Helper::makeFailureAck(const SipMessage& request, const SipMessage& response)
{
    return makeEnding(request, "ACK", *response.value("To"));
}

std::string Helper::makeResponseMD5(const std::string& user, const std::string& password, const std::string& realm,
                                    const std::string& method, const std::string& uri, const std::string& nonce,
                                    const std::string& qop, const std::string& cnonce, const std::string& nonceCount)
{
    std::string ha1 = md5Hex(user + ':' + realm + ':' + password);
    std::string ha2 = md5Hex(method + ':' + uri);
    // Without qop neither the count nor the cnonce enters the hash. With qop the count is hashed
    // as text, so it must be the very digits sent in "nc": "1" and "00000001" give different
    // results.
    if (qop.empty()) {
        return md5Hex(ha1 + ':' + nonce + ':' + ha2);
    }
    return md5Hex(ha1 + ':' + nonce + ':' + nonceCount + ':' + cnonce + ':' + qop + ':' + ha2);
}

namespace {

using ParsedChallenge = osip::Element<osip_www_authenticate_t, osip_www_authenticate_init, osip_www_authenticate_free,
                                      osip_www_authenticate_clone>;

// The first digest challenge of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate).
ParsedChallenge parseChallenge(const SipMessage& challenge)
{
    // Any status other than 407 is read as a 401 would be.
    bool proxy = challenge.statusCode() == 407;
    std::optional<std::string> text = challenge.value(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    if (!text) {
        throw ParseException("no challenge");
    }
    // oSIP reads a challenge in time that grows with the square of its parameters (apart by
    // commas): one of more than a value is read with is refused before oSIP reads it.
    if (static_cast<size_t>(std::count(text->begin(), text->end(), ',')) >= MaxParameters) {
        // N commas part N + 1 parameters, so the limit is already passed when the commas equal it.
        // Commas inside quoted values count as well.
        throw ParseException("more than " + std::to_string(MaxParameters) + " parameters in one challenge");
    }
    osip::initialize();
    ParsedChallenge parsed;
    // The null test on auth_type must come before the comparison that reads it. After this check
    // the nonce is known to be there, while realm, qop, algorithm and opaque may still be null.
    if (osip_www_authenticate_parse(parsed.get(), text->c_str()) != 0 || !parsed->auth_type
        || !equalNoCase(parsed->auth_type, "Digest") || !parsed->nonce) {
        throw ParseException("no digest challenge");
    }
    return parsed;
}

} // namespace

std::string Helper::getChallengeNonce(const SipMessage& challenge)
{
    // The parsed challenge is a temporary that lives until the end of this statement, long enough
    // for the nonce to be copied out.
    return unquoted(parseChallenge(challenge)->nonce);
}

// The hash covers the method and the Request-URI, so both must be final before this call; changing
// either afterwards makes the answer invalid.
void Helper::addAuthorization(SipMessage& request, const SipMessage& challenge, const std::string& user,
                              const std::string& password, const std::string& cnonce, unsigned& nonceCount)
{
    // Parsing comes first, so a challenge that is refused leaves the request and the nonce count
    // as they were.
    ParsedChallenge parsed = parseChallenge(challenge);
    std::string realm = unquoted(parsed->realm);
    std::string nonce = unquoted(parsed->nonce);
    // The same text is hashed and sent as "uri", since the server computes its own hash from what
    // it reads there.
    std::string uri = request.requestUriText();
    bool auth = false;
    std::string options = unquoted(parsed->qop_options);
    // The server may offer a list such as "auth-int, auth". Options are compared whole, so
    // "auth-int" is not taken for "auth".
    for (std::string_view option : split(options, ',')) {
        auth = auth || equalNoCase(trim(option), "auth");
    }
    std::string answer = "Digest username=" + quote(user) + ",realm=" + quote(realm) + ",nonce=" + quote(nonce)
        + ",uri=" + quote(uri);
    std::string response;
    if (auth) {
        // Eight hex digits and the terminating zero. The caller keeps one counter for each nonce,
        // starting at 0: 0 is sent as 00000001, and 9 as 0000000a.
        char count[9];
        std::snprintf(count, sizeof count, "%08x", ++nonceCount);
        response = makeResponseMD5(user, password, realm, request.methodName(), uri, nonce, "auth", cnonce, count);
        // nc and qop go out without quotes, as RFC 2617 writes them, unlike the quoted strings
        // around them.
        answer += ",response=" + quote(response) + ",cnonce=" + quote(cnonce) + ",nc=" + count + ",qop=auth";
    } else {
        response = makeResponseMD5(user, password, realm, request.methodName(), uri, nonce);
        answer += ",response=" + quote(response);
    }
    if (parsed->algorithm) {
        // A token goes back as it came; anything else quoted, so that it cannot add fields.
        const std::string algorithm = unquoted(parsed->algorithm);
        answer += ",algorithm=" + (isToken(algorithm) ? algorithm : quote(algorithm));
    }
    // Echoed only if the challenge had one, even when it was empty.
    if (parsed->opaque) {
        answer += ",opaque=" + quote(unquoted(parsed->opaque));
    }
    request.add(challenge.statusCode() == 407 ? "Proxy-Authorization" : "Authorization", answer);
}

// The prefix is the RFC 3261 mark of a branch that is unique for its transaction, which lets a
// server match on the branch instead of comparing many fields.
std::string Helper::computeUniqueBranch() { return "z9hG4bK" + randomHex(12); }
std::string Helper::computeTag() { return randomHex(4); }
std::string Helper::computeCallId() { return randomHex(16); }

// The views point at string literals and stay valid for the whole run. Phrases are not unique, as
// 406 and 606 share one, so a phrase cannot be turned back into a code.
std::string_view Helper::getResponseCodeReason(int code)
{
    switch (code) {
    case 100: return "Trying";
    case 180: return "Ringing";
    case 181: return "Call Is Being Forwarded";
    case 182: return "Queued";
    case 183: return "Session Progress";
    case 200: return "OK";
    case 202: return "Accepted";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 305: return "Use Proxy";
    case 380: return "Alternative Service";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Unsupported URI Scheme";
    case 420: return "Bad Extension";
    case 421: return "Extension Required";
    case 422: return "Session Interval Too Small";
    case 423: return "Interval Too Brief";
    case 480: return "Temporarily Unavailable";
    case 481: return "Call/Transaction Does Not Exist";
    case 482: return "Loop Detected";
    case 483: return "Too Many Hops";
    case 484: return "Address Incomplete";
    case 485: return "Ambiguous";
    case 486: return "Busy Here";
    case 487: return "Request Terminated";
    case 488: return "Not Acceptable Here";
    case 489: return "Bad Event";
    case 491: return "Request Pending";
    case 493: return "Undecipherable";
    case 500: return "Server Internal Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Server Time-out";
    case 505: return "Version Not Supported";
    case 513: return "Message Too Large";
    case 600: return "Busy Everywhere";
    case 603: return "Decline";
    case 604: return "Does Not Exist Anywhere";
    case 606: return "Not Acceptable";
    default: return "";
    }
}

} // namespace resip
