// The transaction handling of the stack. Its log lines name this file, by which the
// application's logger tells transaction state lines from the rest.
#include "platform/resip/TransactionState.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Headers.h"
#include "platform/resip/Helper.h"
#include "platform/resip/Log.h"
#include "platform/resip/ParseUtil.h"
#include "platform/resip/Timer.h"

#include <algorithm>
#include <set>

namespace resip {
namespace {

// A transaction is named by its top Via's branch and its method; an ACK of an error answer
// belongs to its INVITE's transaction.
std::string transactionKey(const SipMessage& message)
{
    std::string method = message.methodName();
    return message.getTransactionId() + '|' + (method == "ACK" ? "INVITE" : method);
}

void logState(const std::string& key, const char* what)
{
    RESIP_LOG(Log::Debug, "TRANSACTION", key + ": " + what);
}

// An INVITE that the user leaves unanswered ends once no caller can wait for it any more: a proxy
// gives up on it after its timer C, of more than three minutes (RFC 3261 16.6 step 11). An answer
// after that goes out as it is.
constexpr long long unansweredInviteMs = 4 * 60 * 1000;

} // namespace

size_t SipStack::clientTransactionCount() const
{
    size_t count = 0;
    for (const auto& [key, transaction] : *transactions_) {
        count += transaction.isClient();
    }
    return count;
}

size_t SipStack::serverTransactionCount() const { return transactions_->size() - clientTransactionCount(); }

void SipStack::sendRequest(const SipMessage& request, const Tuple& destination)
{
    std::string key = transactionKey(request);
    if (request.method() == CANCEL) {
        boundCancelledInvite(request.getTransactionId() + "|INVITE");
    }
    if (request.method() != ACK) {
        Transaction transaction{request.method() == INVITE ? Transaction::Kind::ClientInvite
                                                           : Transaction::Kind::ClientNonInvite,
                                Transaction::State::Trying, request, std::nullopt, destination,
                                nowMs() + static_cast<long long>(Timer::transactionTimeout())};
        (*transactions_)[key] = std::move(transaction);
        logState(key, "client transaction started");
    }
    transmit(request.encode(), destination, key);
}

void SipStack::sendResponse(const SipMessage& response)
{
    std::string key = transactionKey(response);
    auto found = transactions_->find(key);
    if (found == transactions_->end() || found->second.isClient()) {
        // An answer after its transaction (a repeated 2xx of the user's): sent as it is.
        transmit(response.encode(), Tuple(), key);
        return;
    }
    Transaction& transaction = found->second;
    if (transaction.state == Transaction::State::Completed) {
        // Its final answer is out: an INVITE has no second one (RFC 3261 17.2.1).
        logState(key, "answer after the final one dropped");
        return;
    }
    const Tuple peer = transaction.peer;
    std::string bytes = response.encode();
    const int code = response.statusCode();
    if (code < 200) {
        transaction.state = Transaction::State::Proceeding;
        transaction.lastResponse = bytes;
    } else if (code >= 300 && transaction.kind == Transaction::Kind::ServerInvite) {
        transaction.state = Transaction::State::Completed;
        transaction.lastResponse = bytes;
        transaction.deadline = nowMs() + static_cast<long long>(Timer::transactionTimeout());
        logState(key, "server transaction completed, waiting for ACK");
    } else {
        transactions_->erase(found);
        logState(key, "server transaction terminated");
    }
    transmit(bytes, peer, key);
}

void SipStack::receivedRequest(std::unique_ptr<SipMessage> request)
{
    std::string key = transactionKey(*request);
    auto found = transactions_->find(key);
    if (request->method() == ACK) {
        if (found != transactions_->end() && found->second.kind == Transaction::Kind::ServerInvite &&
            found->second.state == Transaction::State::Completed) {
            transactions_->erase(found);
            logState(key, "ACK of error answer absorbed");
        } else {
            toUser(std::move(request));  // the ACK of a 2xx belongs to the user
        }
        return;
    }
    if (found != transactions_->end()) {
        logState(key, "request retransmitted");
        if (found->second.lastResponse) {
            transmit(*found->second.lastResponse, found->second.peer, key);
        }
        return;
    }
    // A non-INVITE request that the user leaves unanswered ends when its client has given up
    // (timer F); an INVITE waits for the user, who rings as long as a caller may wait.
    bool invite = request->method() == INVITE;
    const long long deadline =
        nowMs() + (invite ? unansweredInviteMs : static_cast<long long>(Timer::transactionTimeout()));
    Transaction transaction{invite ? Transaction::Kind::ServerInvite : Transaction::Kind::ServerNonInvite,
                            Transaction::State::Trying, SipMessage(), std::nullopt, Tuple(), deadline};
    (*transactions_)[key] = std::move(transaction);
    logState(key, "server transaction started");
    if (invite) {
        sendResponse(*Helper::makeResponse(*request, 100));
    }
    toUser(std::move(request));
}

void SipStack::receivedResponse(std::unique_ptr<SipMessage> response)
{
    std::string key = transactionKey(*response);
    auto found = transactions_->find(key);
    if (found == transactions_->end() || !found->second.isClient()) {
        logState(key, "answer of no transaction dropped");
        return;
    }
    Transaction& transaction = found->second;
    int code = response->statusCode();
    if (transaction.state == Transaction::State::Accepted || transaction.state == Transaction::State::TimedOut) {
        // After its first 2xx, or its time-out, an INVITE transaction takes only the 2xx of its
        // branch: repeats and other forks' (RFC 6026 7.2).
        if (code / 100 != 2) {
            if (code >= 300 && transaction.state == Transaction::State::TimedOut) {
                transmit(Helper::makeFailureAck(transaction.request, *response)->encode(), transaction.peer, key);
            }
            logState(key, "answer after the 2xx or the time-out dropped");
            return;
        }
        logState(key, "further 2xx of the accepted or timed-out INVITE");
    } else if (code < 200) {
        if (transaction.kind == Transaction::Kind::ClientInvite && !transaction.cancelled) {
            // Timer B runs only until the first provisional answer (RFC 3261 17.1.1.2).
            transaction.deadline = nowMs() + static_cast<long long>(Timer::proceedingTimeout);
        }
        transaction.state = Transaction::State::Proceeding;
        logState(key, "provisional answer");
    } else if (code < 300 && transaction.kind == Transaction::Kind::ClientInvite) {
        transaction.state = Transaction::State::Accepted;
        transaction.deadline = nowMs() + static_cast<long long>(Timer::transactionTimeout());
        logState(key, "client transaction accepted");
    } else {
        if (code >= 300 && transaction.kind == Transaction::Kind::ClientInvite) {
            transmit(Helper::makeFailureAck(transaction.request, *response)->encode(), transaction.peer, key);
        }
        transactions_->erase(found);
        logState(key, "client transaction terminated by its final answer");
    }
    toUser(std::move(response));
}

void SipStack::receivedMalformed(const MalformedMessage& message)
{
    RESIP_LOG(Log::Info, "TRANSACTION", "malformed message: " + message.reason);
    if (message.bytes.rfind("SIP/", 0) == 0) {
        return;
    }
    // Answer with the fields the request carries as they stand; without them there is no one
    // to answer.
    std::string answer = "SIP/2.0 400 Bad Request\r\n";
    std::set<std::string_view> found;
    std::string_view rest(message.bytes);
    rest = rest.substr(0, rest.find("\r\n\r\n"));
    rest.remove_prefix(std::min(rest.size(), rest.find("\r\n") + 2));
    while (!rest.empty()) {
        size_t eol = rest.find("\r\n");
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
        size_t colon = line.find(':');
        std::string_view name = colon == std::string_view::npos ? std::string_view() : knownHeaderName(trim(line.substr(0, colon)));
        if (name == "Via" || name == "From" || name == "To" || name == "Call-ID" || name == "CSeq") {
            answer.append(line) += "\r\n";
            found.insert(name);
        }
    }
    if (found.size() == 5) {
        transmit(answer + "Content-Length: 0\r\n\r\n", message.source, {});
    }
}

void SipStack::transportFailed(const std::string& transactionId)
{
    auto found = transactions_->find(transactionId);
    if (found == transactions_->end() || !found->second.isClient()) {
        return;
    }
    if (found->second.state == Transaction::State::Accepted || found->second.state == Transaction::State::TimedOut) {
        transactions_->erase(found);  // answered or timed out already: nothing more to tell the user
        return;
    }
    logState(transactionId, "transport failed: 503");
    toUser(Helper::makeResponse(found->second.request, 503));
    transactions_->erase(found);
}

void SipStack::boundCancelledInvite(const std::string& inviteKey)
{
    // An INVITE that its CANCEL does not bring to a final answer within the transaction time-out
    // counts as cancelled (RFC 3261 9.1).
    auto found = transactions_->find(inviteKey);
    if (found == transactions_->end() || found->second.kind != Transaction::Kind::ClientInvite) {
        return;
    }
    Transaction& invite = found->second;
    if (invite.state != Transaction::State::Trying && invite.state != Transaction::State::Proceeding) {
        return;
    }
    invite.cancelled = true;
    invite.deadline = std::min(invite.deadline, nowMs() + static_cast<long long>(Timer::transactionTimeout()));
    logState(inviteKey, "cancelled, waiting for its final answer");
}

void SipStack::fireTimers()
{
    long long now = nowMs();
    for (auto it = transactions_->begin(); it != transactions_->end();) {
        Transaction& transaction = it->second;
        if (transaction.deadline == 0 || transaction.deadline > now) {
            ++it;
            continue;
        }
        if (transaction.state == Transaction::State::Accepted) {
            logState(it->first, "accepted client transaction terminated");
        } else if (transaction.state == Transaction::State::TimedOut) {
            logState(it->first, "timed-out client transaction terminated");
        } else if (transaction.isClient()) {
            logState(it->first, "timed out: 408");
            toUser(Helper::makeResponse(transaction.request, 408));
            if (transaction.kind == Transaction::Kind::ClientInvite) {
                transaction.state = Transaction::State::TimedOut;
                transaction.deadline = now + static_cast<long long>(Timer::transactionTimeout());
                ++it;
                continue;
            }
        } else if (transaction.state == Transaction::State::Completed) {
            logState(it->first, "no ACK for the error answer");
        } else {
            logState(it->first, "no answer from the user before the client gave up");
        }
        it = transactions_->erase(it);
    }
}

} // namespace resip
