#pragma once
// Walks of libplist's trees, through its iterators and without recursion. libplist finds an array's
// item by its index with a walk from the first item (in every array it reads from a binary list),
// so that a loop over the indexes of a long array takes time that grows with the square of its
// length; its iterators take the next item at once.

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::preferences {

// The items of an array, one after another.
class PlistArrayItems {
public:
    explicit PlistArrayItems(plist_t array) : m_array(array) { plist_array_new_iter(array, &m_iter); }
    ~PlistArrayItems() { std::free(m_iter); }
    PlistArrayItems(PlistArrayItems const&) = delete;
    PlistArrayItems& operator=(PlistArrayItems const&) = delete;

    // The next item, or null past the last.
    plist_t next()
    {
        plist_t item = nullptr;
        plist_array_next_item(m_array, m_iter, &item);
        return item;
    }

private:
    plist_t m_array;
    plist_array_iter m_iter = nullptr;
};

// The entries of a dictionary, one after another, in their order.
class PlistDictEntries {
public:
    struct Entry {
        std::unique_ptr<char, decltype(&std::free)> key{nullptr, &std::free};
        plist_t value = nullptr;  // null past the last entry
    };

    explicit PlistDictEntries(plist_t dict) : m_dict(dict) { plist_dict_new_iter(dict, &m_iter); }
    ~PlistDictEntries() { std::free(m_iter); }
    PlistDictEntries(PlistDictEntries const&) = delete;
    PlistDictEntries& operator=(PlistDictEntries const&) = delete;

    Entry next()
    {
        char* key = nullptr;
        Entry entry;
        plist_dict_next_item(m_dict, m_iter, &key, &entry.value);
        entry.key.reset(key);
        return entry;
    }

private:
    plist_t m_dict;
    plist_dict_iter m_iter = nullptr;
};

// Calls visit(item) for each item of the array, in order.
template <typename Visit>
void forEachPlistItem(plist_t array, Visit&& visit)
{
    PlistArrayItems items(array);
    for (plist_t item; (item = items.next()) != nullptr;)
        visit(item);
}

// Calls visit(key, value) for each entry of the dictionary, in order.
template <typename Visit>
void forEachPlistEntry(plist_t dict, Visit&& visit)
{
    PlistDictEntries entries(dict);
    for (PlistDictEntries::Entry entry; (entry = entries.next()).value != nullptr;)
        visit(static_cast<char const*>(entry.key.get()), entry.value);
}

// Whether the trees have one shape (the same kinds of node, arrays of the same lengths, dictionaries
// with the same keys in the same order) and every two leaves in the same place, of one kind,
// pass sameLeaf(left, right).
template <typename SameLeaf>
bool samePlistTrees(plist_t left, plist_t right, SameLeaf&& sameLeaf)
{
    std::vector<std::pair<plist_t, plist_t>> pending{{left, right}};
    while (!pending.empty()) {
        auto const [a, b] = pending.back();
        pending.pop_back();
        plist_type const type = plist_get_node_type(a);
        if (type != plist_get_node_type(b))
            return false;
        if (type == PLIST_ARRAY) {
            if (plist_array_get_size(a) != plist_array_get_size(b))
                return false;
            PlistArrayItems itemsA(a), itemsB(b);
            for (plist_t itemA; (itemA = itemsA.next()) != nullptr;)
                pending.emplace_back(itemA, itemsB.next());
        } else if (type == PLIST_DICT) {
            if (plist_dict_get_size(a) != plist_dict_get_size(b))
                return false;
            PlistDictEntries entriesA(a), entriesB(b);
            for (;;) {
                PlistDictEntries::Entry const entryA = entriesA.next(), entryB = entriesB.next();
                if (!entryA.value || !entryB.value) {
                    if (entryA.value != entryB.value)
                        return false;
                    break;
                }
                if (std::string_view(entryA.key.get()) != std::string_view(entryB.key.get()))
                    return false;
                pending.emplace_back(entryA.value, entryB.value);
            }
        } else if (!sameLeaf(a, b)) {
            return false;
        }
    }
    return true;
}

} // namespace platform::preferences
