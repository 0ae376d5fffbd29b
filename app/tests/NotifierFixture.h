#pragma once
// The creator of notifiers in the notifier tests: it records the actions it receives.

#include <QStringList>

#include "app/Alerts/PrlNotifier.h"

class NotifierCreator : public appframe::Responder {
public:
    QStringList performed;  // "accept <title>", "decline <title>"
    void accept(appframe::Sender sender) { performed << "accept " + static_cast<PrlNotifier*>(sender)->title(); }
    void decline(appframe::Sender sender) { performed << "decline " + static_cast<PrlNotifier*>(sender)->title(); }
    static inline appframe::ActionTable<NotifierCreator> const table{{"accept:", &NotifierCreator::accept},
                                                                     {"decline:", &NotifierCreator::decline}};

protected:
    appframe::ActionTableBase const* actionTable() const override { return &table; }
};
