/*
 * Converts between std::string and length-counted records: copy takes the bytes over, while view
 * only points into its source.
 */
#include "orvcl/pod.h"

namespace orvcl::pod {

std::string copy(const tag_pod_string& text)
{
    if (text.length == 0 || text.data == nullptr)
        return {};
    return std::string(text.data, text.length);
}

tag_pod_string view(const std::string& text)
{
    return tag_pod_string{static_cast<uint32_t>(text.size()), text.data()};
}

} // namespace orvcl::pod
