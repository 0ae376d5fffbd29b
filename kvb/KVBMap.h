#pragma once

#include "kvb/KVBItemArray.h"
#include "kvb/KVBObject.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A map from unique keys to values, kept in the foundation's string order (case-sensitive, by
// UTF-16 code units, the empty key first). A stored value is never null. The entries lie in one
// sorted array; their key texts lie apart from it, those a map is made with in one block and each
// added one in its own, so a key's text stays where it is while the entry stays in the map,
// whatever else is added or removed. A map that make() builds has entries and key texts in its
// own allocation.
class KVBMap : public KVBObject {
public:
    using Entry = std::pair<std::string, NyxSharedPtr<KVBObject>>;
    using Entries = std::vector<Entry>;
    // An entry whose key text the map copies.
    using EntryView = std::pair<std::string_view, NyxSharedPtr<KVBObject>>;
    using EntryViews = std::vector<EntryView>;
    // One entry as the map keeps it.
    struct Item {
        std::string_view key;  // NUL-terminated
        NyxSharedPtr<KVBObject> value;
        std::unique_ptr<char[]> ownKey;  // the key's text when it was added on its own
    };
    using Items = KVBItemArray<Item>;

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
    // The entries in any order, taken as add() would take them one by one: null values and
    // repeated keys after the first are dropped.
    explicit KVBMap(Entries entries);
    // A map made likewise of entries whose keys are well-formed UTF-8 already, with the key texts
    // in the same allocation; sorts `entries` in place.
    static NyxSharedPtr<KVBObject> make(std::span<EntryView> entries);
    // The same map made in storage of sizeFor(entries) bytes that KVBBlock handed out.
    static KVBMap* makeAt(void* memory, std::span<EntryView> entries);
    static std::size_t sizeFor(std::span<EntryView const> entries);
    // The same for `count` entries whose keys take `keyBytes` bytes, their terminators included.
    static constexpr std::size_t sizeFor(std::size_t count, std::size_t keyBytes);
    // Copies every key and clones every value.
    KVBMap(KVBMap const& other);
    ~KVBMap() override;
    NyxSharedPtr<NyxObject> clone() const override;

    unsigned size() const { return static_cast<unsigned>(m_items.size()); }
    // The value under `name`, or null.
    NyxSharedPtr<KVBObject> value(char const* name) const;
    // 1 when stored; 0 for a null name, a null child or a name already in use (never replaces).
    int add(char const* name, NyxSharedPtr<KVBObject> child);
    // 1 when an entry was removed, 0 when there was none.
    int kill(char const* name);

    KVBObject* find(std::string_view name) const;
    // The entries in key order.
    Items const& entries() const { return m_items; }

private:
    KVBMap(Item* storage, std::size_t capacity) : KVBObject(Map), m_items(storage, capacity) {}
    // Takes entries with well-formed keys as the constructors do: sorted, repeats dropped. The
    // keys are copied to `keys` when given, which has room for all of them.
    void build(std::span<EntryView> entries, char* keys = nullptr);
    // Stable, by the foundation's string order of the keys.
    static void sortByKey(std::span<EntryView> entries);
    // Takes sorted entries with unique keys and non-null values, their keys copied into one block:
    // `keys`, or one of the map's own.
    void adopt(std::span<EntryView> sorted, char* keys = nullptr);
    // The first entry whose key is not below `name`.
    Item const* lowerBound(std::string_view name) const;
    // The entry under `name` (made well-formed first), or the end.
    Item const* position(std::string_view name) const;

    Items m_items;
    std::unique_ptr<char[]> m_keys;  // the texts of the keys the map was made with, unless after it
};

constexpr std::size_t KVBMap::sizeFor(std::size_t count, std::size_t keyBytes)
{
    // The map, then its entries, then their key texts.
    return sizeof(KVBMap) + count * sizeof(Item) + keyBytes;
}
