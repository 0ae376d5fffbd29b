#pragma once

#include "kvb/KVBBlock.h"

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Errors/NyxError.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

// The common base of the value tree's seven kinds. A value's kind never changes; containers hold
// strong references to their children, and one value may sit in several containers at once.
class KVBObject : public virtual NyxObject {
public:
    enum Type : std::int32_t { Bool = 0, Double = 1, Integer = 2, List = 3, Map = 4, String = 5, Null = 6 };

    ~KVBObject() override = default;

    // 0: the class name. Otherwise the class name with address and counts, the kind name and the
    // value as JSON text; the text stays valid until the next description of this object.
    char const* toString(int detailed) const override;
    using NyxObject::toString;
    // A new, independent copy of the value (containers copy their whole subtree).
    virtual NyxSharedPtr<NyxObject> clone() const = 0;

    Type type() const { return m_type; }
    int isBool() const { return m_type == Bool; }
    int isDouble() const { return m_type == Double; }
    int isInteger() const { return m_type == Integer; }
    int isList() const { return m_type == List; }
    int isMap() const { return m_type == Map; }
    int isString() const { return m_type == String; }
    int isNull() const { return m_type == Null; }

    // The node that a "/"-separated path of map keys leads to from here, or null. A null path gives
    // this node; "" names the empty key. Lists are never entered. Any depth is followed.
    NyxSharedPtr<KVBObject> getNode(char const* path) const;
    NyxSharedPtr<KVBObject> get(char const* path) const { return getNode(path); }
    int has(char const* path) const;
    int has(char const* path, Type kind) const;

    // Stores `node` under `path`, creating the missing maps on the way and replacing what was
    // there; a null node removes the value. A node on the way, or the parent, that is not a map
    // gives KVB.0017 and changes nothing. Does nothing when `error` already holds an error.
    void attachNode(char const* path, NyxSharedPtr<KVBObject> const& node, NyxError& error);

    // "Boolean", "Double", ... as descriptions print them; "UNKNOWN" for any other tag.
    static char const* kindName(Type type);

    // Some kinds make values with storage of their own right after them, and containers built
    // whole hold their scalars in their own block (KVBBlock): every value is released whole,
    // whatever size it was made with and wherever it lies.
    static void* operator new(std::size_t size) { return KVBBlock::allocate(size); }
    static void operator delete(void* memory) { KVBBlock::release(memory); }

protected:
    explicit KVBObject(Type type) : m_type(type) {}
    KVBObject(KVBObject const&) = default;
    KVBObject& operator=(KVBObject const&) = delete;

private:
    // The node at `path` below this one (plain pointer into the tree), or null.
    KVBObject const* find(std::string_view path) const;

    Type m_type;
};

// Releases the values that `valueOf` finds in `items`, in order, asking for the next value while
// the current one goes: values lie wherever the heap put them, and releasing one reads it.
template <typename Items, typename ValueOf>
void releaseInOrder(Items& items, ValueOf valueOf)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + 1 < items.size())
            __builtin_prefetch(valueOf(items[i + 1]).get());
        valueOf(items[i]).reset();
    }
}

// The value as its kind class, after its kind tag has been checked. The kinds derive directly
// (not virtually) from KVBObject, so this costs nothing at run time.
template <typename Kind>
Kind const* kvbCast(KVBObject const* value)
{
    return static_cast<Kind const*>(value);
}
template <typename Kind>
Kind* kvbCast(KVBObject* value)
{
    return static_cast<Kind*>(value);
}
