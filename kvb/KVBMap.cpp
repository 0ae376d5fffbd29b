#include "kvb/KVBMap.h"

#include "kvb/KVBUTF8.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::unique_ptr<char[]> copyOf(std::string_view text)
{
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace

KVBMap::Iterator::Iterator(NyxSharedPtr<KVBMap> map) : m_map(std::move(map))
{
}

char const* KVBMap::Iterator::next()
{
    if (!m_map.get())
        return nullptr;
    Items const& items = m_map->entries();
    // The position is the last key handed out, so removing that entry cannot strand the walk.
    auto at = m_started ? m_map->lowerBound(m_last) : items.begin();
    if (m_started && at != items.end() && at->key == m_last)
        ++at;
    m_started = true;
    if (at == items.end())
        return nullptr;
    m_last = at->key;
    return at->key.data();
}

KVBMap::KVBMap(Entries entries) : KVBObject(Map)
{
    EntryViews views;
    views.reserve(entries.size());
    for (Entry& entry : entries) {
        std::string repaired;
        if (wellFormedUTF8(entry.first, repaired).data() != entry.first.data())
            entry.first = std::move(repaired);
        views.emplace_back(entry.first, std::move(entry.second));
    }
    build(views);
}

NyxSharedPtr<KVBObject> KVBMap::make(std::span<EntryView> entries)
{
    return NyxSharedPtr<KVBObject>(makeAt(KVBBlock::allocate(sizeFor(entries)), entries));
}

std::size_t KVBMap::sizeFor(std::span<EntryView const> entries)
{
    std::size_t keyBytes = 0;
    for (EntryView const& entry : entries)
        keyBytes += entry.first.size() + 1;
    return sizeFor(entries.size(), keyBytes);
}

KVBMap* KVBMap::makeAt(void* memory, std::span<EntryView> entries)
{
    auto* const storage = reinterpret_cast<Item*>(static_cast<KVBMap*>(memory) + 1);
    auto* const map = ::new (memory) KVBMap(storage, entries.size());
    map->build(entries, reinterpret_cast<char*>(storage + entries.size()));
    return map;
}

KVBMap::KVBMap(KVBMap const& other) : NyxObject(other), KVBObject(other)
{
    EntryViews copies;
    copies.reserve(other.m_items.size());
    for (Item const& item : other.m_items)
        copies.emplace_back(item.key, item.value.clone());
    adopt(copies);
}

void KVBMap::build(std::span<EntryView> entries, char* keys)
{
    sortByKey(entries);
    // Null values and repeated keys go; the first of a repeated key stays, as the sort is stable.
    auto kept = entries.begin();
    for (EntryView& entry : entries) {
        bool const repeat = kept != entries.begin() && (kept - 1)->first == entry.first;
        if (entry.second.get() && !repeat)
            *kept++ = std::move(entry);
    }
    adopt(entries.first(static_cast<std::size_t>(kept - entries.begin())), keys);
}

void KVBMap::sortByKey(std::span<EntryView> entries)
{
    auto const less = [](EntryView const& left, EntryView const& right) { return utf16Less(left.first, right.first); };
    // Maps are mostly small: sorting them by insertion takes no temporary storage.
    if (entries.size() > 32) {
        std::stable_sort(entries.begin(), entries.end(), less);
        return;
    }
    for (auto at = entries.begin(); at != entries.end(); ++at) {
        auto const place = std::upper_bound(entries.begin(), at, *at, less);
        std::rotate(place, at, at + 1);
    }
}

void KVBMap::adopt(std::span<EntryView> sorted, char* keys)
{
    if (!keys) {
        std::size_t bytes = 0;
        for (auto const& [key, value] : sorted)
            bytes += key.size() + 1;
        m_keys.reset(new char[bytes]);
        keys = m_keys.get();
    }
    m_items.reserve(sorted.size());
    char* at = keys;
    for (auto& [key, value] : sorted) {
        std::memcpy(at, key.data(), key.size());
        at[key.size()] = '\0';
        m_items.emplace_back(Item{std::string_view(at, key.size()), std::move(value), nullptr});
        at += key.size() + 1;
    }
}

KVBMap::~KVBMap()
{
    releaseInOrder(m_items, [](Item& item) -> NyxSharedPtr<KVBObject>& { return item.value; });
}

NyxSharedPtr<NyxObject> KVBMap::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBMap(*this));
}

KVBMap::Item const* KVBMap::lowerBound(std::string_view name) const
{
    return std::lower_bound(m_items.begin(), m_items.end(), name,
                            [](Item const& item, std::string_view key) { return utf16Less(item.key, key); });
}

KVBMap::Item const* KVBMap::position(std::string_view name) const
{
    std::string repaired;
    std::string_view const key = wellFormedUTF8(name, repaired);
    auto const at = lowerBound(key);
    return at != m_items.end() && at->key == key ? at : m_items.end();
}

KVBObject* KVBMap::find(std::string_view name) const
{
    auto const at = position(name);
    return at == m_items.end() ? nullptr : at->value.get();
}

NyxSharedPtr<KVBObject> KVBMap::value(char const* name) const
{
    return NyxSharedPtr<KVBObject>(name ? find(name) : nullptr);
}

int KVBMap::add(char const* name, NyxSharedPtr<KVBObject> child)
{
    if (!name || !child.get())
        return 0;
    std::string repaired;
    std::string_view const key = wellFormedUTF8(name, repaired);
    auto const at = lowerBound(key);
    if (at != m_items.end() && at->key == key)
        return 0;
    std::unique_ptr<char[]> text = copyOf(key);
    std::string_view const stored(text.get(), key.size());
    m_items.insert(at, Item{stored, std::move(child), std::move(text)});
    return 1;
}

int KVBMap::kill(char const* name)
{
    if (!name)
        return 0;
    auto const at = position(name);
    if (at == m_items.end())
        return 0;
    m_items.erase(at);
    return 1;
}
