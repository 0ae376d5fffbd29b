#pragma once

#include <cstdint>
#include <string>

namespace orvcl::sys {

// The file's size in bytes; -1 when it cannot be examined.
std::int64_t GetFileSize(const std::string& path);
// Makes the folder that holds the file named by path (the text before the last "/"), mode 0700;
// true when it exists afterwards.
bool CreatePath(const std::string& path);
// Whether a probe file "WriteCheck.tmp" can be created in the folder; the probe is removed again.
bool IsWritable(const std::string& directory);
// Deletes the file when it is larger than limit bytes; true only when it was deleted.
bool DeleteIfSizeExceeds(const std::string& path, std::int64_t limit);

} // namespace orvcl::sys
