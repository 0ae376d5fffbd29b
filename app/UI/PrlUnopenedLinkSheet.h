#pragma once
// The sheet that tells the user that no program of the desktop opened a link (no browser, no
// handler of its scheme): it names the address, selected in a read-only field, and copies it to
// the clipboard with Copy. One sheet at a time: a link that fails while it shows takes its place.
// Main thread only.

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QLineEdit;

class PrlUnopenedLinkSheet : public QDialog {
    Q_OBJECT
public:
    // Shows the sheet on the active window (a window of its own when there is none).
    static PrlUnopenedLinkSheet* showForURL(QUrl const& url);
    // The workspace's unopened links come to the sheet.
    static void install();
    // The sheet now shown, null when none.
    static PrlUnopenedLinkSheet* current();

    QString address() const;
    void copyAddress();

private:
    explicit PrlUnopenedLinkSheet(QWidget* window);
    void setAddress(QUrl const& url);

    QLineEdit* m_address;
};
