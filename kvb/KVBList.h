#pragma once

#include "kvb/KVBObject.h"

#include <vector>

// Values in list order. Items are stored as given, a null reference too; the JSON generator
// writes a null item as null.
class KVBList : public KVBObject {
public:
    using Items = std::vector<NyxSharedPtr<KVBObject>>;

    KVBList() : KVBObject(List) {}
    explicit KVBList(Items items) : KVBObject(List), m_items(std::move(items)) {}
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
    Items m_items;
};
