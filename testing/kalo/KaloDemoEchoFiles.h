#pragma once
// echo's side of file transfers in the demo world, as a friend without a file server of its own
// would act: every file offered to it is accepted and taken through the relay server for file data
// (a direct offer gets a request for the relay), and once all the files of an offer have arrived,
// echo offers the same files back under their names, each through the relay. The relay runs in
// the demo service's process, so echo keeps what was uploaded to it where the relay keeps it, and
// has the relay serve that upload again to the download named by the answer to its own offer.
//
// Plain logic: the file-transfer packets (220 to 222) that the service sends echo in, what echo
// says in answer out (to be taken from echo as the service takes what a friend says), and the
// relay's report of an upload kept whole in. Safe to call from the service's threads and the
// relay's at once.

#include "testing/kalo/KaloFileRelay.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kalo_test {

class KaloDemoEchoFiles {
public:
    // The relay through which files move and its address as echo's offers name it; without a
    // relay, echo declines every offer.
    void setRelay(KaloFileRelay* relay, std::string address)
    {
        std::lock_guard lock(m_mutex);
        m_relay = relay;
        m_relayAddress = std::move(address);
    }

    // A file-transfer packet that the service sends echo; what echo answers.
    std::vector<Packet> onPacket(Packet const& p)
    {
        std::lock_guard lock(m_mutex);
        std::string const id = p.value(sessionField).value_or("");
        std::string const peer = p.value(senderField).value_or("");
        if (id.empty() || peer.empty())
            return {};
        if (p.service == inviteService && number(p.value(actionField)) == invite)
            return {answerOffer(id, peer, p)};
        if (!isPeerOf(id, peer))
            return {};
        if (p.status == errorStatus) {
            if (p.value(errorCodeField) == tryRelay)
                return offerNext(id);  // echo's offers go through the relay already
            ended(id);
            return {};
        }
        if (p.service == inviteService) {
            if (number(p.value(actionField)) == accept)
                return offerNext(id);
            ended(id);  // declined or withdrawn
            return {};
        }
        if (p.service == sendService)
            return take(id, p);
        if (p.service == receiveService)
            return p.value(oneFileDoneField).value_or("0") != "0" ? fileDone(id) : serve(id, p);
        return {};
    }

    // The relay has kept the whole upload of the token; what echo says then.
    std::vector<Packet> uploaded(std::string const& token)
    {
        std::lock_guard lock(m_mutex);
        auto const awaited = m_awaited.find(token);
        if (awaited == m_awaited.end())
            return {};
        auto const [id, name] = awaited->second;
        m_awaited.erase(awaited);
        auto const found = m_incoming.find(id);
        if (found == m_incoming.end())
            return {};
        Incoming& incoming = found->second;
        incoming.kept[name] = token;
        if (incoming.kept.size() < incoming.sizes.size())
            return {said(receiveService, 0, incoming.peer, id).field(oneFileDoneField, "1")};
        std::vector<Packet> out = {offerBack(incoming)};
        m_incoming.erase(found);
        return out;
    }

private:
    static constexpr std::uint16_t inviteService = 220, sendService = 221, receiveService = 222;
    static constexpr std::int32_t errorStatus = -1;
    static constexpr std::uint32_t currentIdField = 1, senderField = 4, targetField = 5, fileNameField = 27,
                                   fileSizeField = 28, errorCodeField = 66, actionField = 222, typeField = 249,
                                   tagField = 250, tokenField = 251, sessionField = 265, fileCountField = 266,
                                   fileInfo = 268, oneFileDoneField = 271, recordStart = 300, recordEnd = 301,
                                   listStart = 302, listEnd = 303;
    enum Action { invite = 1, accept = 3, decline = 4 };
    static constexpr char const* relayType = "3";
    static constexpr char const* tryRelay = "-3";
    static constexpr char const* failure = "-2";

    // An offer to echo: the peer, the files' sizes by name, and the tokens of the uploads kept
    // so far by name.
    struct Incoming {
        std::string peer;
        std::map<std::string, std::string> sizes;
        std::map<std::string, std::string> kept;
    };
    // echo's offer back: the peer, the files not yet moved in name order with their sizes and
    // kept uploads.
    struct Outgoing {
        std::string peer;
        std::map<std::string, std::pair<std::string, std::string>> files;  // name: size, kept upload
    };

    static int number(std::optional<std::string> const& text)
    {
        return text ? std::atoi(text->c_str()) : 0;
    }

    // Only the peer that a session is with may change it.
    bool isPeerOf(std::string const& id, std::string const& peer) const
    {
        auto const incoming = m_incoming.find(id);
        auto const outgoing = m_outgoing.find(id);
        return (incoming != m_incoming.end() && incoming->second.peer == peer) ||
               (outgoing != m_outgoing.end() && outgoing->second.peer == peer);
    }

    static Packet said(std::uint16_t service, std::int32_t status, std::string const& peer, std::string const& id)
    {
        return packet(service, status).field(currentIdField, "echo").field(targetField, peer).field(sessionField, id);
    }

    // The file records of an invitation: name and size, as many as its count says.
    static std::map<std::string, std::string> filesOf(Packet const& p)
    {
        std::map<std::string, std::string> files;
        std::size_t const count = static_cast<std::size_t>(std::max(0, number(p.value(fileCountField))));
        std::string name, size;
        bool inRecord = false;
        for (auto const& [key, value] : p.fields) {
            if (key == recordStart && value == std::to_string(fileInfo)) {
                inRecord = true;
                name.clear();
                size.clear();
            } else if (key == recordEnd && inRecord) {
                inRecord = false;
                if (!name.empty() && files.size() < count)
                    files[name] = size;
            } else if (inRecord && key == fileNameField) {
                name = value;
            } else if (inRecord && key == fileSizeField) {
                size = value;
            }
        }
        return files;
    }

    // Accepted when there is a relay and the offer names a file; else declined.
    Packet answerOffer(std::string const& id, std::string const& peer, Packet const& p)
    {
        std::map<std::string, std::string> files = filesOf(p);
        bool const taken = m_relay && !files.empty() && !m_incoming.count(id);
        if (taken)
            m_incoming[id] = Incoming{peer, std::move(files), {}};
        return said(inviteService, 0, peer, id).field(actionField, std::to_string(taken ? accept : decline));
    }

    // A file of an accepted offer, offered to echo: through the relay it is answered with the
    // relay's token, and awaited there; a direct offer gets a request for the relay.
    std::vector<Packet> take(std::string const& id, Packet const& p)
    {
        auto const found = m_incoming.find(id);
        std::string const name = p.value(fileNameField).value_or("");
        if (found == m_incoming.end() || !found->second.sizes.count(name))
            return {};
        std::string const peer = found->second.peer;
        std::string const token = p.value(tokenField).value_or("");
        if (p.value(typeField) != relayType)
            return {said(receiveService, errorStatus, peer, id).field(errorCodeField, tryRelay).field(tokenField, token)};
        if (token.empty()) {
            m_incoming.erase(found);
            return {said(receiveService, errorStatus, peer, id).field(errorCodeField, failure)};
        }
        m_awaited[token] = {id, name};
        return {said(receiveService, 0, peer, id).field(fileNameField, name).field(typeField, relayType).field(tokenField, token)};
    }

    // The same files offered back under a new session.
    Packet offerBack(Incoming const& incoming)
    {
        std::string const id = "echo-" + std::to_string(++m_sessions) + "-" + std::to_string(m_random());
        Outgoing& outgoing = m_outgoing[id];
        outgoing.peer = incoming.peer;
        Packet offer = said(inviteService, 0, incoming.peer, id).field(actionField, std::to_string(invite))
                           .field(fileCountField, std::to_string(incoming.kept.size()))
                           .field(listStart, std::to_string(fileInfo));
        for (auto const& [name, token] : incoming.kept) {
            std::string const size = incoming.sizes.at(name);
            outgoing.files[name] = {size, token};
            offer.field(recordStart, std::to_string(fileInfo)).field(fileNameField, name).field(fileSizeField, size)
                .field(recordEnd, std::to_string(fileInfo));
        }
        return offer.field(listEnd, std::to_string(fileInfo));
    }

    // The first file not yet moved of echo's offer, offered through the relay.
    std::vector<Packet> offerNext(std::string const& id)
    {
        auto const found = m_outgoing.find(id);
        if (found == m_outgoing.end() || found->second.files.empty())
            return {};
        return {said(sendService, 0, found->second.peer, id).field(fileNameField, found->second.files.begin()->first)
                    .field(typeField, relayType).field(tagField, m_relayAddress)};
    }

    std::vector<Packet> fileDone(std::string const& id)
    {
        auto const found = m_outgoing.find(id);
        if (found == m_outgoing.end() || found->second.files.empty())
            return {};
        found->second.files.erase(found->second.files.begin());
        return offerNext(id);
    }

    // The answer to echo's offer of a file: the kept upload served to its download. The last
    // file ends the session.
    std::vector<Packet> serve(std::string const& id, Packet const& p)
    {
        auto const found = m_outgoing.find(id);
        std::string const name = p.value(fileNameField).value_or("");
        if (found == m_outgoing.end() || found->second.files.empty() || found->second.files.begin()->first != name)
            return {};
        Outgoing const& outgoing = found->second;
        std::string const token = p.value(tokenField).value_or("");
        if (p.value(typeField) != relayType || !m_relay || !m_relay->serveAgain(token, outgoing.files.begin()->second.second)) {
            std::vector<Packet> out = {said(sendService, errorStatus, outgoing.peer, id).field(errorCodeField, failure)};
            m_outgoing.erase(found);
            return out;
        }
        if (outgoing.files.size() == 1)
            m_outgoing.erase(found);
        return {};
    }

    void ended(std::string const& id)
    {
        m_incoming.erase(id);
        m_outgoing.erase(id);
        std::erase_if(m_awaited, [&](auto const& awaited) { return awaited.second.first == id; });
    }

    std::mutex m_mutex;
    KaloFileRelay* m_relay = nullptr;
    std::string m_relayAddress;
    std::map<std::string, Incoming> m_incoming;                          // by session id
    std::map<std::string, Outgoing> m_outgoing;                          // by session id
    std::map<std::string, std::pair<std::string, std::string>> m_awaited;  // upload token: session id, file name
    unsigned m_sessions = 0;
    std::mt19937_64 m_random{std::random_device{}()};
};

}  // namespace kalo_test
