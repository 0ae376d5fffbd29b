#include "orvcl/strings.h"

#include <algorithm>
#include <locale>

namespace orvcl {

char func_up(char c)
{
    return std::toupper(c, std::locale());
}

char func_lower(char c)
{
    return std::tolower(c, std::locale());
}

std::string to_upper(const std::string& text)
{
    std::string copy = text;
    std::transform(copy.begin(), copy.end(), copy.begin(), func_up);
    return copy;
}

std::string to_lower(const std::string& text)
{
    std::string copy = text;
    std::transform(copy.begin(), copy.end(), copy.begin(), func_lower);
    return copy;
}

int get_token(std::string& token, const std::string& text, int position, const char* delimiters)
{
    token.clear();
    const std::string separators = delimiters ? delimiters : "";
    if (position < 0 || static_cast<std::size_t>(position) >= text.size())
        return -1;
    const std::size_t start = text.find_first_not_of(separators, static_cast<std::size_t>(position));
    if (start == std::string::npos)
        return -1;
    const std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) {
        token = text.substr(start);
        return static_cast<int>(text.size());
    }
    token = text.substr(start, end - start);
    return static_cast<int>(end + 1);
}

} // namespace orvcl
