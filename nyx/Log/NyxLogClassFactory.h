#pragma once

#include "nyx/Common/NyxSharedPtr.h"

#include <map>
#include <string>
#include <typeinfo>

// The machinery shared by the appender and the layout factory: one process-wide table from a
// class name to the creator that makes an instance of that class. Each class registers under two
// keys, its run-time type name and its plain class name. The table does not own its creators:
// whoever unregisters a key deletes the creator that comes back. CreatorFor<T> is the creator
// type of class T.
template <class Creator, class Product, template <class> class CreatorFor>
class NyxLogClassFactory : public virtual NyxObject {
public:
    using Map = std::map<std::string, Creator*, std::less<>>;

    ~NyxLogClassFactory() override;

    // A new instance of the class registered under the key (case-sensitive); empty when none is.
    NyxSharedPtr<Product> create(char const* key) const;
    NyxSharedPtr<Product> create(std::type_info const& type) const { return create(type.name()); }
    typename Map::const_iterator findInMap(char const* key) const;
    Map const& factoryMap() const { return m_map; }

    // Library start-up and shut-down: create the process-wide table once / delete it.
    static void nyxInternalInit();
    static void nyxInternalDestroy(int);

    // Registers class T under its run-time type name and, when that differs, its plain name; a
    // key that is taken already keeps its first creator.
    template <class T>
    static void registerClass(char const* plainName) {
        registerClass(typeid(T).name(), plainName,
                      []() -> Creator* { return new CreatorFor<T>(); });
    }
    // Unregisters both keys of class T and deletes their creators.
    template <class T>
    static void unregisterClass(char const* plainName) {
        unregisterClass(typeid(T).name(), plainName);
    }

protected:
    // The operations on the process-wide table; each is guarded by the table's lock. Without a
    // table (before start-up, after shut-down) creation gives empty references and registration
    // stores nothing.
    static NyxSharedPtr<Product> createShared(char const* key);
    // Stores the creator unless the key is taken already; true when it was stored.
    static bool registerShared(char const* key, Creator* creator);
    // Removes the key and returns its creator, or null when the key was not registered.
    static Creator* unregisterShared(char const* key);

private:
    static void registerClass(char const* runtimeName, char const* plainName,
                              Creator* (*makeCreator)());
    static void unregisterClass(char const* runtimeName, char const* plainName);

    Map m_map;
};
