#pragma once

#include <stdexcept>
#include <string>

namespace orvcl {

// The module name under which the common library writes its own log lines.
const char* get_service_name();

// The library's exception: a message text only; where it was thrown goes to the log.
class exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error line that a logged throw writes.
void log_throw(const char* file, int line, const char* module, const char* submodule,
               const std::string& message);

// Throws E with a message; with logging on it first writes an error line that names the source
// location, under the given log module and submodule.
template <class E>
class do_throw {
public:
    do_throw(const char* file, int line, const char* module = nullptr, const char* submodule = nullptr,
             bool log = false)
        : file_(file), line_(line), module_(module), submodule_(submodule), log_(log) {}

    [[noreturn]] void operator()(const std::string& message) const
    {
        if (log_)
            log_throw(file_, line_, module_, submodule_, message);
        throw E(message);
    }

private:
    const char* file_;
    int line_;
    const char* module_;
    const char* submodule_;
    bool log_;
};

} // namespace orvcl

// Throws orvcl::exception without a log line.
#define ORVCL_THROW(message) ::orvcl::do_throw<::orvcl::exception>(__FILE__, __LINE__)(message)
// Throws orvcl::exception after logging it under the module, with the calling function as submodule.
#define ORVCL_THROW_LOGGED(module, message) \
    ::orvcl::do_throw<::orvcl::exception>(__FILE__, __LINE__, module, __PRETTY_FUNCTION__, true)(message)
