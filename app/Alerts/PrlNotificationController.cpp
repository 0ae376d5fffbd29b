/*
 * Routes a notification to the desktop's server or to the application's own toasts and carries the
 * answer back to whoever asked for it. A display on the shared controller goes through
 * activeController to a controller that overrides displayNotification. For a notifier, the answer
 * comes back through callbackToNotifier and ends in one of its actions. PrlNotificationResponses
 * joins the two halves: a response is stored under a fresh context before posting and taken out
 * when the first answer arrives, so later answers for that context find nothing.
 */
#include "app/Alerts/PrlNotificationController.h"

#include <QPointer>
#include <QUuid>

#include "app/Alerts/PrlInternalNotificationController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/DesktopNotifications.h"

namespace {

// Becomes null by itself when the client set here is destroyed, which sends activeController's
// lambda back to the process's own client.
QPointer<appframe::DesktopNotifications> client;

// The base class forwards every display to the controller active at that moment.
class ForwardingController : public PrlNotificationController {};

} // namespace

PrlNotificationController& PrlNotificationController::sharedController()
{
    // The base constructor is protected, hence the empty subclass. It overrides nothing, so a
    // display on it runs the base version and its choice of controller.
    static auto* const shared = new ForwardingController;
    return *shared;
}

void PrlNotificationController::useDesktopNotifications(appframe::DesktopNotifications& desktop)
{
    client = &desktop;
}

// Both controllers are built on the first call and never deleted. Each keeps its own pending
// answers, so a notification posted to the server is still answered there after later ones have
// gone to the toasts.
PrlNotificationController& PrlNotificationController::activeController()
{
    // The lambda reads client at each call, so useDesktopNotifications takes effect even after
    // this controller has been built.
    static auto* const external = new PrlExternalNotificationController([] {
        return client ? client.data() : &appframe::DesktopNotifications::shared();
    });
    static auto* const internal = new PrlInternalNotificationController;
    if (external->isAvailable())
        return *external;
    return *internal;
}

void PrlNotificationController::displayNotification(QString const& title, QString const& text, QString const& ok,
                                                    QString const& cancel, QImage const& icon, std::optional<double> timeout,
                                                    QString const& identifier, PrlNotificationResponse const& response)
{
    activeController().displayNotification(title, text, ok, cancel, icon, timeout, identifier, response);
}

std::optional<bool> PrlNotificationController::displayPrlNotifier(PrlNotifier& notifier)
{
    // Throws std::bad_weak_ptr unless a shared_ptr owns the notifier. The copy in the callback
    // keeps the notifier alive until its response is answered or dropped.
    PrlNotifierPtr const kept = notifier.shared_from_this();
    // The family serves as the identifier, so a second notifier of the same family replaces the
    // first, whose callback then gets -1 and performs its alternate action.
    displayNotification(notifier.title(), notifier.message(), notifier.defaultActionText(), notifier.alternateActionText(),
                        notifier.icon(), notifier.duration(), notifier.family(),
                        {[kept](int result) { callbackToNotifier(kept, result); }});
    // Tells the manager that the notifier is being shown, so it puts up no alert of its own.
    return true;
}

// Either action also dismisses the notifier from its manager, so a time-out takes it off the queue
// just as a click does. Codes below -1 do nothing.
void PrlNotificationController::callbackToNotifier(PrlNotifierPtr const& notifier, int result)
{
    if (result > 0)
        notifier->doDefaultAction();
    else if (result == 0 || result == -1)
        notifier->doAlternateAction();
}

QString PrlNotificationResponses::newContext()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void PrlNotificationResponses::add(QString const& context, PrlNotificationResponse const& response)
{
    if (response)
        m_responses.insert(context, response);
}

QString PrlNotificationResponses::replaceShown(QString const& identifier)
{
    // A copy, because respond erases the entry from m_shown before it answers.
    QString const old = m_shown.value(identifier);
    if (!old.isEmpty())
        respond(old, -1);
    return old;
}

// A notification without a response has an empty context and is not recorded: there is nobody to
// tell when it is replaced.
void PrlNotificationResponses::setShown(QString const& identifier, QString const& context)
{
    if (!identifier.isEmpty() && !context.isEmpty())
        m_shown.insert(identifier, context);
}

void PrlNotificationResponses::respond(QString const& context, int result)
{
    // The response and its m_shown entries are gone before the answer runs, because the answer may
    // display or dismiss other notifications and so come back into these tables.
    PrlNotificationResponse const response = m_responses.take(context);
    for (auto entry = m_shown.begin(); entry != m_shown.end();)
        entry = entry.value() == context ? m_shown.erase(entry) : std::next(entry);
    response.answer(result);
}

PrlExternalNotificationController::PrlExternalNotificationController(std::function<appframe::DesktopNotifications*()> client)
    : m_client(std::move(client))
{
}

// The function given to the constructor must not return null, as its result is used unchecked.
bool PrlExternalNotificationController::isAvailable() const
{
    return m_client()->isAvailable();
}

void PrlExternalNotificationController::displayNotification(QString const& title, QString const& text, QString const&,
                                                            QString const&, QImage const& icon, std::optional<double> timeout,
                                                            QString const& identifier, PrlNotificationResponse const& response)
{
    QString const context = response ? PrlNotificationResponses::newContext() : QString();
    // Stored before post, so that an outcome reported during the call already finds it.
    m_responses.add(context, response);
    if (!identifier.isEmpty()) {
        // The older notification is answered before the new context is recorded; the other way
        // round, the new one would get the -1.
        m_responses.replaceShown(identifier);
        m_responses.setShown(identifier, context);
    }
    appframe::DesktopNotifications::Notification notification;
    notification.title = title;
    notification.body = text;
    notification.icon = icon;
    // No time-out and 0 both give 0, while 4 or 30 seconds both give -1.
    notification.timeout = !timeout || *timeout == 0 ? 0 : -1;  // how long the rest stay is the server's choice
    notification.identifier = identifier;
    notification.defaultActionTitle = appframe::Bundle::main().localizedString(QStringLiteral("Parlane Notification"));
    notification.context = context;
    using Outcome = appframe::DesktopNotifications::Outcome;
    // The callback captures this, so the controller must outlive what it posts.
    bool const posted = m_client()->post(notification, [this](Outcome outcome, QVariant const& context) {
        // A replacement was answered when the newer one was posted; anything else that ends a
        // notification without a click counts as its time-out.
        if (outcome != Outcome::Replaced)
            m_responses.respond(context.toString(), outcome == Outcome::Clicked ? 1 : 0);
    });
    if (!posted)  // the server went away since it was asked: nothing will answer, so it timed out
        m_responses.respond(context, 0);
}
