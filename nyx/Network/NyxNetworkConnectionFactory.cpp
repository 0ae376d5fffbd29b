#include "nyx/Network/NyxNetworkConnectionFactory.h"

#include <cstring>

INyxNetworkConnectionCreator::~INyxNetworkConnectionCreator() = default;

NyxNetworkConnectionFactory* NyxNetworkConnectionFactory::s_singletonFactory = nullptr;

NyxSharedPtr<NyxNetworkConnection> NyxNetworkConnectionFactory::createConnection(std::type_info const& type)
{
    return s_singletonFactory ? s_singletonFactory->create(type) : NyxSharedPtr<NyxNetworkConnection>();
}

NyxSharedPtr<NyxNetworkConnection> NyxNetworkConnectionFactory::createConnection(char const* name)
{
    return s_singletonFactory ? s_singletonFactory->create(name) : NyxSharedPtr<NyxNetworkConnection>();
}

void NyxNetworkConnectionFactory::registerNetworkConnectionType(char const* name, INyxNetworkConnectionCreator* creator)
{
    if (!s_singletonFactory || !name)
        return;
    if (s_singletonFactory->findInMap(name) == s_singletonFactory->m_creators.end())
        s_singletonFactory->m_creators[name] = creator;
}

INyxNetworkConnectionCreator* NyxNetworkConnectionFactory::creatorFor(char const* name)
{
    if (!s_singletonFactory || !name)
        return nullptr;
    auto entry = s_singletonFactory->findInMap(name);
    return entry == s_singletonFactory->m_creators.end() ? nullptr : entry->second;
}

INyxNetworkConnectionCreator* NyxNetworkConnectionFactory::unregisterNetworkConnectionType(char const* name)
{
    if (!s_singletonFactory || !name)
        return nullptr;
    auto entry = s_singletonFactory->findInMap(name);
    if (entry == s_singletonFactory->m_creators.end())
        return nullptr;
    INyxNetworkConnectionCreator* creator = entry->second;
    s_singletonFactory->m_creators.erase(entry);
    return creator;
}

// The map is keyed by the pointer: a class's own constant is found at once, any other text with
// the same characters by a walk.
NyxNetworkConnectionFactory::FactoryMap::iterator NyxNetworkConnectionFactory::findInMap(char const* name)
{
    auto entry = m_creators.find(name);
    if (entry != m_creators.end() || !name)
        return entry;
    for (entry = m_creators.begin(); entry != m_creators.end(); ++entry)
        if (std::strcmp(entry->first, name) == 0)
            return entry;
    return entry;
}

NyxSharedPtr<NyxNetworkConnection> NyxNetworkConnectionFactory::create(char const* name)
{
    auto entry = findInMap(name);
    return entry == m_creators.end() ? NyxSharedPtr<NyxNetworkConnection>() : entry->second->createNetworkConnection();
}

NyxSharedPtr<NyxNetworkConnection> NyxNetworkConnectionFactory::create(std::type_info const& type)
{
    return create(type.name());
}

void NyxNetworkConnectionFactory::nyxInternalInit()
{
    if (!s_singletonFactory)
        s_singletonFactory = new NyxNetworkConnectionFactory;
}

void NyxNetworkConnectionFactory::nyxInternalDestroy(int)
{
    delete s_singletonFactory;
    s_singletonFactory = nullptr;
}
