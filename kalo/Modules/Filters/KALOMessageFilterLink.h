#pragma once
// How a module takes part in the service's filter chain: a filter that asks the module while it
// lives and lets every message through once it is gone, registered at the service access and
// taken out of the chain again when the module goes away.

#include "kalo/Service/KALOServiceHooks.h"

#include <utility>

template <typename Module>
class KALOModuleMessageFilter : public IKALOMessageFilter {
public:
    explicit KALOModuleMessageFilter(NyxWeakPtr<Module> module) : m_module(std::move(module)) {}
    int filterMessage(NyxSharedPtr<KALOMessage> message) override
    {
        NyxSharedPtr<Module> module = m_module.makeStrong();
        return module ? module->filterMessage(message) : 1;
    }

private:
    NyxWeakPtr<Module> m_module;
};

// Owned by the module: registers its filter and removes it when destroyed.
class KALOMessageFilterLink {
public:
    KALOMessageFilterLink() = default;
    KALOMessageFilterLink(KALOMessageFilterLink const&) = delete;
    KALOMessageFilterLink& operator=(KALOMessageFilterLink const&) = delete;
    ~KALOMessageFilterLink() { unlink(); }

    void link(NyxWeakPtr<IServiceAccess> const& access, NyxSharedPtr<IKALOMessageFilter> filter)
    {
        NyxSharedPtr<IServiceAccess> strong = access.makeStrong();
        if (!strong)
            return;
        unlink();
        m_access = access;
        m_filter = std::move(filter);
        strong->addMessageFilter(m_filter);
    }

private:
    void unlink()
    {
        if (NyxSharedPtr<IServiceAccess> strong = m_access.makeStrong(); strong && m_filter)
            strong->removeMessageFilter(m_filter);
        m_filter.reset();
    }

    NyxWeakPtr<IServiceAccess> m_access;
    NyxSharedPtr<IKALOMessageFilter> m_filter;
};
