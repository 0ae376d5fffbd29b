#pragma once
// The web alerts as the user sees them: activity alerts as notifiers of the process-wide queue,
// plain alerts in one alerts window that shows every plain alert received since it was last
// closed, newest first (as many as fit in a bounded page). Links the user clicks in the window open
// in the browser signed in; the page itself never navigates, runs no scripts and has no script
// bridge and no access to local files. The window is made with the first plain alert. Main
// thread only.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

#include "app/Services/PrlSessionCollaborators.h"
#include "platform/appframe/WebView.h"

class PrlWebAlert;
class QPushButton;
class QWidget;

class PrlWebAlertController : public QObject, public PrlWebAlerts, public appframe::PolicyDelegate {
    Q_OBJECT
public:
    PrlWebAlertController();
    ~PrlWebAlertController() override;
    // Made on first use, kept for the run.
    static PrlWebAlertController& sharedController();

    std::shared_ptr<QObject> alertWithID(unsigned int kind, double receiveTime, QString const& data) override;
    // An activity alert's notifiers go to the queue (the controller keeps the alert while any of
    // them is queued); a plain alert goes on top of the page, which is shown.
    void addAlert(std::shared_ptr<QObject> const& alert) override;
    void addWebAlert(std::shared_ptr<PrlWebAlert> const& alert);

    // The service's alerts settings page, signed in (the window's Edit button).
    void editPressed();

    QWidget* window() const { return m_window.get(); }
    appframe::WebView* webView() const { return m_webView; }
    QPushButton* editButton() const { return m_editButton; }
    QString html() const { return m_html; }
    QUrl editURL() const { return m_editURL; }
    // The activity alerts kept for their notifiers still held elsewhere.
    int keptAlerts() const { return int(m_activityAlerts.size()); }
    void dropAnsweredAlerts();

    appframe::NavigationPolicy decidePolicyForNavigation(appframe::WebView& view, QUrl const& url, bool userInitiated,
                                                         bool mainFrame) override;
    appframe::NavigationPolicy decidePolicyForNewWindow(appframe::WebView& view, QUrl const& url) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void showAlertsWindow();
    void windowWillClose();
    static void launchSignedIn(QUrl const& url);

    std::unique_ptr<QWidget> m_window;
    appframe::WebView* m_webView = nullptr;
    QPushButton* m_editButton = nullptr;
    QStringList m_alertPages;  // the shown alerts' HTML, newest first
    QString m_html;            // their page; null when there is none
    QUrl m_editURL;
    bool m_loadingOwnPage = false;
    std::vector<std::shared_ptr<PrlWebAlert>> m_activityAlerts;
};
