#include "nyx/Log/NyxLogClassFactory.h"

#include "nyx/Log/NyxLogAppenderFactory.h"
#include "nyx/Log/NyxLogLayoutFactory.h"

#include <cstring>
#include <mutex>

namespace {

// The process-wide table of one factory class and the lock that guards it.
template <class Factory>
struct SharedFactory {
    static std::mutex mutex;
    static Factory* instance;
};
template <class Factory>
std::mutex SharedFactory<Factory>::mutex;
template <class Factory>
Factory* SharedFactory<Factory>::instance = nullptr;

NyxSharedPtr<NyxLogAppender> createWith(INyxLogAppenderCreator& creator) {
    return creator.createLogAppender();
}

NyxSharedPtr<NyxLogLayout> createWith(INyxLogLayoutCreator& creator) {
    return creator.createLogLayout();
}

}  // namespace

template <class Creator, class Product, template <class> class CreatorFor>
NyxLogClassFactory<Creator, Product, CreatorFor>::~NyxLogClassFactory() = default;

template <class Creator, class Product, template <class> class CreatorFor>
typename NyxLogClassFactory<Creator, Product, CreatorFor>::Map::const_iterator
NyxLogClassFactory<Creator, Product, CreatorFor>::findInMap(char const* key) const {
    return key ? m_map.find(std::string_view(key)) : m_map.end();
}

template <class Creator, class Product, template <class> class CreatorFor>
NyxSharedPtr<Product> NyxLogClassFactory<Creator, Product, CreatorFor>::create(
    char const* key) const {
    auto const found = findInMap(key);
    return found != m_map.end() ? createWith(*found->second) : NyxSharedPtr<Product>();
}

template <class Creator, class Product, template <class> class CreatorFor>
NyxSharedPtr<Product> NyxLogClassFactory<Creator, Product, CreatorFor>::createShared(
    char const* key) {
    using Shared = SharedFactory<NyxLogClassFactory>;
    std::lock_guard lock(Shared::mutex);
    return Shared::instance ? Shared::instance->create(key) : NyxSharedPtr<Product>();
}

template <class Creator, class Product, template <class> class CreatorFor>
bool NyxLogClassFactory<Creator, Product, CreatorFor>::registerShared(char const* key,
                                                                      Creator* creator) {
    using Shared = SharedFactory<NyxLogClassFactory>;
    std::lock_guard lock(Shared::mutex);
    if (!Shared::instance || !key || !creator)
        return false;
    return Shared::instance->m_map.emplace(key, creator).second;
}

template <class Creator, class Product, template <class> class CreatorFor>
Creator* NyxLogClassFactory<Creator, Product, CreatorFor>::unregisterShared(char const* key) {
    using Shared = SharedFactory<NyxLogClassFactory>;
    std::lock_guard lock(Shared::mutex);
    if (!Shared::instance || !key)
        return nullptr;
    auto found = Shared::instance->m_map.find(std::string_view(key));
    if (found == Shared::instance->m_map.end())
        return nullptr;
    Creator* creator = found->second;
    Shared::instance->m_map.erase(found);
    return creator;
}

template <class Creator, class Product, template <class> class CreatorFor>
void NyxLogClassFactory<Creator, Product, CreatorFor>::registerClass(char const* runtimeName,
                                                                     char const* plainName,
                                                                     Creator* (*makeCreator)()) {
    auto const store = [makeCreator](char const* key) {
        Creator* creator = makeCreator();
        if (!registerShared(key, creator))
            delete creator;
    };
    store(runtimeName);
    if (std::strcmp(plainName, runtimeName) != 0)
        store(plainName);
}

template <class Creator, class Product, template <class> class CreatorFor>
void NyxLogClassFactory<Creator, Product, CreatorFor>::unregisterClass(char const* runtimeName,
                                                                       char const* plainName) {
    delete unregisterShared(runtimeName);
    delete unregisterShared(plainName);
}

template <class Creator, class Product, template <class> class CreatorFor>
void NyxLogClassFactory<Creator, Product, CreatorFor>::nyxInternalInit() {
    using Shared = SharedFactory<NyxLogClassFactory>;
    std::lock_guard lock(Shared::mutex);
    if (!Shared::instance)
        Shared::instance = new NyxLogClassFactory();
}

template <class Creator, class Product, template <class> class CreatorFor>
void NyxLogClassFactory<Creator, Product, CreatorFor>::nyxInternalDestroy(int) {
    using Shared = SharedFactory<NyxLogClassFactory>;
    NyxLogClassFactory* factory;
    {
        std::lock_guard lock(Shared::mutex);
        factory = Shared::instance;
        Shared::instance = nullptr;
    }
    delete factory;
}

template class NyxLogClassFactory<INyxLogAppenderCreator, NyxLogAppender, NyxLogAppenderCreatorFor>;
template class NyxLogClassFactory<INyxLogLayoutCreator, NyxLogLayout, NyxLogLayoutCreatorFor>;
