#pragma once
// libplist takes a binary property list whose dictionaries have keys that are not texts, and then
// aborts the process on an assertion when the dictionary is read. Every reader of outside
// property lists checks the input with this first.

#include <cstddef>

namespace platform::preferences {

// False for a binary property list ("bplist00") whose structure is broken or one of whose
// dictionaries has a key that is not a text; true for anything else (other input is left to
// libplist's own checks).
bool binaryPlistIsWellFormed(char const* data, std::size_t size);

} // namespace platform::preferences
