#pragma once

#include "platform/resip/Contents.h"

#include <memory>
#include <string>
#include <vector>

namespace resip {

// A multipart/mixed body (RFC 2046): parts with their own Content-Type, each kept byte for byte.
class MultipartMixedContents : public Contents {
public:
    // A new body with a fresh random boundary.
    MultipartMixedContents();
    MultipartMixedContents(const MultipartMixedContents& other);
    MultipartMixedContents& operator=(const MultipartMixedContents& other);
    // Reads the parts between the boundaries of type's "boundary" parameter; throws
    // ParseException when it is missing or no delimiter is found.
    static std::unique_ptr<MultipartMixedContents> parse(const Mime& type, const std::string& bytes);

    const std::vector<std::unique_ptr<Contents>>& parts() const { return parts_; }
    void addPart(const Contents& part) { parts_.push_back(part.clone()); }
    const std::string& boundary() const { return boundary_; }

    Mime getType() const override;
    std::string encode() const override;
    std::unique_ptr<Contents> clone() const override { return std::make_unique<MultipartMixedContents>(*this); }

private:
    explicit MultipartMixedContents(std::string boundary) : boundary_(std::move(boundary)) {}
    std::string boundary_;
    std::vector<std::unique_ptr<Contents>> parts_;
};

} // namespace resip
