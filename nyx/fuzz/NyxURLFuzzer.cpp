// Parses arbitrary UTF-8 as a URL; a text that parses must come back from generate and parse
// again to the same parts.
#include "nyx/Common/NyxURL.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool same(NyxSharedPtr<NyxString const> const& a, NyxSharedPtr<NyxString const> const& b) {
    return a.get() ? b.get() && a->compare(b) == 0 : !b.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NyxURL url;
    NyxError error;
    url.parse(NyxString::make(reinterpret_cast<char const*>(data), static_cast<unsigned int>(size)),
              error);
    if (error != NyxError())
        return 0;
    NyxURL again;
    NyxError againError;
    again.parse(url.generate(), againError);
    // An empty scheme is written as "none", so only URLs with a scheme must come back unchanged.
    if (!url.scheme()->isEmpty() &&
        (againError != NyxError() || !same(again.scheme(), url.scheme()) ||
         !same(again.host(), url.host()) || again.port() != url.port() ||
         !same(again.path(), url.path())))
        std::abort();
    return 0;
}
