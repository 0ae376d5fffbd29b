#pragma once

#include <string>

namespace resip {

// Lower-case hexadecimal text of `bytes` bytes from the cryptographic generator: tags,
// branches and multipart boundaries must not be guessable by a peer.
std::string randomHex(size_t bytes);

} // namespace resip
