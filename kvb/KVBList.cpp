#include "kvb/KVBList.h"

#include <new>

NyxSharedPtr<KVBObject> KVBList::make(std::span<NyxSharedPtr<KVBObject>> items)
{
    return NyxSharedPtr<KVBObject>(makeAt(KVBBlock::allocate(sizeFor(items.size())), items));
}

KVBList* KVBList::makeAt(void* memory, std::span<NyxSharedPtr<KVBObject>> items)
{
    auto* const storage = reinterpret_cast<NyxSharedPtr<KVBObject>*>(static_cast<KVBList*>(memory) + 1);
    auto* const list = ::new (memory) KVBList(storage, items.size());
    for (NyxSharedPtr<KVBObject>& item : items)
        list->m_items.emplace_back(std::move(item));
    return list;
}

KVBList::KVBList(KVBList const& other) : NyxObject(other), KVBObject(other)
{
    m_items.reserve(other.m_items.size());
    for (auto const& item : other.m_items)
        m_items.emplace_back(item.clone());
}

KVBList::~KVBList()
{
    releaseInOrder(m_items, [](NyxSharedPtr<KVBObject>& item) -> NyxSharedPtr<KVBObject>& { return item; });
}

NyxSharedPtr<NyxObject> KVBList::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBList(*this));
}

NyxSharedPtr<KVBObject> KVBList::value(unsigned index) const
{
    return index < m_items.size() ? m_items[index] : NyxSharedPtr<KVBObject>();
}

void KVBList::prepend(NyxSharedPtr<KVBObject> item)
{
    m_items.insert(m_items.begin(), std::move(item));
}

void KVBList::append(NyxSharedPtr<KVBObject> item)
{
    m_items.emplace_back(std::move(item));
}
