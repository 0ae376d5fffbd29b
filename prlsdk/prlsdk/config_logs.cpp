#include "prlsdk/prlsdk/config_logs.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"

namespace orvcl {
namespace {

constexpr int s_files = 2;
constexpr int s_file_size = 3145728;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

std::string config_logs::log_folder()
{
    std::string state = variable("XDG_STATE_HOME");
    if (state.empty()) {
        const std::string home = variable("HOME");
        if (home.empty())
            return {};
        state = home + "/.local/state";
    }
    return state + "/Parlane/Logs/";
}

int config_logs::initial_level()
{
    int enabled = 0;
    sys::settings().GetIntValue("EnableRMPLogging", enabled, 0);
    return enabled != 0 ? 2 : 5;
}

config_logs::config_logs(const char*, int settings_flag, const char* settings_name)
{
    const bool named = settings_name != nullptr && settings_name[0] != '\0';
    settings_ = sys::init_settings(
        settings_flag, {named ? static_cast<uint32_t>(std::strlen(settings_name)) : 0u, named ? settings_name : nullptr});
    const std::string folder = log_folder();
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    orvlog_configure(folder.c_str(), "prl_rmp", ".log", initial_level(), s_files, s_file_size);
    configured_ = true;
}

config_logs::~config_logs()
{
    if (configured_)
        orvlog_cleanup();
    if (settings_ != nullptr)
        sys::destroy_settings(settings_);
}

void config_logs::setLevel(int level)
{
    orvlog_set_global_level(level);
}

} // namespace orvcl
