/*
 * Maps a header name, in any letter case or as a one-letter compact form, to one canonical
 * spelling, and uses that to decide whether two names mean the same header. Both functions read
 * one constant table and change nothing, so they need no setup and no lock. An empty view stands
 * for a name the table lacks.
 */
#include "platform/resip/Headers.h"

#include "platform/resip/ParseUtil.h"

namespace resip {
namespace {

struct Known {
    std::string_view name;
    // Lower case, as the lookup folds the incoming letter before it compares; 0 means there is no
    // compact form.
    char compact;
};

constexpr Known known[] = {
    {"Accept", 0}, {"Accept-Contact", 'a'}, {"Accept-Encoding", 0}, {"Accept-Language", 0},
    {"Alert-Info", 0}, {"Allow", 0}, {"Allow-Events", 'u'}, {"Answer-Mode", 0},
    {"Authentication-Info", 0}, {"Authorization", 0}, {"Call-ID", 'i'}, {"Call-Info", 0},
    {"Contact", 'm'}, {"Content-Disposition", 0}, {"Content-Encoding", 'e'},
    {"Content-Language", 0}, {"Content-Length", 'l'}, {"Content-Transfer-Encoding", 0},
    {"Content-Type", 'c'}, {"CSeq", 0}, {"Date", 0}, {"Error-Info", 0}, {"Event", 'o'},
    {"Expires", 0}, {"From", 'f'}, {"Identity", 'y'}, {"Identity-Info", 'n'},
    {"In-Reply-To", 0}, {"Join", 0}, {"Max-Forwards", 0}, {"MIME-Version", 0},
    {"Min-Expires", 0}, {"Min-SE", 0}, {"Organization", 0}, {"P-Asserted-Identity", 0},
    {"P-Preferred-Identity", 0}, {"Path", 0}, {"Priority", 0}, {"Privacy", 0},
    {"Proxy-Authenticate", 0}, {"Proxy-Authorization", 0}, {"Proxy-Require", 0}, {"RAck", 0},
    {"Reason", 0}, {"Record-Route", 0}, {"Refer-Sub", 0}, {"Refer-To", 'r'},
    {"Referred-By", 'b'}, {"Reject-Contact", 'j'}, {"Replaces", 0}, {"Reply-To", 0},
    {"Request-Disposition", 'd'}, {"Require", 0}, {"Retry-After", 0}, {"Route", 0},
    {"RSeq", 0}, {"Server", 0}, {"Service-Route", 0}, {"Session-Expires", 'x'},
    {"SIP-ETag", 0}, {"SIP-If-Match", 0}, {"Subject", 's'}, {"Subscription-State", 0},
    {"Supported", 'k'}, {"Target-Dialog", 0}, {"Timestamp", 0}, {"To", 't'},
    {"Unsupported", 0}, {"User-Agent", 0}, {"Via", 'v'}, {"Warning", 0},
    {"WWW-Authenticate", 0},
};

} // namespace

std::string_view knownHeaderName(std::string_view name)
{
    for (const Known& entry : known) {
        // Setting bit 0x20 turns an upper-case letter into its lower-case one: "I" (0x49) becomes
        // 'i' (0x69) and finds Call-ID.
        if (equalNoCase(entry.name, name)
            || (name.size() == 1 && entry.compact && (name[0] | 0x20) == entry.compact)) {
            return entry.name;
        }
    }
    return {};
}

bool headerNamesEqual(std::string_view a, std::string_view b)
{
    if (equalNoCase(a, b)) {
        return true;
    }
    // Two long names that differ cannot meet in the table, so only a pair with a one-letter name
    // is looked up.
    if (a.size() != 1 && b.size() != 1) {
        return false;
    }
    std::string_view known = knownHeaderName(a);
    // Two unknown names both give an empty view; without the first test "q" and "z" would count as
    // equal.
    return !known.empty() && known == knownHeaderName(b);
}

} // namespace resip
