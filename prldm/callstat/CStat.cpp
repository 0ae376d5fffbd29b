/*
 * Keeps call statistics collectors, each a map from integer id to cleaned text, behind C functions
 * that take numeric handles. Calls that work on a collector look its handle up under the shared
 * lock of the live set and keep that lock until they are done, while create and destroy take it
 * exclusively. The collector's own lock guards its entries and is taken second, after the set's.
 * Text goes through normalise on its way in, and the getters hand it out as stored.
 */
#include "prldm/callstat/CStat.h"

#include <charconv>
#include <mutex>
#include <shared_mutex>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"

namespace {

// Length of the valid UTF-8 sequence at text, or 0 when the bytes there are not one.
std::size_t utf8_sequence(const unsigned char* text)
{
    const unsigned char lead = text[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead < 0x80)
        return 1;
    // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else
        return 0;
    // A terminating zero is below every lower bound, so a sequence cut off by the end of the
    // string is refused here, before any later byte is read.
    if (text[1] < low || text[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

CStat::live_collectors& live()
{
    return CStat::live();
}

// The caller must hold the set's lock, and the pointer is good only while that lock is held, since
// a destroy may free the collector afterwards.
CStat* find(tag_service_handle handle)
{
    const auto found = live().members.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == live().members.end() ? nullptr : found->second.get();
}

void store(tag_service_handle handle, int id, const char* text, bool append)
{
    // Shared mode is enough because the set itself does not change here; writers to the same
    // collector are kept apart by its own lock in addstats.
    std::shared_lock hold(live().lock);
    if (CStat* stat = find(handle))
        stat->addstats(id, text, append);
    else
        orvlog_warning(orvcl::get_service_name(), "callstat", "Ignoring stats %d - %s, since No handle set as yet.",
                       id, text ? text : "");
}

void store(tag_service_handle handle, int id, int value, bool append)
{
    std::shared_lock hold(live().lock);
    if (CStat* stat = find(handle))
        stat->addstats(id, value, append);
    else
        orvlog_warning(orvcl::get_service_name(), "callstat", "Ignoring stats %d - %d, since No handle set as yet.",
                       id, value);
}

} // namespace

CStat::live_collectors& CStat::live()
{
    // The set is allocated once and never deleted, so no destructor takes it away while the
    // process shuts down.
    static live_collectors* const instance = new live_collectors; // used by threads ending at exit
    return *instance;
}

// Copies runs of plain characters whole and decides the rest byte by byte: "a;b\n" is stored as
// "a,b ". A null text gives an empty string.
std::string CStat::normalise(const char* text)
{
    std::string stored;
    if (text == nullptr)
        return stored;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        // Printable ASCII other than ";" is stored as it is, a run at a time.
        const unsigned char* run = bytes;
        while (*run >= 0x20 && *run < 0x7F && *run != ';')
            ++run;
        stored.append(reinterpret_cast<const char*>(bytes), run - bytes);
        bytes = run;
        const unsigned char c = *bytes;
        if (c == 0)
            return stored;
        if (c < 0x20 || c == 0x7F) {
            stored += ' ';
        } else if (c == ';') {
            stored += ',';
        } else if (const std::size_t length = utf8_sequence(bytes)) {
            stored.append(reinterpret_cast<const char*>(bytes), length);
            bytes += length;
            continue;
        } else {
            // Only the one bad byte is consumed, and scanning resumes at the next: 0xC3 followed
            // by "(" gives "?(", so the readable character after a broken lead is kept.
            stored += '?';
        }
        ++bytes;
    }
}

// With "text" stored under an id, appending "a;b" leaves "text; a,b". An empty text still adds the
// separator, giving "text; ".
void CStat::addstats(int id, const char* text, bool append)
{
    // Cleaning needs no shared state, so it is done before the lock is taken.
    std::string value = normalise(text);
    std::lock_guard hold(lock_);
    auto [entry, inserted] = entries_.try_emplace(id, std::move(value));
    if (inserted)
        return;
    if (append) {
        entry->second += "; ";
        entry->second += value; // left as it was: try_emplace moves nothing when the id is present
    } else {
        entry->second = std::move(value);
    }
}

void CStat::addstats(int id, int value, bool append)
{
    addstats(id, std::to_string(value).c_str(), append);
}

CStat::entries CStat::snapshot()
{
    std::lock_guard hold(lock_);
    return entries_;
}

// Every value goes through normalise again, so separators already inside it turn into commas:
// appending "a; b" to "x" gives "x; a, b".
void CStat::append(CStat& source)
{
    // The snapshot releases the source's lock before addstats locks this collector. The two locks
    // are therefore never held together, and two threads appending in opposite directions cannot
    // block each other. Other writers may slip in between two entries.
    for (const auto& [id, value] : source.snapshot())
        addstats(id, value.c_str(), true);
}

// For the entries 2 "4" and 602 "cam" the full list is "2=4&602=cam&"; the cut falls at offset 4,
// so first becomes "2=4&".
void CStat::getstats(std::string& first, std::string& all)
{
    // Ids ascend, so the ids below 500 are a prefix of the whole list.
    std::string every;
    // Stays npos when no id reaches 500, and the assign below then copies the whole list.
    std::size_t below = std::string::npos;
    {
        std::lock_guard hold(lock_);
        for (const auto& [id, value] : entries_) {
            if (id >= 500 && below == std::string::npos)
                below = every.size();
            // The longest 32-bit int, "-2147483648", takes 11 characters, so the conversion cannot
            // run out of room and its error code is not looked at.
            char number[16];
            const auto end = std::to_chars(number, number + sizeof number, id).ptr;
            every.append(number, end) += '=';
            every.append(value) += '&';
        }
    }
    // Logging is done after the lock is released, so a slow log does not hold up writers.
    orvlog_status(orvcl::get_service_name(), "CStat::getstats", "Aggregate stats:\r\n%s", every.c_str());
    // The prefix must be copied before the move on the next line empties the full list.
    first.assign(every, 0, below);
    all = std::move(every);
}

bool CStat::getstats(int id, std::string& out)
{
    std::lock_guard hold(lock_);
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return false;
    out = found->second;
    return true;
}

extern "C" {

tag_service_handle callstat_create(void)
{
    auto stat = std::make_unique<CStat>();
    std::unique_lock hold(live().lock);
    // Counting starts from 0 and increments first, so the first handle is 1 and a null handle
    // never matches a member.
    const std::uintptr_t handle = ++live().last;
    live().members.emplace(handle, std::move(stat));
    return reinterpret_cast<tag_service_handle>(handle);
}

void callstat_destroy(tag_service_handle handle)
{
    // Declared outside the block so that the collector is destroyed after the set's lock is
    // released. The exclusive lock has by then waited for every operation that held the set
    // shared.
    std::unique_ptr<CStat> stat;
    {
        std::unique_lock hold(live().lock);
        const auto found = live().members.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == live().members.end())
            return;
        stat = std::move(found->second);
        live().members.erase(found);
    }
}

void callstat_addstats(tag_service_handle handle, int id, const char* text)
{
    store(handle, id, text, true);
}

void callstat_addstats_int(tag_service_handle handle, int id, int value)
{
    store(handle, id, value, true);
}

void callstat_replacestats(tag_service_handle handle, int id, const char* text)
{
    store(handle, id, text, false);
}

void callstat_replacestats_int(tag_service_handle handle, int id, int value)
{
    store(handle, id, value, false);
}

void callstat_append(tag_service_handle destination, tag_service_handle source)
{
    // One shared lock covers both lookups and the copying, so neither collector can be destroyed
    // half way.
    std::shared_lock hold(live().lock);
    CStat* to = find(destination);
    CStat* from = find(source);
    if (to == nullptr || from == nullptr) {
        orvlog_error(orvcl::get_service_name(), "callstat_append", "cannot append stats of %p to %p", (void*)source,
                     (void*)destination);
        return;
    }
    to->append(*from);
}

void callstat_getstats(tag_service_handle handle, std::string& first, std::string& all)
{
    std::shared_lock hold(live().lock);
    if (CStat* stat = find(handle))
        stat->getstats(first, all);
}

void callstat_getstats_by_name(tag_service_handle handle, int id, std::string& out)
{
    std::shared_lock hold(live().lock);
    if (CStat* stat = find(handle))
        stat->getstats(id, out);
}

void callstat_get_orvcallstats(tag_service_handle handle, std::string& out)
{
    // The table order is the order of the report, not that of the ids. The last section closes
    // without "; ".
    static const struct {
        const char* label;
        int id;
        const char* closing;
    } sections[] = {
        {"AUDIO: [", 559, "]; "},        {"AUDIO LEVEL: [", 558, "]; "}, {"DECODING: [", 555, "]; "},
        {"ENCODING: [", 554, "]; "},     {"LOCAL RTCP: [", 556, "]; "},  {"REMOTE RTCP: [", 557, "]; "},
        {"NETWORK: [", 802, "]"},
    };
    {
        // The lock is dropped before the loop because callstat_getstats_by_name takes it again,
        // and a thread must not lock a std::shared_mutex it already holds. A collector destroyed
        // in between leaves the remaining sections empty.
        std::shared_lock hold(live().lock);
        if (find(handle) == nullptr)
            return;
    }
    std::string report;
    for (const auto& section : sections) {
        // A fresh string for each section: a lookup that finds nothing leaves it untouched, so a
        // reused one would repeat the previous value. An absent id 559 gives "AUDIO: []; ".
        std::string value;
        callstat_getstats_by_name(handle, section.id, value);
        report += section.label + value + section.closing;
    }
    out = std::move(report);
}

} // extern "C"
