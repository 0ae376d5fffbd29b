// Reads arbitrary bytes as a web alert's data. Whatever the data, an alert is either refused or
// one of the two forms: a plain alert with an absolute edit address and no notifiers, or an
// activity alert with at least one notifier, each with a title, a message and a page.
#include <cstdint>
#include <cstdlib>

#include "app/WebWindows/PrlWebAlert.h"
#include "testing/app/ContentWorld.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static ContentWorld* const world = new ContentWorld(QString());
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), qsizetype(size));
    std::shared_ptr<PrlWebAlert> const alert = PrlWebAlert::alertWithID(7, 0, text, world->registry, world->prefs);
    if (!alert)
        return 0;
    if (alert->alertType() == PrlWebAlert::Plain && (alert->editURL().isRelative() || !alert->notifiers().isEmpty()))
        std::abort();
    if (alert->alertType() == PrlWebAlert::Activity) {
        if (alert->notifiers().isEmpty())
            std::abort();
        for (PrlNotifierPtr const& notifier : alert->notifiers())
            if (notifier->title().isEmpty() || notifier->message().isEmpty() || !notifier->actionObject().toUrl().isValid())
                std::abort();
    }
    return 0;
}
