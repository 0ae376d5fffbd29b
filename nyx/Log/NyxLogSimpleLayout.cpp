#include "nyx/Log/NyxLogSimpleLayout.h"

#include "nyx/Log/NyxLogEvent.h"

NyxLogSimpleLayout::~NyxLogSimpleLayout() = default;

void NyxLogSimpleLayout::format(NyxSharedPtr<NyxBuffer<char>> buffer,
                                NyxSharedPtr<NyxLogEvent const> event) {
    if (!buffer.get() || !event.get())
        return;
    appendText(*buffer, event->message());
    appendText(*buffer, "\n");
    appendBlob(*buffer, *event);
}
