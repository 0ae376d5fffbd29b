// The codec's message handler: message texts go to the application's log at warning level; the
// end of an error message ends the codec operation under way with a `kdu_exception`, which the
// coder operations catch.
#pragma once

#include <mutex>
#include <string>

#include "platform/j2k/J2KKit.h"

class COrvKduError : public kdu_message {
public:
    explicit COrvKduError(bool raisesErrors) : m_raisesErrors(raisesErrors) {}
    void put_text(char const* text) override;
    void flush(bool end_of_message = false) override;

    // Makes the two shared handlers (warnings, errors) the codec's.
    static void Install();

private:
    bool m_raisesErrors;
    std::mutex m_mutex;
    std::string m_text;
};
