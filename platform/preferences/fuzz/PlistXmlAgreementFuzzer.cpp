// An XML property list of arbitrary bytes, read by the program's reader and by libplist's: where
// both read it, the trees agree in every value and structure but for the differences PlistXml.h
// lists (a date's fraction of a second, a year past 9999 or before 1 AD), and the program's read
// takes time linear in the input's size, whatever its keys.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistTree.h"
#include "platform/preferences/PlistXml.h"
#include "testing/PlistDescription.h"
#include "testing/fuzz/CostBudget.h"

namespace {

constexpr std::size_t comparedSize = 256 * 1024;

// Whether our date stands for libplist's: the same seconds, or ours with a fraction libplist drops,
// or ours of a year libplist does not read whole.
bool sameDate(plist_t ours, plist_t theirs)
{
    double const mine = plist_description::dateSeconds(ours), libplists = plist_description::dateSeconds(theirs);
    if (mine == libplists || std::floor(mine) == libplists)
        return true;
    // The year 0 begins, and the last day of 9999 (that of a year 10000 read without its day)
    // begins, this many seconds from 2001.
    return mine < -63'145'526'400.0 || mine >= 252'423'907'200.0;
}

bool sameTrees(plist_t ours, plist_t theirs)
{
    return platform::preferences::samePlistTrees(ours, theirs, [](plist_t mine, plist_t libplists) {
        return plist_get_node_type(mine) == PLIST_DATE ? sameDate(mine, libplists)
                                                       : plist_description::describe(mine) == plist_description::describe(libplists);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace platform::preferences;
    char const* const text = reinterpret_cast<char const*>(data);
    if (size == 0 || std::string_view(text, size).starts_with("bplist00"))
        return 0;
    double const start = fuzz_budget::threadSeconds();
    PlistInputError error = PlistInputError::None;
    plist_t const ours = readPlistInput(text, size, {}, &error);
    if (fuzz_budget::threadSeconds() - start > fuzz_budget::secondsFor(size))
        std::abort();  // slower than linear
    if ((ours != nullptr) != (error == PlistInputError::None))
        std::abort();  // a refusal always says why, and only a refusal does
    if (!ours)
        return 0;
    // libplist's reader recurses at every level and may not be safe on what ours refuses: it reads
    // only what ours read, which is within ours's bounds, and only lists of which its quadratic
    // dictionaries make no more than a fraction of a second.
    plist_t theirs = nullptr;
    if (size <= comparedSize)
        plist_from_xml(text, static_cast<std::uint32_t>(size), &theirs);
    bool const agree = !theirs || sameTrees(ours, theirs);
    plist_free(theirs);
    plist_free(ours);
    if (!agree)
        std::abort();
    return 0;
}
