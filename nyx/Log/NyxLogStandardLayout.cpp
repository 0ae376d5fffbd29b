#include "nyx/Log/NyxLogStandardLayout.h"

#include "nyx/Log/NyxLogEvent.h"

NyxLogStandardLayout::~NyxLogStandardLayout() = default;

void NyxLogStandardLayout::format(NyxSharedPtr<NyxBuffer<char>> buffer,
                                  NyxSharedPtr<NyxLogEvent const> event) {
    if (!buffer.get() || !event.get())
        return;
    appendText(*buffer, formatDateTime(event));
    appendText(*buffer, " - ");
    appendText(*buffer, event->message());
    appendText(*buffer, "\n");
    appendBlob(*buffer, *event);
}
