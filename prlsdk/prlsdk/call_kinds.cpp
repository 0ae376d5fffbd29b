#include "prlsdk/prlsdk/call_kinds.h"

#include <stdexcept>

namespace prlsdk {
namespace {

class no_kinds : public call_kinds {
public:
    in::service_create_info& incoming_info(in::service&) const override { throw std::logic_error("no incoming call"); }
    std::shared_ptr<session_base> make_incoming(std::shared_ptr<in::service>, orvcl::smx::event_queue&) const override
    {
        throw std::logic_error("no incoming call");
    }
    void refuse_incoming(in::service&, int32_t) const override {}
    std::shared_ptr<session_base> make_conference() const override { return nullptr; }
    void attach_conference(session_base&, std::shared_ptr<conf::service_create_info>,
                           orvcl::smx::event_queue&) const override
    {
        throw std::logic_error("no conference");
    }
    std::string conference_id(session_base&) const override { return {}; }
};

} // namespace

std::shared_ptr<const call_kinds> no_call_kinds()
{
    static const auto kinds = std::make_shared<const no_kinds>();
    return kinds;
}

} // namespace prlsdk
