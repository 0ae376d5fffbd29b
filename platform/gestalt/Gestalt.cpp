/*
 * Reports the processor's clock and the major and minor numbers of the kernel release. Each comes
 * as a pair of overloads: the one without arguments gets the text from the system, and the other
 * parses whatever text it is given, which lets parsing run on any sample.
 */
#include "platform/gestalt/Gestalt.h"

#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace platform::gestalt {
namespace {

// Parses the leading decimal number of text and moves text past it; 0 when there is none.
int leadingNumber(std::string_view& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int ends here as well, with text left unmoved.
    if (error != std::errc())
        return 0;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

} // namespace

int processorClockMHz(std::string_view cpuinfo)
{
    constexpr std::string_view label = "cpu MHz";
    for (auto pos = cpuinfo.find(label); pos != std::string_view::npos; pos = cpuinfo.find(label, pos + 1)) {
        // The label counts only at the start of a line; elsewhere the search resumes one character
        // on.
        if (pos != 0 && cpuinfo[pos - 1] != '\n')
            continue;
        std::string_view rest = cpuinfo.substr(pos + label.size());
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos || rest.substr(0, colon).find('\n') != std::string_view::npos)
            continue;
        rest.remove_prefix(colon + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        // The first well-formed line decides, and the fraction is dropped: "2400.123" gives 2400.
        return leadingNumber(rest);
    }
    return 0;
}

int processorClockMHz()
{
    std::ifstream file("/proc/cpuinfo");
    std::ostringstream text;
    text << file.rdbuf();
    return processorClockMHz(text.str());
}

SystemVersion systemVersion(std::string_view release)
{
    SystemVersion version;
    // For "5.15.0-91" this takes 5 and leaves ".15.0-91", from which minor becomes 15; the rest is
    // ignored.
    version.major = leadingNumber(release);
    if (!release.empty() && release.front() == '.') {
        release.remove_prefix(1);
        version.minor = leadingNumber(release);
    }
    return version;
}

SystemVersion systemVersion()
{
    utsname name{};
    if (uname(&name) != 0)
        return {};
    return systemVersion(name.release);
}

} // namespace platform::gestalt
