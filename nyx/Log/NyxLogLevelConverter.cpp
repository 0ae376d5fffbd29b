/*
 * Converts levels to names and back through one table, in which a name's position is the number of
 * its level.
 */
#include "nyx/Log/NyxLogLevelConverter.h"

#include "nyx/Errors/NyxException.h"

namespace {

// The order must follow the values of NyxLogLevel: Warn is 4, so "warn" stands at index 4. A new
// level needs its name at the matching position.
constexpr char const* kNames[] = {
    "all", "detaileddebug", "debug", "info", "warn", "error", "fatal", "off", "inherit",
};
constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);

}  // namespace

NyxSharedPtr<NyxString> NyxLogLevelConverter::toString(NyxLogLevel level) {
    int const value = static_cast<int>(level);
    if (value < 0 || value >= kNameCount)
        throw NyxFatalException(NyxString::make("Unable to create LogLevel"));
    return NyxString::make(kNames[value]);
}

NyxLogLevel NyxLogLevelConverter::fromString(NyxSharedPtr<NyxString> text) {
    if (text.get()) {
        for (int value = 0; value < kNameCount; ++value)
            if (text->compareNoCase(NyxString::make(kNames[value])) == 0)
                return static_cast<NyxLogLevel>(value);
        // Kept out of the table, so Inherit still converts back to "inherit".
        if (text->compareNoCase(NyxString::make("null")) == 0)
            return NyxLogLevel::Inherit;
    }
    NyxSharedPtr<NyxString> message = NyxString::make("Unable to create LogLevel from ");
    message->append(text);
    throw NyxFatalException(message);
}
