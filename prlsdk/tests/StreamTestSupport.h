#pragma once
// The events of one call queue as a test takes them, by kind and match, with bounded waits, and
// the steps of streams that meet on loopback: discovery, the offer, the connection.
#include <chrono>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "orvcl/smx/event_queue.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "prlsdk/prlsdk/media_stream.h"
#include "testing/ImpairmentRelay.h"

namespace prlsdk_test {

// Takes the events of one call queue, keeping those not asked for yet.
class QueueReader {
public:
    explicit QueueReader(orvcl::smx::event_queue& queue) : queue_(queue) {}

    // The next event of that kind that matches, waiting at most `limit`.
    template <class E, class Match>
    std::optional<E> next(Match match, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (auto holder = queue_.pop())
                kept_.push_back(std::move(holder));
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if ((*it)->id() != E::id)
                    continue;
                const E& event = static_cast<const orvcl::smx::detail::event_holder<E>&>(**it).event();
                if (match(event)) {
                    E found = event;
                    kept_.erase(it);
                    return found;
                }
            }
            if (std::chrono::steady_clock::now() > until)
                return std::nullopt;
            queue_.wake_up().wait(20);
        }
    }
    template <class E>
    std::optional<E> next(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return next<E>([](const E&) { return true; }, limit);
    }
    template <class E>
    bool holds()
    {
        while (auto holder = queue_.pop())
            kept_.push_back(std::move(holder));
        for (const auto& held : kept_)
            if (held->id() == E::id)
                return true;
        return false;
    }

private:
    orvcl::smx::event_queue& queue_;
    std::vector<orvcl::smx::event_holder_ptr> kept_;
};

// A stream's allocation on loopback, with the relay and STUN server of the tests.
inline prlsdk::stream_allocation_info allocation(bool caller, prlsdk_media_mode mode = PRLSDK_MEDIA_MODE_SENDRECV,
                                                prlsdk::media_info_ptr media = nullptr)
{
    prlsdk::stream_allocation_info info;
    info.relay = "relay.test";
    info.relay_port = 443;
    info.token = "call-token";
    info.stun = "127.0.0.1";
    info.local_ip = "127.0.0.1";
    info.nat_type = 1;
    info.caller = caller;
    info.media = media ? media : std::make_shared<prlsdk::audio_media_info>(mode);
    return info;
}

// Discovery to both components' descriptions, stored as the call context stores them.
inline bool discover(prlsdk::media_stream& stream, QueueReader& reader, prlsdk::media_connection_info_ptr remote = nullptr)
{
    stream.start_local_discovery(remote, 5000);
    for (int component = 0; component < 2; ++component) {
        const auto info = reader.next<prlsdk::fsm::event::rmnet::connection_info>(
            [&](const prlsdk::fsm::event::rmnet::connection_info& e) { return e.stream == &stream && e.component == component; });
        if (!info || info->info.status != 0)
            return false;
        auto& slot = component == 0 ? stream.local_rtp : stream.local_rtcp;
        slot = std::make_unique<prlsdk::network_connection_info>(info->info);
    }
    return true;
}
inline bool connected(prlsdk::media_stream& stream, QueueReader& reader)
{
    for (int component = 0; component < 2; ++component)
        if (!reader.next<prlsdk::fsm::event::rmnet::connection_status>([&](const prlsdk::fsm::event::rmnet::connection_status& e) {
                return e.stream == &stream && e.component == component && e.status.code == 0;
            }))
            return false;
    return true;
}
inline prlsdk::media_connection_list offer_of(prlsdk::media_stream& stream)
{
    prlsdk::media_connection_list list;
    list.add(stream.get_local_connection_info());
    return list;
}
// The offer as the other end sees it through the relay: the default port and every loopback
// candidate's port replaced by the relay's stand-in for it.
inline prlsdk::media_connection_list through(parlane_test::CallRelay& relay, prlsdk::media_connection_list offer)
{
    for (auto& entry : offer.entries) {
        auto seen = std::make_shared<prlsdk::media_connection_info>(*entry);
        seen->port = relay.stand_in(entry->port);
        seen->extensions = orvane_extension_helper();
        const tag_orvane_extension_data_list list = entry->extensions.getList();
        for (int i = 0; i < list.count; ++i) {
            const std::string name(list.items[i].name.data, list.items[i].name.length);
            std::string value(list.items[i].value.data, list.items[i].value.length);
            // "tid component password UDP 1 host port channel-type N"
            std::istringstream tokens(value);
            std::vector<std::string> words{std::istream_iterator<std::string>(tokens), {}};
            if (name == "candidate" && words.size() == 9 && words[5] == "127.0.0.1") {
                words[6] = std::to_string(relay.stand_in(uint16_t(std::stoi(words[6]))));
                value = words[0];
                for (size_t w = 1; w < words.size(); ++w)
                    value += " " + words[w];
            }
            seen->extensions.set(value, name, "");
        }
        entry = seen;
    }
    return offer;
}

// The steps both ways: the caller discovers, the callee discovers against the caller's offer,
// each connects to the other's offer and both report their connection; through the relay when
// one is given.
inline bool meet(prlsdk::media_stream& caller, QueueReader& caller_reader, prlsdk::media_stream& callee,
                 QueueReader& callee_reader, parlane_test::CallRelay* relay = nullptr)
{
    const auto seen = [&](prlsdk::media_stream& end) { return relay ? through(*relay, offer_of(end)) : offer_of(end); };
    return discover(caller, caller_reader) && discover(callee, callee_reader, seen(caller).entries[0])
           && callee.connect(seen(caller)) && caller.connect(seen(callee)) && connected(caller, caller_reader)
           && connected(callee, callee_reader);
}
} // namespace prlsdk_test
