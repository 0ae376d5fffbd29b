#pragma once

#include "kvb/KVBObject.h"
#include "kvb/KVBUTF8.h"

#include <map>
#include <string>

// A map from unique keys to values, kept in the foundation's string order (case-sensitive, by
// UTF-16 code units, the empty key first). A stored value is never null.
class KVBMap : public KVBObject {
public:
    using Entries = std::map<std::string, NyxSharedPtr<KVBObject>, KVBKeyOrder>;

    // Walks a map's keys in order. It holds the map, and it carries on correctly after entries
    // are added or removed while it walks.
    class Iterator {
    public:
        explicit Iterator(NyxSharedPtr<KVBMap> map);
        // The current key's text, then moves on; null at the end. The text lives as long as its
        // entry stays in the map.
        char const* next();

    private:
        NyxSharedPtr<KVBMap> m_map;
        std::string m_last;
        bool m_started = false;
    };

    KVBMap() : KVBObject(Map) {}
    // Copies every key and clones every value.
    KVBMap(KVBMap const& other);
    ~KVBMap() override = default;
    NyxSharedPtr<NyxObject> clone() const override;

    unsigned size() const { return static_cast<unsigned>(m_entries.size()); }
    // The value under `name`, or null.
    NyxSharedPtr<KVBObject> value(char const* name) const;
    // 1 when stored; 0 for a null name, a null child or a name already in use (never replaces).
    int add(char const* name, NyxSharedPtr<KVBObject> child);
    // 1 when an entry was removed, 0 when there was none.
    int kill(char const* name);

    KVBObject* find(std::string_view name) const;
    Entries const& entries() const { return m_entries; }

private:
    Entries m_entries;
};
