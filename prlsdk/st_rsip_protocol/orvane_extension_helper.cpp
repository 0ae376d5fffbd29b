#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

#include <strings.h>

orvane_extension_helper::orvane_extension_helper(const tag_orvane_extension_data_list& list)
{
    for (int32_t i = 0; i < list.count; ++i) {
        entries_.emplace(orvcl::pod::copy(list.items[i].name), orvcl::pod::copy(list.items[i].value));
    }
}

orvane_extension_helper& orvane_extension_helper::operator=(const orvane_extension_helper& other)
{
    if (this != &other) {
        entries_ = other.entries_;
    }
    return *this;
}

tag_orvane_extension_data_list orvane_extension_helper::getList() const
{
    if (entries_.empty()) {
        return {0, nullptr};
    }
    auto flat = std::make_unique<tag_orvane_extension_data[]>(entries_.size());
    size_t i = 0;
    for (const auto& [name, value] : entries_) {
        flat[i++] = {rmp::pod_view(name), rmp::pod_view(value)};
    }
    flat_list_ = std::move(flat);
    return {static_cast<int32_t>(entries_.size()), flat_list_.get()};
}

bool orvane_extension_helper::set_text(const std::string& text, const std::string& name, std::string key)
{
    if (name.empty()) {
        return false;
    }
    std::string item = key.empty() ? text : key + "=" + text;
    auto found = entries_.find(name);
    if (found != entries_.end() && !key.empty()) {
        found->second += "; " + item;
    } else {
        entries_.emplace(name, item);
    }
    return true;
}

bool orvane_extension_helper::get(std::string& out, const std::string& name, std::string key) const
{
    auto found = entries_.find(name);
    if (found == entries_.end()) {
        return false;
    }
    const std::string& value = found->second;
    if (key.empty()) {
        out = value;
        return true;
    }
    size_t at = value.find(key + "=");
    if (at == std::string::npos) {
        return false;
    }
    size_t start = at + key.size() + 1;
    out = value.substr(start, value.find(';', start) - start);
    return true;
}

bool orvane_extension_helper::get(int& out, const std::string& name, std::string key) const
{
    std::string text;
    if (!get(text, name, std::move(key))) {
        return false;
    }
    std::istringstream in(text);
    int number = 0;
    if (in >> number) {
        out = number;
    }
    return true;
}

orvane_extension_helper& orvane_extension_helper::operator+=(const orvane_extension_helper& other)
{
    tag_orvane_extension_data_list list = other.getList();
    for (int32_t i = 0; i < list.count; ++i) {
        set(orvcl::pod::copy(list.items[i].value), orvcl::pod::copy(list.items[i].name), std::string());
    }
    return *this;
}

bool orvane_extension_helper::check_aplhanumeric(const std::string& text)
{
    for (char c : text) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-') {
            return false;
        }
    }
    return true;
}

bool orvane_extension_is_pstn(const orvane_extension_helper& helper)
{
    std::string value;
    if (helper.get(value, ORVEXT_PSTN_INFO, ORVEXT_PSTN_INFO_PSTN)
        || helper.get(value, ORVEXT_PSTN_INFO, ORVEXT_PSTN_INFO_PSTN_HANDLING_PARAM)) {
        return strcasecmp(value.c_str(), "yes") == 0;
    }
    return false;
}

void orvane_extension_get_conf_id(const orvane_extension_helper& helper, std::string& out)
{
    if (!helper.get(out, ORVEXT_CONF_INFO, ORVEXT_CONF_ID)) {
        out.clear();
    }
}
