#pragma once
// The report windows' dialog: its close button and Escape do what the controller says (Don't
// Send, Cancel) instead of closing it.

#include <QCloseEvent>
#include <QDialog>

#include <functional>

class PrlReportDialog : public QDialog {
public:
    explicit PrlReportDialog(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        m_onClose();
    }
    void reject() override { m_onClose(); }

private:
    std::function<void()> m_onClose;
};
