/*
 * Typed access to the preference store, within the application's domain. Each operation turns a
 * null key away before it reaches the store; the getters then pick the alternatives they accept
 * from the variant they receive. Nothing is cached here, so each get asks the store again.
 */
#include "orvcl/sys/settings.h"

#include <cstring>
#include <limits>

#include "platform/preferences/PreferenceStore.h"

namespace orvcl::sys {
namespace {

using platform::preferences::PreferenceStore;
using platform::preferences::Value;

std::optional<Value> read(const char* key)
{
    if (key == nullptr)
        return std::nullopt;
    return PreferenceStore::shared().get(PreferenceStore::applicationDomain(), key);
}

bool write(const char* key, const Value& value)
{
    return key != nullptr && PreferenceStore::shared().set(PreferenceStore::applicationDomain(), key, value);
}

} // namespace

settings::settings(const char*) {}

bool settings::GetIntValue(const char* key, int& out, int default_value) const
{
    out = default_value;
    const auto value = read(key);
    if (!value)
        return false;
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        // The store holds 64-bit integers. One that does not fit, such as 3000000000 with a 32-bit
        // int, counts as not found and leaves the default in out instead of a truncated number.
        if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int>(*number);
        return true;
    }
    if (const auto* flag = std::get_if<bool>(&*value)) {
        out = *flag ? 1 : 0;
        return true;
    }
    return false;
}

bool settings::SetIntValue(const char* key, int value)
{
    // Widened so that the variant holds the integer alternative that GetIntValue looks for.
    return write(key, std::int64_t{value});
}

bool settings::GetStringValue(const char* key, std::string& out, const char* default_value) const
{
    // Without a default, out keeps the caller's text when nothing is found. A stored number or
    // boolean is not converted to text.
    if (default_value != nullptr)
        out = default_value;
    const auto value = read(key);
    if (const auto* text = value ? std::get_if<std::string>(&*value) : nullptr) {
        out = *text;
        return true;
    }
    return false;
}

bool settings::SetStringValue(const char* key, const char* value)
{
    // A null value reports success before the key is looked at, so true does not prove that
    // anything was stored.
    return value == nullptr || write(key, std::string(value));
}

bool settings::DeleteValue(const char* key)
{
    return key != nullptr &&
           PreferenceStore::shared().remove(PreferenceStore::applicationDomain(), key);
}

bool settings::EnumValue(int, char*, int*, int*, void*, int*) const
{
    return false;
}

void* init_settings(int, tag_pod_string)
{
    return nullptr;
}

void destroy_settings(void*) {}

void get_registry_path(const char*, settings_init_data& data)
{
    data.value = 0;
    std::memset(data.path, 0, sizeof data.path);
}

} // namespace orvcl::sys
