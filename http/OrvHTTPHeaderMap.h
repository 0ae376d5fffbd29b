#pragma once

#include "nyx/Common/NyxString.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The header fields of one message. Names are identified without regard to (ASCII) letter case,
// as HTTP requires of its tokens: there is at most one entry per name, and it keeps the spelling
// it was first stored with, which is the one written on the wire. Look-ups fold the name's UTF-8
// bytes and build no string.
class OrvHTTPHeaderMap {
public:
    using Name = NyxSharedPtr<NyxString const>;
    using Value = NyxSharedPtr<NyxString>;
    using Keys = std::set<Name, NyxString::less>;
    using Entries = std::vector<std::pair<Name, Value>>;

    // The stored value object itself, or none.
    Value get(Name const& name) const;
    Value get(char const* name) const;
    // Replaces the value of an existing entry or adds one; true when the entry existed.
    bool set(Name const& name, Value const& value);
    // Joins a further value to an existing entry with ", ", or adds the entry.
    void add(Name const& name, Value const& value);
    void remove(Name const& name);
    void clear() { m_entries.clear(); }
    bool empty() const { return m_entries.empty(); }

    // The names in case-sensitive code-unit order (upper case before lower case).
    Keys keys() const;
    // The entries in the order of keys(): the order of the lines on the wire.
    Entries entries() const;

private:
    // The name's bytes in lower case: the key of its entry.
    static std::string folded(std::string_view name);
    static std::string folded(Name const& name);
    // The bytes of a name: its UTF-8 form, which lives as long as the string is unchanged.
    static std::string_view bytesOf(Name const& name);
    Value find(std::string_view name) const;

    std::map<std::string, std::pair<Name, Value>, std::less<>> m_entries;
};
