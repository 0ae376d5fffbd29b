#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxString.h"

class NyxLogEvent;

// Turns one event into the bytes of one log line. Layouts hold no state, so one layout may
// format for several appenders at once.
class NyxLogLayout : public virtual NyxObject {
public:
    ~NyxLogLayout() override;

    // Appends the event's text to the buffer; an empty buffer reference does nothing.
    virtual void format(NyxSharedPtr<NyxBuffer<char>> buffer,
                        NyxSharedPtr<NyxLogEvent const> event) = 0;
    // The event's local time as "YYYY/MM/DD hh:mm:ss.mmm".
    NyxSharedPtr<NyxString> formatDateTime(NyxSharedPtr<NyxLogEvent const> event) const;
    // The same for a time in microseconds since 1970-01-01 00:00 UTC.
    static NyxSharedPtr<NyxString> formatDateTime(long long time);

protected:
    static void appendText(NyxBuffer<char>& buffer, NyxSharedPtr<NyxString> const& text);
    static void appendText(NyxBuffer<char>& buffer, char const* text);
    // "Blob Data: ", the blob's bytes unchanged and "\n", when the event carries a blob.
    static void appendBlob(NyxBuffer<char>& buffer, NyxLogEvent const& event);
};
