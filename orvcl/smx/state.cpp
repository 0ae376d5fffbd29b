#include "orvcl/smx/state.h"

#include "orvlog/orvlog.h"

namespace orvcl::smx {

state::state(const char* module, const char* context, const char* name, const void* system)
    : module_(module), context_(context), name_(name), system_(system)
{
    orvlog_status(module_.c_str(), context_.c_str(), ">> transition [state::%s], system=[%p]", name_.c_str(),
                  system_);
}

state::state(const char* module, const char* context, const char* name, const void* system,
             const char* event_name)
    : module_(module), context_(context), name_(name), system_(system)
{
    orvlog_status(module_.c_str(), context_.c_str(), ">> transition [event::%s] -> [state::%s], system=[%p]",
                  event_name, name_.c_str(), system_);
}

state::~state()
{
    orvlog_status(module_.c_str(), context_.c_str(), "exited [state::%s], system=[%p]", name_.c_str(), system_);
}

} // namespace orvcl::smx
