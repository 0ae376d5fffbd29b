#pragma once

#include <stdexcept>
#include <string>

namespace resip {

// Every failure of the SIP layer: a name saying which kind, and a message saying what.
class BaseException : public std::runtime_error {
public:
    BaseException(std::string message, std::string name)
        : std::runtime_error(message), name_(std::move(name)), message_(std::move(message))
    {
    }
    const std::string& name() const { return name_; }
    const std::string& getMessage() const { return message_; }

private:
    std::string name_;
    std::string message_;
};

// Outside input that is not a well-formed SIP message, header value or body.
class ParseException : public BaseException {
public:
    explicit ParseException(std::string message) : BaseException(std::move(message), "ParseException") {}
};

} // namespace resip
