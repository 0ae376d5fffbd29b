#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"

#include "orvlog/orvlog.h"
#include "platform/resip/BaseException.h"
#include "platform/resip/MultipartMixedContents.h"
#include "prlsdk/st_rsip_protocol/st_protocol_system.h"

#include <uuid/uuid.h>

namespace st_protocol {
namespace {

constexpr std::string_view application = "application/";

template <class Visit>
void for_each(const orvane_extension_helper& helper, Visit visit)
{
    const tag_orvane_extension_data_list list = helper.getList();
    for (int32_t i = 0; i < list.count; ++i)
        visit(orvcl::pod::copy(list.items[i].name), orvcl::pod::copy(list.items[i].value));
}

void take_part(const resip::Contents& part, rmp::custom_params& custom)
{
    const resip::Mime type = part.getType();
    if (type.type() == "application")
        custom.content.set(part.encode(), type.subType(), {});
}

} // namespace

void add_custom_params(resip::SipMessage& message, const rmp::custom_params& custom)
{
    for_each(custom.headers, [&](const std::string& name, const std::string& value) {
        if (!name.empty())
            message.add(name, value);
    });
    std::vector<resip::PlainContents> parts;
    for_each(custom.content, [&](const std::string& name, const std::string& value) {
        parts.emplace_back(value, resip::Mime("application", name));
    });
    if (parts.size() == 1) {
        message.setContents(parts.front());
    } else if (!parts.empty()) {
        resip::MultipartMixedContents body;
        for (const auto& part : parts)
            body.addPart(part);
        message.setContents(body);
    }
}

void extract_custom_params(const resip::SipMessage& message, rmp::custom_params& custom)
{
    for (const auto& header : message.extensionHeaders())
        custom.headers.set(header.value, header.name, {});
    if (message.body().empty())
        return;
    try {
        const auto contents = message.getContents();
        if (const auto* multipart = dynamic_cast<const resip::MultipartMixedContents*>(contents.get())) {
            for (const auto& part : multipart->parts())
                take_part(*part, custom);
        } else if (contents) {
            take_part(*contents, custom);
        }
    } catch (const resip::BaseException& error) {
        orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "unreadable body: %s", error.what());
    }
}

std::string generate_uuid()
{
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse(id, text);
    orvlog_status(get_service_name(), __PRETTY_FUNCTION__, "uuid=%s", text);
    return text;
}

} // namespace st_protocol
