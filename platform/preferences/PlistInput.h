#pragma once
// Property lists from outside (files, pasteboards, arguments, archives), read into libplist's tree
// behind the checks that keep libplist safe. libplist aborts the process on a binary dictionary
// whose keys are not texts; it builds and frees its trees recursively, so that a deep nesting
// overflows the stack; and it builds a binary list's shared object once for every reference to
// it, so that a few hundred bytes can stand for billions of values or gigabytes of text. Every
// reader of outside property lists goes through readPlistInput, which measures a binary list
// without recursion before libplist reads it, and reads an XML list itself (PlistXml.h).

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>

namespace platform::preferences {

// A big-endian unsigned number of 1 to 8 bytes, as binary lists store offsets, references and counts.
inline std::uint64_t readBigEndian(unsigned char const* bytes, unsigned width)
{
    // Widths of 1 and 2 bytes are the common ones: those of small lists.
    switch (width) {
    case 1:
        return bytes[0];
    case 2:
        return std::uint64_t(bytes[0]) << 8 | bytes[1];
    default: {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }
    }
}

struct PlistInputLimits {
    // Levels below the top value (the top value is at depth 0).
    int maximumDepth = 64;
    // Values of the tree a binary list stands for, shared objects counted at every reference.
    std::uint64_t maximumValues = 1'000'000;
    // Bytes of the texts and data of that tree, counted the same way and in the UTF-8 that the
    // program writes them in again (a unit that is not UTF-8 as U+FFFD): twice the largest file the
    // readers take, more than a list of that size that shares nothing holds. A reader of its own that
    // keeps one copy of a shared object lifts it.
    std::uint64_t maximumBytes = 32 * 1024 * 1024;
};

enum class PlistInputError {
    None,
    Empty,
    Malformed,      // a binary list whose structure is broken or has a key that is not a text
    TooDeep,
    TooManyValues,
    TooManyBytes,
    NotAPropertyList,  // not a property list, or a truncated one
};

// The checks readPlistInput makes of the input: None when they pass. A binary
// list that passes is sound to walk: its offsets lie within its objects, its containers' counts
// fit, their references name objects and no container refers back into its own path.
PlistInputError checkPlistInput(char const* data, std::size_t size, PlistInputLimits const& limits);

// The tree of either form (the caller frees it), or null with the reason in *error.
plist_t readPlistInput(char const* data, std::size_t size, PlistInputLimits const& limits, PlistInputError* error);

} // namespace platform::preferences
