#pragma once
// dynamic_cast between the bases of one object, remembered per class: every object of one most
// derived class has its bases at the same offsets, so the first cast of a class gives the offset
// for all of them. For the casts that the responder chain makes for every link before each menu
// opens. The classes are told apart by the address of their type information, which needs no
// hashing of the type's name; a class whose type information exists twice (once per shared
// object) merely gets two entries with the same offset. Main thread only.

#include <cstddef>
#include <optional>
#include <typeinfo>
#include <unordered_map>

namespace appframe {

template <class To, class From>
To* crossCast(From* from)
{
    if (!from)
        return nullptr;
    static std::unordered_map<std::type_info const*, std::optional<std::ptrdiff_t>> offsets;
    auto const [entry, made] = offsets.try_emplace(&typeid(*from));
    if (made) {
        To* const cast = dynamic_cast<To*>(from);
        if (cast)
            entry->second = reinterpret_cast<char const*>(cast) - reinterpret_cast<char const*>(from);
    }
    if (!entry->second)
        return nullptr;
    return reinterpret_cast<To*>(reinterpret_cast<char*>(from) + *entry->second);
}

} // namespace appframe
