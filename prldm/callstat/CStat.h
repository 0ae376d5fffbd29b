#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "orvcl/sys/mutex.h"

// One call statistics collector: text values by id, in ascending id order, under a recursive lock.
class CStat {
public:
    using entries = std::map<int, std::string>;

    // Stores the normalised text under the id: appended after "; " (append) or in place of the
    // stored value (replace); an absent id is inserted in either mode.
    void addstats(int id, const char* text, bool append);
    void addstats(int id, int value, bool append);
    // Appends a copy of the other collector's entries (which may be this one).
    void append(CStat& source);
    // "id=value&" lists: the ids below 500, and all ids.
    void getstats(std::string& first, std::string& all);
    // The value of one id; false (out untouched) when absent.
    bool getstats(int id, std::string& out);
    entries snapshot();

    // The text as it is stored: control characters become blanks, ";" a ",", each byte of
    // invalid UTF-8 a "?".
    static std::string normalise(const char* text);

    // The live collectors. An operation on a handle holds the set shared for its whole length, so
    // that a destroy (which holds it exclusively) never frees a collector in use. Both device
    // libraries carry this code; the set is reached through this exported function, so that a
    // process that loads both libraries uses one set whichever copy made a handle. A handle is a
    // number given once, never the collector's address: a handle kept past its destroy must not
    // reach a later collector that the allocator put at the same place.
    struct live_collectors {
        std::shared_mutex lock;
        std::unordered_map<std::uintptr_t, std::unique_ptr<CStat>> members;
        std::uintptr_t last = 0;
    };
    static live_collectors& live();

private:
    entries entries_;
    orvcl::sys::mutex lock_{""};
};
