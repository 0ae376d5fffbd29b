#include "app/WebWindows/PrlWebAlertController.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineSettings>

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/WebWindows/PrlWebAlert.h"
#include "platform/appframe/Bundle.h"

namespace {

QString const alertsSettingsPage = QStringLiteral("https://alerts.orvane.net/");

// The window's page holds the newest alerts that fit in this many characters (no alert is larger):
// each alert reloads the whole page.
qsizetype const largestPage = PrlWebAlert::largestData;

} // namespace

PrlWebAlertController::PrlWebAlertController() = default;

PrlWebAlertController::~PrlWebAlertController()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

PrlWebAlertController& PrlWebAlertController::sharedController()
{
    static PrlWebAlertController* controller = new PrlWebAlertController;  // kept for the run
    return *controller;
}

std::shared_ptr<QObject> PrlWebAlertController::alertWithID(unsigned int kind, double receiveTime, QString const& data)
{
    return PrlWebAlert::alertWithID(int(kind), receiveTime, data);
}

void PrlWebAlertController::addAlert(std::shared_ptr<QObject> const& alert)
{
    addWebAlert(std::dynamic_pointer_cast<PrlWebAlert>(alert));
}

void PrlWebAlertController::addWebAlert(std::shared_ptr<PrlWebAlert> const& alert)
{
    if (!alert)
        return;
    dropAnsweredAlerts();
    if (alert->alertType() == PrlWebAlert::Activity) {
        m_activityAlerts.push_back(alert);
        for (PrlNotifierPtr const& notifier : alert->notifiers())
            PrlNotifierManager::sharedManager().addNotifier(notifier);
    } else if (alert->alertType() == PrlWebAlert::Plain) {
        m_editURL = alert->editURL();
        m_alertPages.prepend(alert->html());
        qsizetype size = m_alertPages.first().size(), kept = 1;  // the newest always
        while (kept < m_alertPages.size() && (size += m_alertPages[kept].size()) <= largestPage)
            ++kept;
        m_alertPages.resize(kept);  // the oldest that no longer fit
        m_html = m_alertPages.join(QString());
        if (m_html.isNull())
            m_html = QStringLiteral("");  // an empty alert is shown too
        showAlertsWindow();
    }
}

// A notifier is let go by whoever showed it (the queue, a notification, a dialog) once it is
// answered or replaced; an alert none of whose notifiers is held elsewhere is no longer needed.
void PrlWebAlertController::dropAnsweredAlerts()
{
    std::erase_if(m_activityAlerts, [](std::shared_ptr<PrlWebAlert> const& alert) {
        return std::all_of(alert->notifiers().begin(), alert->notifiers().end(),
                           [](PrlNotifierPtr const& notifier) { return notifier.use_count() == 1; });
    });
}

void PrlWebAlertController::makeWindow()
{
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("WebAlertWindow"));
    m_window->setWindowTitle(PrlPreferences::sharedPreferences().bundle().localizedString(QStringLiteral("Orvane! Alerts")));
    m_window->resize(400, 300);
    auto* const layout = new QVBoxLayout(m_window.get());
    m_webView = new appframe::WebView(m_window.get());
    m_webView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    m_webView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_webView->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    m_webView->setPolicyDelegate(this);
    layout->addWidget(m_webView, 1);
    m_editButton = new QPushButton(PrlPreferences::sharedPreferences().bundle().localizedString(QStringLiteral("Edit")), m_window.get());
    connect(m_editButton, &QPushButton::clicked, this, &PrlWebAlertController::editPressed);
    layout->addWidget(m_editButton, 0, Qt::AlignRight);
    m_window->installEventFilter(this);
}

void PrlWebAlertController::showAlertsWindow()
{
    if (m_html.isNull())
        return;
    if (!m_window)
        makeWindow();
    m_loadingOwnPage = true;
    m_webView->setHtml(m_html, QUrl(QStringLiteral("about:blank")));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PrlWebAlertController::windowWillClose()
{
    m_alertPages.clear();
    m_html = QString();
    m_editURL = QUrl();
}

bool PrlWebAlertController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void PrlWebAlertController::editPressed()
{
    launchSignedIn(QUrl(PrlPreferences::sharedPreferences().bundle().localizedString(alertsSettingsPage, {}, QStringLiteral("URLs"))));
}

void PrlWebAlertController::launchSignedIn(QUrl const& url)
{
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
        main->launchOrvaneURLWithLogin(url);
}

// The page the controller loads itself is used; a link the user follows opens in the browser, and
// nothing else loads (no frame, no redirect of the page).
appframe::NavigationPolicy PrlWebAlertController::decidePolicyForNavigation(appframe::WebView&, QUrl const& url, bool userInitiated,
                                                                            bool mainFrame)
{
    if (url == QUrl(QStringLiteral("about:blank")) || (mainFrame && std::exchange(m_loadingOwnPage, false)))
        return appframe::NavigationPolicy::Load;
    if (userInitiated && mainFrame)
        launchSignedIn(url);
    return appframe::NavigationPolicy::Ignore;
}

appframe::NavigationPolicy PrlWebAlertController::decidePolicyForNewWindow(appframe::WebView&, QUrl const& url)
{
    launchSignedIn(url);
    return appframe::NavigationPolicy::Ignore;
}
