#include "kvb/KVBObject.h"

#include "kvb/KVBErrors.h"
#include "kvb/KVBJSONGenerator.h"
#include "kvb/KVBMap.h"

#include <string>

namespace {

constexpr char pathSeparator = '/';

// Splits `path` at the separator: the first piece, and the rest after it (empty view past the end).
std::string_view nextPiece(std::string_view& rest, bool& more)
{
    std::size_t const at = rest.find(pathSeparator);
    more = at != std::string_view::npos;
    std::string_view const piece = rest.substr(0, at);
    rest = more ? rest.substr(at + 1) : std::string_view();
    return piece;
}

} // namespace

char const* KVBObject::kindName(Type type)
{
    switch (type) {
    case Bool: return "Boolean";
    case Double: return "Double";
    case Integer: return "Integer";
    case List: return "List";
    case Map: return "Map";
    case String: return "String";
    case Null: return "Null";
    }
    return "UNKNOWN";
}

char const* KVBObject::toString(int detailed) const
{
    char const* base = NyxObject::toString(detailed);
    if (!detailed)
        return base;
    std::string text = base;
    text += " (";
    text += kindName(m_type);
    text += "): ";
    KVBJSONGenerator::appendJSON(text, *this);
    setStringRepresentation(text.c_str());
    return stringRepresentation();
}

KVBObject const* KVBObject::find(std::string_view path) const
{
    KVBObject const* node = this;
    bool more = true;
    while (node && more) {
        std::string_view const piece = nextPiece(path, more);
        node = node->isMap() ? kvbCast<KVBMap>(node)->find(piece) : nullptr;
    }
    return node;
}

NyxSharedPtr<KVBObject> KVBObject::getNode(char const* path) const
{
    KVBObject const* node = path ? find(path) : this;
    return NyxSharedPtr<KVBObject>(const_cast<KVBObject*>(node));
}

int KVBObject::has(char const* path) const
{
    return (path ? find(path) : this) != nullptr;
}

int KVBObject::has(char const* path, Type kind) const
{
    KVBObject const* node = path ? find(path) : this;
    return node && node->type() == kind;
}

void KVBObject::attachNode(char const* path, NyxSharedPtr<KVBObject> const& node, NyxError& error)
{
    if (KVBErrors::isSet(error) || !path)
        return;
    // A failure can only come from a node that already exists, and those all come before the
    // first map that the walk creates: a failed attach leaves the tree as it was.
    KVBObject* parent = this;
    std::string_view rest = path;
    bool more = true;
    std::string_view name = nextPiece(rest, more);
    for (; more; name = nextPiece(rest, more)) {
        if (!parent->isMap()) {
            error = NyxError(KVBErrors::KVB_dataTypeMismatch);
            return;
        }
        KVBMap* map = kvbCast<KVBMap>(parent);
        KVBObject* child = map->find(name);
        if (!child) {
            NyxSharedPtr<KVBObject> created(new KVBMap());
            map->add(std::string(name).c_str(), created);
            child = created.get();
        }
        parent = child;
    }
    if (!parent->isMap()) {
        error = NyxError(KVBErrors::KVB_dataTypeMismatch);
        return;
    }
    KVBMap* map = kvbCast<KVBMap>(parent);
    std::string const key(name);
    map->kill(key.c_str());
    map->add(key.c_str(), node);
}
