#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace resip {

// A media type: type "/" subtype with parameters. Type and subtype compare without regard to
// case; parameters are kept as written.
class Mime {
public:
    Mime() = default;
    Mime(std::string type, std::string subType) : type_(std::move(type)), subType_(std::move(subType)) {}
    // Parses "type/subtype;name=value"; throws ParseException.
    static Mime parse(std::string_view text);

    const std::string& type() const { return type_; }
    const std::string& subType() const { return subType_; }
    std::optional<std::string> param(std::string_view name) const;
    void setParam(const std::string& name, const std::string& value);

    bool operator==(const Mime& other) const;
    bool operator!=(const Mime& other) const { return !(*this == other); }
    std::string str() const;

private:
    std::string type_;
    std::string subType_;
    std::vector<std::pair<std::string, std::string>> params_;
};

} // namespace resip
