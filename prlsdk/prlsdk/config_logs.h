// The media log of the SDK: two files of 3 MiB, "prl_rmp_0.log" and "prl_rmp_1.log", in the
// application's log folder, where the problem report and the application's own logs look. The
// first object of a process opens the log; later ones share it until the last one goes.
#pragma once

#include <string>

namespace orvcl {

class config_logs {
public:
    // The user and the settings name are not used; the settings flag reaches the store's hook.
    config_logs(const char* user, int settings_flag, const char* settings_name);
    ~config_logs();
    config_logs(const config_logs&) = delete;
    config_logs& operator=(const config_logs&) = delete;

    void setLevel(int level);
    void RefreshLogLevels() {}

    // "$XDG_STATE_HOME/Parlane/Logs/", else "$HOME/.local/state/Parlane/Logs/"; empty when
    // neither is set, and then no file log is written.
    static std::string log_folder();
    // 2 (debug) when the preference "EnableRMPLogging" is on, else 5 (errors only).
    static int initial_level();

private:
    void* settings_ = nullptr;
    bool configured_ = false;
};

} // namespace orvcl
