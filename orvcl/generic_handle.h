#pragma once

namespace orvcl {

// The base of the library's handle objects (threads, timers): destroyed through it, never copied.
class generic_handle {
public:
    generic_handle() = default;
    virtual ~generic_handle() = default;
    generic_handle(const generic_handle&) = delete;
    generic_handle& operator=(const generic_handle&) = delete;
};

} // namespace orvcl
