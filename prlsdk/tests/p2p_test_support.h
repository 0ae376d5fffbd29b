#pragma once
// Small helpers shared by the peer-connection tests.

#include <cctype>
#include <initializer_list>
#include <string>

namespace p2p_test {

// The bytes of the values, one byte each.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

// A test name from a case's description: every character that is not a letter or digit becomes "_".
template <class Info>
std::string caseName(const Info& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace p2p_test
