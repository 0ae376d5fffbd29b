#pragma once
// The process-wide table from connection class name to creator, filled at library start-up, so
// users create connections by class type or by class name without knowing the class.

#include <map>
#include <string_view>
#include <typeinfo>

#include "nyx/Network/NyxNetworkConnection.h"

class INyxNetworkConnectionCreator {
public:
    virtual NyxSharedPtr<NyxNetworkConnection> createNetworkConnection() = 0;
    virtual ~INyxNetworkConnectionCreator();
};

// The creator that every connection class nests: a new, unconnected object of the class.
template <class Connection>
class NyxConnectionCreator : public INyxNetworkConnectionCreator {
public:
    NyxSharedPtr<NyxNetworkConnection> createNetworkConnection() override
    {
        return Connection::createNetworkConnection();
    }
};

class NyxNetworkConnectionFactory : public virtual NyxObject {
public:
    // Names are the registering class's own texts, not copied; looked up by equal text.
    using FactoryMap = std::map<char const*, INyxNetworkConnectionCreator*>;

    // Empty when nothing is registered under the name (or before start-up).
    static NyxSharedPtr<NyxNetworkConnection> createConnection(std::type_info const& type);
    static NyxSharedPtr<NyxNetworkConnection> createConnection(char const* name);
    // A name registered already keeps its first creator.
    static void registerNetworkConnectionType(char const* name, INyxNetworkConnectionCreator* creator);
    // The removed creator, which the caller frees; null when the name is not registered.
    static INyxNetworkConnectionCreator* unregisterNetworkConnectionType(char const* name);
    // The creator registered under the name, or null.
    static INyxNetworkConnectionCreator* creatorFor(char const* name);

    // Registers the class under its run-time type name and, when that differs, its plain name.
    template <class Connection>
    static void registerClass(char const* plainName);
    template <class Connection>
    static void unregisterClass(char const* plainName);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

    FactoryMap& factoryMap() { return m_creators; }
    FactoryMap::iterator findInMap(char const* name);
    NyxSharedPtr<NyxNetworkConnection> create(char const* name);
    NyxSharedPtr<NyxNetworkConnection> create(std::type_info const& type);

private:
    // A creator that the table did not take (the name was registered already) is freed.
    template <class Connection>
    static void registerCreator(char const* name);

    FactoryMap m_creators;

    static NyxNetworkConnectionFactory* s_singletonFactory;
};

template <class Connection>
void NyxNetworkConnectionFactory::registerClass(char const* plainName)
{
    char const* typeName = typeid(Connection).name();
    registerCreator<Connection>(typeName);
    if (std::string_view(typeName) != plainName)
        registerCreator<Connection>(plainName);
}

template <class Connection>
void NyxNetworkConnectionFactory::registerCreator(char const* name)
{
    auto* creator = new NyxConnectionCreator<Connection>;
    registerNetworkConnectionType(name, creator);
    if (creatorFor(name) != creator)
        delete creator;
}

template <class Connection>
void NyxNetworkConnectionFactory::unregisterClass(char const* plainName)
{
    char const* typeName = typeid(Connection).name();
    delete unregisterNetworkConnectionType(typeName);
    if (std::string_view(typeName) != plainName)
        delete unregisterNetworkConnectionType(plainName);
}

// The class functions that every concrete connection class has: its creation, its registration
// with the factory under its run-time type name and its plain name (the class's s_className), and
// the start-up and shut-down hooks that register and unregister it.
template <class Connection>
class NyxConnectionClass {
public:
    static NyxSharedPtr<Connection> createNetworkConnection() { return NyxSharedPtr<Connection>(new Connection); }
    static void registerNetworkConnectionCreator()
    {
        NyxNetworkConnectionFactory::registerClass<Connection>(Connection::s_className);
    }
    static void unregisterNetworkConnectionCreator()
    {
        NyxNetworkConnectionFactory::unregisterClass<Connection>(Connection::s_className);
    }
    static void nyxInternalInit() { registerNetworkConnectionCreator(); }
    static void nyxInternalDestroy(int) { unregisterNetworkConnectionCreator(); }
};
