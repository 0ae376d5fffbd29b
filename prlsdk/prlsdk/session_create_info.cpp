#include "prlsdk/prlsdk/session_create_info.h"

#include "orvcl/strings.h"

namespace prlsdk {
namespace {

bool is_anonymous(const std::string& name) { return orvcl::to_lower(name) == "anonymous"; }

} // namespace

const std::string& remote_from_point::get_display_name() const
{
    static const std::string hidden;
    return point.kind == end_point::telephone && is_anonymous(point.display_name) ? hidden : point.display_name;
}

local_from_end_point telephone_caller(const std::string& number, const std::string& caller_id)
{
    if (is_anonymous(caller_id))
        return {0, number, "anonymous", {}};
    return {0, number, caller_id, caller_id};
}

const std::string& in::service_create_info::get_from_number() const
{
    return from.point.display_name.empty() ? from.point.number : from.get_display_name();
}

const std::string& local_session_create_info::get_from_display_name() const
{
    if (from.user_call != 0 && from.display_name.empty())
        return from.number;
    return from.display_name;
}

} // namespace prlsdk
