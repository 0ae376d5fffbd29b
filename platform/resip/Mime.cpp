/*
 * Reads a media type into type, subtype and a list of parameters, and writes it back as text.
 * Values are held without quotes and str quotes those that are not tokens, so the text may change
 * its form on the way through.
 */
#include "platform/resip/Mime.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/ParseUtil.h"


namespace resip {

Mime Mime::parse(std::string_view text)
{
    std::vector<std::string_view> parts = split(text, ';');
    std::string_view kind = trim(parts[0]);
    size_t slash = kind.find('/');
    Mime mime;
    if (slash == std::string_view::npos) {
        throw ParseException("bad media type");
    }
    mime.type_ = std::string(trim(kind.substr(0, slash)));
    mime.subType_ = std::string(trim(kind.substr(slash + 1)));
    if (!isToken(mime.type_) || !isToken(mime.subType_)) {
        throw ParseException("bad media type");
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view param = trim(parts[i]);
        size_t equals = param.find('=');
        // Without "=" the position is npos, so the whole parameter is the name and the value is
        // empty.
        std::string name(trim(param.substr(0, equals)));
        std::string value(equals == std::string_view::npos ? std::string_view() : trim(param.substr(equals + 1)));
        if (!isToken(name)) {
            throw ParseException("bad media type parameter");
        }
        mime.params_.emplace_back(std::move(name), unquote(value));
    }
    return mime;
}

std::optional<std::string> Mime::param(std::string_view name) const
{
    // parse keeps repeated parameters and the first one wins here: "a=1;a=2" gives "1".
    for (const auto& [key, value] : params_) {
        if (equalNoCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void Mime::setParam(const std::string& name, const std::string& value)
{
    for (auto& [key, old] : params_) {
        if (equalNoCase(key, name)) {
            // The value is replaced in place; the parameter keeps its position and the spelling of
            // its name.
            old = value;
            return;
        }
    }
    params_.emplace_back(name, value);
}

bool Mime::operator==(const Mime& other) const
{
    // Parameters do not count: text/plain with a charset equals text/plain without one.
    return equalNoCase(type_, other.type_) && equalNoCase(subType_, other.subType_);
}

std::string Mime::str() const
{
    std::string text = type_ + '/' + subType_;
    for (const auto& [key, value] : params_) {
        text += ';' + key + '=' + (isToken(value) ? value : quote(value));
    }
    return text;
}

} // namespace resip
