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
// it was first stored with, which is the one written on the wire. Fields are kept in a tree keyed
// by the name's folded case, so that a look-up or a new field costs the logarithm of the count
// and a head of many fields is read in time linear in its size. Look-ups compare the name's UTF-8
// bytes and build no string. Fields that arrive as bytes stay bytes until someone asks for them
// as strings, so a parsed head costs no string per field that nobody reads.
class OrvHTTPHeaderMap {
public:
    using Name = NyxSharedPtr<NyxString const>;
    using Value = NyxSharedPtr<NyxString>;
    using Keys = std::set<Name, NyxString::less>;
    using Entries = std::vector<std::pair<Name, Value>>;

    // The stored value object itself (made from the field's bytes on first ask), or none.
    Value get(Name const& name) const;
    Value get(char const* name) const;
    // Whether get(name) gives a value, without making its string.
    bool has(char const* name) const;
    // The value's UTF-8 bytes, valid until the map changes; false without the field.
    bool bytes(char const* name, std::string_view& value) const;
    // Replaces the value of an existing entry or adds one; true when the entry existed.
    bool set(Name const& name, Value const& value);
    // Joins a further value to an existing entry with ", ", or adds the entry.
    void add(Name const& name, Value const& value);
    // The same for fields given as UTF-8 bytes.
    void setBytes(std::string_view name, std::string_view value);
    void addBytes(std::string_view name, std::string_view value);
    void remove(Name const& name);
    void clear() { m_fields.clear(); }
    bool empty() const { return m_fields.empty(); }

    // The names in case-sensitive code-unit order (upper case before lower case).
    Keys keys() const;
    // The entries in the order of keys(): the order of the lines on the wire.
    Entries entries() const;
    // Calls `line(name, value)` with the bytes of every field, in the order of entries().
    template <class Line>
    void forEachLine(Line line) const;

private:
    // A field: its strings, or its bytes until the strings are asked for (then the strings hold).
    // The name's bytes, as first stored, are its key in the tree.
    struct Field {
        mutable Name name;
        mutable Value value;
        std::string valueBytes;
        bool fromBytes = false;  // the value came as bytes and may not have its string yet
        Value const& valueString() const;
        std::string_view valueText() const;
    };
    // Orders names by their length, then by their bytes with ASCII letters in lower case: names
    // equal in this order are the same but for letter case. (Wire order is another.)
    struct FoldedLess {
        using is_transparent = void;
        bool operator()(std::string_view left, std::string_view right) const;
    };
    using Fields = std::map<std::string, Field, FoldedLess>;

    // The bytes of a name: its UTF-8 form, which lives as long as the string is unchanged.
    static std::string_view bytesOf(NyxString const& name);
    static Name const& nameString(Fields::value_type const& field);
    Field const* find(std::string_view name) const;
    // The field of the name; one that is not there yet is added, spelt as given, with `fresh` as its field.
    Field& fieldFor(std::string_view name, Field&& fresh, bool& added);
    // The fields in wire order: by the bytes of their names, upper case before lower case.
    std::vector<Fields::value_type const*> wireOrder() const;

    Fields m_fields;
};

template <class Line>
void OrvHTTPHeaderMap::forEachLine(Line line) const {
    for (Fields::value_type const* field : wireOrder())
        line(std::string_view(field->first), field->second.valueText());
}
