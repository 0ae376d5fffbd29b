#include "orvcl/exception.h"

#include "orvlog/orvlog.h"

namespace orvcl {

const char* get_service_name()
{
    return "ORVCL";
}

void log_throw(const char* file, int line, const char* module, const char* submodule,
               const std::string& message)
{
    const std::string location = std::string(file ? file : "") + "(" + std::to_string(line) + ")\r\n";
    orvlog_error(module ? module : get_service_name(), submodule ? submodule : "",
                 "\r\n\r\n~~~~~~~**####**####**####****####~~~~~~ exception: %s: %s\r\n\r\n",
                 location.c_str(), message.c_str());
}

} // namespace orvcl
