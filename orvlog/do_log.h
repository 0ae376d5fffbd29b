#pragma once
// A log object bound to one level function, a module and a context, for code that hands logging
// to helpers: called with a text it writes that text, with a format and values it formats them.

#include <cstdint>

#include "orvlog/orvlog.h"

namespace orvlog_impl {

class do_log {
public:
    using level_function = void (*)(const char* module, const char* submodule, const char* format, ...);

    do_log(level_function level, const char* module, const char* context)
        : level_(level), module_(module), context_(context)
    {
    }

    void operator()(const char* text) const { level_(module_, context_, "%s", text ? text : ""); }
    template <class... Values>
    void operator()(const char* format, Values... values) const
    {
        level_(module_, context_, format, values...);
    }
    // The value a pointer is printed as ("%x" lines carry addresses as numbers).
    static unsigned long get(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pointer)); }

private:
    level_function level_;
    const char* module_;
    const char* context_;
};

} // namespace orvlog_impl
