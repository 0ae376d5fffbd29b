#pragma once

#include "kvb/KVBItemArray.h"
#include "kvb/KVBObject.h"

#include <span>

// Values in list order. Items are stored as given, a null reference too; the JSON generator
// writes a null item as null.
class KVBList : public KVBObject {
public:
    using Items = KVBItemArray<NyxSharedPtr<KVBObject>>;

    KVBList() : KVBObject(List) {}
    // A list of `items`, moved out of the span, with their storage in the same allocation.
    static NyxSharedPtr<KVBObject> make(std::span<NyxSharedPtr<KVBObject>> items);
    // The same list made in storage of sizeFor(items.size()) bytes that KVBBlock handed out.
    static KVBList* makeAt(void* memory, std::span<NyxSharedPtr<KVBObject>> items);
    static constexpr std::size_t sizeFor(std::size_t count) { return sizeof(KVBList) + count * sizeof(NyxSharedPtr<KVBObject>); }
    // Clones every item in order; a null item stays null.
    KVBList(KVBList const& other);
    NyxSharedPtr<NyxObject> clone() const override;
    ~KVBList() override;

    unsigned size() const { return static_cast<unsigned>(m_items.size()); }
    // The item at `index`, or null when `index` is not below size().
    NyxSharedPtr<KVBObject> value(unsigned index) const;
    void prepend(NyxSharedPtr<KVBObject> item);
    void append(NyxSharedPtr<KVBObject> item);

    Items const& items() const { return m_items; }

private:
    KVBList(NyxSharedPtr<KVBObject>* storage, std::size_t capacity) : KVBObject(List), m_items(storage, capacity) {}

    Items m_items;
};
