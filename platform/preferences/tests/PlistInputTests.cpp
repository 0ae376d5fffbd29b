#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/preferences/PlistInput.h"

using namespace platform::preferences;

namespace {

// A binary list of the objects given (their bytes, references one byte wide), the first at the top.
// An offset given in `offsetOf` replaces the real one of that object.
std::string binaryList(std::vector<std::string> const& objects, int object = -1, unsigned char offsetOf = 0)
{
    std::string out = "bplist00", table;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        table += char(int(i) == object ? offsetOf : out.size());
        out += objects[i];
    }
    std::string const trailer{'\0', '\0', '\0', '\0', '\0', '\0', '\1', '\1'};
    auto const eightBytes = [](std::size_t value) { return std::string(7, '\0') + char(value); };
    return out + table + trailer + eightBytes(objects.size()) + eightBytes(0) + eightBytes(out.size());
}

} // namespace

// A list is checked whole, also where its top does not reach: a broken object anywhere makes it
// malformed, before any bound it also exceeds.
TEST(PlistInput, ABrokenObjectTheTopDoesNotReachMakesTheListMalformedWhateverItsBounds)
{
    // An array holding a text, and beside them a dictionary nothing refers to, keyed by object 3.
    std::string const array = "\xa1\x01", text = "\x51" "a", dictionary = "\xd1\x03\x01";
    std::string const textKey = "\x51" "k", numberKey = "\x10\x07";
    PlistInputLimits const plain, shallow{0}, fewValues{64, 3};
    struct Case {
        char const* what;
        std::string bytes;
        PlistInputError plain, shallow, fewValues;
    } const cases[] = {
        {"sound", binaryList({array, text, dictionary, textKey}), PlistInputError::None, PlistInputError::TooDeep,
         PlistInputError::TooManyValues},
        {"a dictionary keyed by a number", binaryList({array, text, dictionary, numberKey}), PlistInputError::Malformed,
         PlistInputError::Malformed, PlistInputError::Malformed},
        {"a key past the objects", binaryList({array, text, "\xd1\x09\x01", textKey}), PlistInputError::Malformed,
         PlistInputError::Malformed, PlistInputError::Malformed},
        {"an object placed past the objects", binaryList({array, text, dictionary, textKey}, 3, 0xff),
         PlistInputError::Malformed, PlistInputError::Malformed, PlistInputError::Malformed},
        {"an object placed in the header", binaryList({array, text, dictionary, textKey}, 2, 4), PlistInputError::Malformed,
         PlistInputError::Malformed, PlistInputError::Malformed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkPlistInput(c.bytes.data(), c.bytes.size(), plain), c.plain);
        EXPECT_EQ(checkPlistInput(c.bytes.data(), c.bytes.size(), shallow), c.shallow);
        EXPECT_EQ(checkPlistInput(c.bytes.data(), c.bytes.size(), fewValues), c.fewValues);
    }
}
