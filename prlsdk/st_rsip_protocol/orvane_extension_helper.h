#pragma once

// One extension data list inside the SDK: an ordered multimap of names to values, with typed
// access to "key=value" items of a value ("pstn=yes; pstn-handling=yes").
#include "prlsdk/st_rsip_protocol/orvane_extension.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>

inline constexpr const char* ORVEXT_PSTN_INFO = "Orv-PSTN-Info";
inline constexpr const char* ORVEXT_PSTN_INFO_PSTN = "pstn";
inline constexpr const char* ORVEXT_PSTN_INFO_PSTN_HANDLING_PARAM = "pstn-handling";
inline constexpr const char* ORVEXT_CONF_INFO = "Orv-Conf-Info";
inline constexpr const char* ORVEXT_CONF_ID = "conf-id";

class orvane_extension_helper {
public:
    orvane_extension_helper() = default;
    // Copies every entry of the list, duplicates and empty names included.
    explicit orvane_extension_helper(const tag_orvane_extension_data_list& list);
    // Copies the entries; the flat list is not copied and is rebuilt by the next getList.
    orvane_extension_helper(const orvane_extension_helper& other) : entries_(other.entries_) {}
    orvane_extension_helper& operator=(const orvane_extension_helper& other);
    virtual ~orvane_extension_helper() = default;

    // The entries as a C list pointing into this object, valid until the next getList, a change
    // of the entries or the object's end. An empty object gives 0 and null.
    tag_orvane_extension_data_list getList() const;

    // Adds value (as text) under name: as "key=value" appended with "; " to the first entry of
    // that name when key is given, else as a further entry. False for an empty name.
    template <class T>
    bool set(const T& value, const std::string& name, std::string key)
    {
        std::ostringstream text;
        text << value;
        return set_text(text.str(), name, std::move(key));
    }
    // The first entry of that name, or the item key of it ("a" of "a=1; b=2" gives 1).
    bool get(std::string& out, const std::string& name, std::string key) const;
    bool get(int& out, const std::string& name, std::string key) const;

    orvane_extension_helper& operator+=(const orvane_extension_helper& other);

    static bool check_aplhanumeric(const std::string& text);

    size_t size() const { return entries_.size(); }

private:
    bool set_text(const std::string& text, const std::string& name, std::string key);

    std::multimap<std::string, std::string> entries_;
    mutable std::unique_ptr<tag_orvane_extension_data[]> flat_list_;
};

// Whether a call goes to or comes from the telephone network ("Orv-PSTN-Info").
bool orvane_extension_is_pstn(const orvane_extension_helper& helper);
// The conference id of "Orv-Conf-Info", or the empty text.
void orvane_extension_get_conf_id(const orvane_extension_helper& helper, std::string& out);

namespace rmp {

// A record viewing the text with its true length (a value may hold zero bytes); length 0 and a
// null pointer for the empty text.
inline tag_pod_string pod_view(const std::string& text)
{
    return text.empty() ? tag_pod_string{0, nullptr} : tag_pod_string{static_cast<uint32_t>(text.size()), text.data()};
}

// Custom body parts and extension headers of one message.
struct custom_params {
    custom_params() = default;
    explicit custom_params(const tag_orvane_custom_data& data) : content(data.content), headers(data.headers) {}

    // Points the record into the two members.
    void get(tag_orvane_custom_data& out) const
    {
        out.content = content.getList();
        out.headers = headers.getList();
    }

    orvane_extension_helper content;
    orvane_extension_helper headers;
};

} // namespace rmp
