#pragma once
// The requests that the model sends to the server through the protocol bridge. The bridge itself
// comes with the protocol session; until it is installed every request is refused, as the
// session's modules refuse them while signed off.

#include <QList>
#include <QString>

#include "app/Users/PrlStatus.h"
#include "app/Users/PrlUser.h"
#include "kalo/XML/NyxXMLNode.h"

class PrlServiceRequests {
public:
    virtual ~PrlServiceRequests() = default;

    // The installed bridge, or null while there is none.
    static PrlServiceRequests* shared();
    // The bridge installs itself at start (tests install a fake); null uninstalls.
    static void setShared(PrlServiceRequests* service);

    // True when the session accepted the request; a refused request changed nothing.
    virtual bool changeStatus(PrlStatus const& status) = 0;
    virtual bool setInvisibility(bool invisible) = 0;

    using Users = QList<PrlUserPtr>;
    virtual void addUsersToInvisibleList(Users const& users, PrlUserPtr const& asIdentity) = 0;
    virtual void addUsersToVisibleList(Users const& users, PrlUserPtr const& asIdentity) = 0;
    virtual void removeUsersFromInvisibleList(Users const& users, PrlUserPtr const& asIdentity) = 0;
    virtual void removeUsersFromVisibleList(Users const& users, PrlUserPtr const& asIdentity) = 0;

    // Replaces the incoming-message filters with the rules of the element's children.
    virtual void setFilters(NyxSharedPtr<NyxXMLNode> const& filters) { (void)filters; }

    // What a cancel of a file-transfer session came to: the peer told, nothing left to cancel
    // (the session is over, or every file of it has arrived), or refused (no such session, or
    // signed out), which changed nothing.
    enum class TransferCancel { Sent, NothingLeft, Refused };
    // Ends the session on both sides, whatever its state: an offer, a file on its way.
    virtual TransferCancel cancelFileTransfer(QString const& session)
    {
        (void)session;
        return TransferCancel::Refused;
    }
};
