#pragma once
// A registry of sockets whose changes are deferred while a walker holds its lock count.

#include <set>

#include "nyx/Network/NyxSocketImp.h"

class NyxSocketManager : public virtual NyxObject {
public:
    using Sockets = std::set<NyxSharedPtr<NyxSocketImp>, bool (*)(NyxSharedPtr<NyxSocketImp> const&,
                                                                  NyxSharedPtr<NyxSocketImp> const&)>;

    NyxSocketManager();
    ~NyxSocketManager() override;

    // While locked, additions and removals wait in the pending sets until socketCleanup().
    virtual void addSocket(NyxSharedPtr<NyxSocketImp> socket);
    virtual void removeSocket(NyxSharedPtr<NyxSocketImp> socket);
    virtual void setSocketLock();
    virtual void clearSocketLock();
    virtual bool socketLock() const;
    // Applies the pending additions, then the pending removals; meant for a lock count of 0.
    virtual void socketCleanup();

    Sockets sockets() const { return m_sockets; }
    Sockets::const_iterator socketsBegin() const { return m_sockets.begin(); }
    Sockets::const_iterator socketsEnd() const { return m_sockets.end(); }

private:
    Sockets m_sockets;
    Sockets m_pendingRemovals;
    Sockets m_pendingAdditions;
    int m_lockCount = 0;
};
