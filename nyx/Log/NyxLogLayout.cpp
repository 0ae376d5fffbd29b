/*
 * Shared helpers from which layouts build the text of an event: they turn its time into
 * fixed-width date text and append strings and blob bytes to the caller's buffer in call order.
 */
#include "nyx/Log/NyxLogLayout.h"

#include "nyx/Common/NyxTime.h"
#include "nyx/Log/NyxLogEvent.h"

#include <cstdio>
#include <cstring>

NyxLogLayout::~NyxLogLayout() = default;

NyxSharedPtr<NyxString> NyxLogLayout::formatDateTime(NyxSharedPtr<NyxLogEvent const> event) const {
    return formatDateTime(event->timeStamp());
}

NyxSharedPtr<NyxString> NyxLogLayout::formatDateTime(long long time) {
    PRExplodedTime const fields = NyxTime::expandTime(time);
    char text[96];  // room for any field values; four-digit years give 23 characters
    // The exploded time counts months from 0 and holds the fraction in microseconds: tm_month 0
    // prints as 01, and tm_usec 45678 as 045, cut rather than rounded.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", fields.tm_year,
                  fields.tm_month + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  fields.tm_usec / 1000);
    return NyxString::make(text);
}

void NyxLogLayout::appendText(NyxBuffer<char>& buffer, NyxSharedPtr<NyxString> const& text) {
    if (text.get())
        buffer.append(text->toUTF8());
}

void NyxLogLayout::appendText(NyxBuffer<char>& buffer, char const* text) {
    buffer.append(text, static_cast<unsigned int>(std::strlen(text)));
}

void NyxLogLayout::appendBlob(NyxBuffer<char>& buffer, NyxLogEvent const& event) {
    // A negative length counts as no blob, which also keeps the cast below from turning it into a
    // huge size.
    if (event.blobLength() <= 0)
        return;
    appendText(buffer, "Blob Data: ");
    buffer.append(event.blobData(), static_cast<unsigned int>(event.blobLength()));
    appendText(buffer, "\n");
}
