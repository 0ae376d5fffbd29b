#pragma once

#include "platform/resip/Mime.h"

#include <memory>
#include <string>

namespace resip {

// A message body of some media type.
class Contents {
public:
    virtual ~Contents() = default;
    virtual Mime getType() const = 0;
    // The body bytes as sent.
    virtual std::string encode() const = 0;
    virtual std::unique_ptr<Contents> clone() const = 0;

    // The body of that type read from bytes: SDP, multipart/mixed, or the bytes as they are.
    // Nothing when the bytes do not parse as their type says.
    static std::unique_ptr<Contents> parse(const Mime& type, std::string bytes);
};

// A body kept as its bytes.
class PlainContents : public Contents {
public:
    PlainContents(std::string bytes, Mime type) : bytes_(std::move(bytes)), type_(std::move(type)) {}
    Mime getType() const override { return type_; }
    std::string encode() const override { return bytes_; }
    std::unique_ptr<Contents> clone() const override { return std::make_unique<PlainContents>(*this); }
    const std::string& text() const { return bytes_; }

private:
    std::string bytes_;
    Mime type_;
};

} // namespace resip
