// Feeds arbitrary bytes, line by line, to the logging property parser. A line may be accepted or
// refused, and a level word may raise the level converter's error; but a refused line must
// report nothing, and an accepted one at most one property.
#include "nyx/Log/NyxLogPropertyParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "nyx/Errors/NyxException.h"

namespace {

class CountingActor : public NyxLogPropertyParseActor {
public:
    int reports = 0;

    void handleInternalDebug(int) override { ++reports; }
    void handleHierarchyThresh(NyxLogLevel) override { ++reports; }
    void handleRootLoggerConfig(NyxLogLevel, Names const&) override { ++reports; }
    void handleLoggerConfig(NyxSharedPtr<NyxString>, NyxLogLevel const*, Names const&) override {
        ++reports;
    }
    void handleLoggerAdditivity(NyxSharedPtr<NyxString>, int) override { ++reports; }
    void handleAppenderConfig(NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override {
        ++reports;
    }
    void handleAppenderOption(NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>,
                              NyxSharedPtr<NyxString>) override {
        ++reports;
    }
    void handleLayoutConfig(NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override {
        ++reports;
    }
    void handleLayoutOption(NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>,
                            NyxSharedPtr<NyxString>) override {
        ++reports;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    CountingActor actor;
    NyxLogPropertyParser parser(NyxString::make("nyxlog"), actor);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        actor.reports = 0;
        try {
            bool const accepted = parser.parseLine(text.substr(start, end - start));
            if (actor.reports > (accepted ? 1 : 0))
                std::abort();
        } catch (NyxException const&) {
        }
        start = end + 1;
    }
    return 0;
}
