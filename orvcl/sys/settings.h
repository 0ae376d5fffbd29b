#pragma once

#include <string>

#include "orvcl/pod.h"

namespace orvcl::sys {

// Settings of the media side. Every value lives directly under its key in the running
// application's preference domain; the name of the settings object ("CallService",
// "Connection", ...) does not enter the key.
class settings {
public:
    explicit settings(const char* name = nullptr);

    // out = the stored integer (a boolean gives 1 or 0), else default; true when found.
    bool GetIntValue(const char* key, int& out, int default_value) const;
    bool SetIntValue(const char* key, int value);
    // out = the stored text, else default when one is given; true when a text was found.
    bool GetStringValue(const char* key, std::string& out, const char* default_value) const;
    // A null value changes nothing.
    bool SetStringValue(const char* key, const char* value);
    bool DeleteValue(const char* key);
    // Listing values is not supported: false, nothing filled.
    bool EnumValue(int index, char* name, int* name_size, int* type, void* data, int* data_size) const;
};

struct settings_init_data {
    int value = 0;
    char path[1025] = {};
};

// Start-up and shut-down hooks of the settings store; there is nothing to open or close.
void* init_settings(int flags, tag_pod_string path);
void destroy_settings(void* handle);
void get_registry_path(const char* key, settings_init_data& data);

} // namespace orvcl::sys
