#include "nyx/Log/NyxLogDetailedLayout.h"

#include "nyx/Log/NyxLogEvent.h"
#include "nyx/Threads/NyxThread.h"

#include <cstdio>

namespace {

// The level names padded to 13 characters, for the levels 0-8.
constexpr char const* kLevelLabels[] = {
    "All          ", "DetailedDebug", "Debug        ", "Info         ", "Warn         ",
    "Error        ", "Fatal        ", "Off          ", "Inherit      ",
};
constexpr int kLevelLabelCount = sizeof(kLevelLabels) / sizeof(kLevelLabels[0]);

}  // namespace

NyxLogDetailedLayout::~NyxLogDetailedLayout() = default;

void NyxLogDetailedLayout::format(NyxSharedPtr<NyxBuffer<char>> buffer,
                                  NyxSharedPtr<NyxLogEvent const> event) {
    if (!buffer.get() || !event.get())
        return;
    char number[32];
    appendText(*buffer, formatDateTime(event));
    // Delivery is synchronous, so the formatting thread is the logging thread.
    std::snprintf(number, sizeof number, "%lld", NyxThread::getCurrentThreadId());
    appendText(*buffer, "[ThreadId:");
    appendText(*buffer, number);
    appendText(*buffer, "] [");
    appendText(*buffer, event->name());
    appendText(*buffer, "] ");
    int const level = static_cast<int>(event->level());
    if (level >= 0 && level < kLevelLabelCount) {
        appendText(*buffer, kLevelLabels[level]);
    } else {  // a value outside the scale: its number, padded like the names
        std::snprintf(number, sizeof number, "%-13d", level);
        appendText(*buffer, number);
    }
    appendText(*buffer, " - ");
    appendText(*buffer, event->message());
    if (!event->file()->isEmpty()) {
        appendText(*buffer, " : ");
        appendText(*buffer, event->file());
    }
    if (event->line() != 0) {
        std::snprintf(number, sizeof number, " : %d", event->line());
        appendText(*buffer, number);
    }
    appendText(*buffer, "\n");
    appendBlob(*buffer, *event);
}
