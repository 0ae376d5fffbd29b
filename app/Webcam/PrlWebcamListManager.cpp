/*
 * Keeps the list of camera inputs up to date from bus events. A watcher per bus exposes a
 * descriptor, a socket notifier wakes the main loop when it is readable, and the callbacks then
 * have the devices scanned again. The lists are rebuilt in full before a notification is posted,
 * so observers find the new state. Arrivals go through a delayed call and removals are handled at
 * once, all on the shared manager.
 */
#include "app/Webcam/PrlWebcamListManager.h"

#include <QSocketNotifier>

#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"
#include "platform/seqgrab/DeviceNotifications.h"
#include "platform/seqgrab/SequenceGrabber.h"

QString const kWebcamAttachedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamAttachedNotification");
QString const kWebcamDetatchedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamDetatchedNotification");

namespace {

QString const kAttachSelector = QStringLiteral("webcamAttached");
constexpr appframe::Duration kAttachDelay = std::chrono::seconds(1);

// One bus's watcher and the main loop's watch on its descriptor.
struct Notifier {
    std::unique_ptr<seqgrab::DeviceWatcher> watcher;
    std::unique_ptr<QSocketNotifier> readable;
};

Notifier g_fireWire;
Notifier g_usb;

void startNotifier(Notifier& notifier, seqgrab::DeviceWatcher::Bus bus, void (*added)(std::string const&),
                   void (*removed)(std::string const&))
{
    notifier.watcher = std::make_unique<seqgrab::DeviceWatcher>(bus);
    int const descriptor = notifier.watcher->descriptor();
    // Without a descriptor the bus goes unwatched; the list still loads, but does not follow that
    // bus's devices.
    if (descriptor < 0)
        return;
    notifier.readable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    // The lambda keeps a reference to the notifier, which must therefore outlive the connection;
    // the two passed in are globals. One wake-up may bring several events.
    QObject::connect(notifier.readable.get(), &QSocketNotifier::activated, [&notifier, added, removed] {
        for (auto const& event : notifier.watcher->readEvents())
            (event.added ? added : removed)(event.name);
    });
}

void stopNotifier(Notifier& notifier)
{
    // The socket notifier goes first, since it must not watch a descriptor whose watcher is gone.
    notifier.readable.reset();
    notifier.watcher.reset();
}

void refreshThenPost(QString const& notification)
{
    PrlWebcamListManager& manager = PrlWebcamListManager::sharedWebcamListManager();
    manager.loadAvailableWebcams();
    appframe::NotificationCenter::defaultCenter().post(notification);
}

void attachSoon()
{
    PrlWebcamListManager* manager = &PrlWebcamListManager::sharedWebcamListManager();
    // The call is tied to the manager, whose destructor cancels it; the raw pointer in the lambda
    // relies on that.
    appframe::performAfterDelay(manager, kAttachSelector, kAttachDelay, [manager] { manager->webcamAttached(); });
}

} // namespace

PrlWebcamListManager& PrlWebcamListManager::sharedWebcamListManager()
{
    // Never deleted, so the destructor does not run for the shared manager at exit and pointers to
    // it stay valid.
    static auto* const shared = new PrlWebcamListManager;
    return *shared;
}

PrlWebcamListManager::PrlWebcamListManager()
{
    // The watchers start before the first scan, so that no gap is left between the scan and the
    // watching.
    FireWireNotifier_init();
    USBNotifier_init();
    loadAvailableWebcams();
}

PrlWebcamListManager::~PrlWebcamListManager()
{
    appframe::cancelPreviousPerformRequests(this);
    FireWireNotifier_dealloc();
    USBNotifier_dealloc();
}

void PrlWebcamListManager::loadAvailableWebcams()
{
    // Cleared first, so a failure further on leaves empty lists and not devices that may be gone.
    m_availableWebcams.clear();
    m_deviceSearchInfoList.clear();
    seqgrab::Grabber* grabber = seqgrab::OpenDefaultGrabber();
    if (grabber == nullptr)
        return;
    seqgrab::Channel* channel = nullptr;
    seqgrab::DeviceList* list = nullptr;
    if (seqgrab::SGInitialize(grabber) == seqgrab::noErr &&
        seqgrab::SGNewChannel(grabber, seqgrab::kVideoMediaType, &channel) == seqgrab::noErr &&
        seqgrab::SGGetChannelDeviceList(channel, seqgrab::kDeviceListIncludeInputs, &list) == seqgrab::noErr) {
        // Both lists grow together, so the same index means the same input; a camera with two
        // inputs adds two entries with one device name.
        for (auto const& device : *list) {
            QString const deviceName = QString::fromStdString(device.name);
            for (auto const& input : device.inputs) {
                QString const inputName = QString::fromStdString(input);
                m_availableWebcams.append(inputName);
                m_deviceSearchInfoList.append({{QStringLiteral("deviceName"), deviceName}, {QStringLiteral("inputName"), inputName}});
            }
        }
        seqgrab::SGDisposeDeviceList(grabber, list);
    }
    // The channel may exist even when the list call failed, so it is released on its own; the
    // grabber it came from is closed last.
    if (channel)
        seqgrab::SGDisposeChannel(grabber, channel);
    seqgrab::CloseComponent(grabber);
}

void PrlWebcamListManager::webcamAttached()
{
    loadAvailableWebcams();
    appframe::NotificationCenter::defaultCenter().post(kWebcamAttachedNotification);
}

void PrlWebcamListManager_usbDidConnect(std::string const&)
{
    attachSoon();
}

void PrlWebcamListManager_fwDidConnect(std::string const&)
{
    attachSoon();
}

void PrlWebcamListManager_usbDidDisconnect(std::string const&)
{
    refreshThenPost(kWebcamDetatchedNotification);
}

void PrlWebcamListManager_fwDidDisconnect(std::string const&)
{
    refreshThenPost(kWebcamDetatchedNotification);
}

void FireWireNotifier_init()
{
    startNotifier(g_fireWire, seqgrab::DeviceWatcher::Bus::firewire, PrlWebcamListManager_fwDidConnect,
                  PrlWebcamListManager_fwDidDisconnect);
}

void FireWireNotifier_dealloc()
{
    stopNotifier(g_fireWire);
}

void USBNotifier_init()
{
    startNotifier(g_usb, seqgrab::DeviceWatcher::Bus::usb, PrlWebcamListManager_usbDidConnect,
                  PrlWebcamListManager_usbDidDisconnect);
}

void USBNotifier_dealloc()
{
    stopNotifier(g_usb);
}
