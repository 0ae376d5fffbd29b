// The login server's reply texts, as the network may deliver them.

#include "tokenauth/TokenAuthReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string_view const body(reinterpret_cast<char const*>(data), size);
    auto const reply = TokenAuthReply::parse(body);
    if (!reply)
        return 0;
    // Every view lies inside the body.
    auto const inside = [&](std::string_view part) {
        if (!part.empty() && (part.data() < body.data() || part.data() + part.size() > body.data() + body.size()))
            std::abort();
    };
    inside(reply->text());
    for (std::string_view const key : {"O=", "T=", "crumb=", "partnerid="})
        if (auto const value = reply->value(key))
            inside(*value);
    if (auto const token = reply->token("kalor=")) {
        if (token->empty())
            std::abort();
        inside(*token);
    }
    return 0;
}
