#pragma once
// The about window: the program's picture, name, version, credits, copyright and three links.
// Escape closes it, as Ctrl+W (the main menu's Close Window) closes every window.

#include <QObject>

#include <memory>

class PrlURLButton;
class QLabel;
class QTextBrowser;
class QWidget;

class PrlAboutWindowController : public QObject {
    Q_OBJECT
public:
    static PrlAboutWindowController& sharedController();
    PrlAboutWindowController();
    ~PrlAboutWindowController() override;

    QWidget* window() const { return m_window.get(); }
    // Makes the window key and brings it to the front.
    void showWindow();

    QLabel* appIconImageView() const { return m_appIconImageView; }
    QLabel* nameTextField() const { return m_nameTextField; }
    QLabel* versionTextField() const { return m_versionTextField; }
    QTextBrowser* creditsTextView() const { return m_creditsTextView; }
    QLabel* copyrightTextField() const { return m_copyrightTextField; }
    PrlURLButton* copyrightNoticesButton() const { return m_copyrightNoticesButton; }
    PrlURLButton* privacyPolicyButton() const { return m_privacyPolicyButton; }
    PrlURLButton* termsOfServiceButton() const { return m_termsOfServiceButton; }

private:
    void awakeFromNib();

    std::unique_ptr<QWidget> m_window;
    QLabel* m_appIconImageView = nullptr;
    QLabel* m_nameTextField = nullptr;
    QLabel* m_versionTextField = nullptr;
    QTextBrowser* m_creditsTextView = nullptr;
    QLabel* m_copyrightTextField = nullptr;
    PrlURLButton* m_copyrightNoticesButton = nullptr;
    PrlURLButton* m_privacyPolicyButton = nullptr;
    PrlURLButton* m_termsOfServiceButton = nullptr;
};
