#pragma once
// The DTMF keypad of a call: a small translucent black pop-up panel of the twelve telephone keys
// that hangs as a key child window over the call window. A clicked key, or a typed digit, star,
// hash or letter, reaches the delegate as its one-character digit; the panel hides when it loses
// key status and tells the delegate.

#include <QPointer>
#include <QString>

#include "app/MediaCalls/Controls/PrlMediaKeypadMatrix.h"
#include "app/UI/PrlMenuWindow.h"
#include "platform/appframe/WindowController.h"

class QKeyEvent;
class PrlMediaKeypadController;

// Both calls are optional.
class PrlMediaKeypadDelegate {
public:
    virtual ~PrlMediaKeypadDelegate() = default;
    // "1" to "9", "*", "0" or "#".
    virtual void keyDialed(QString const& key) { (void)key; }
    virtual void keypadDismissed(PrlMediaKeypadController* keypad) { (void)keypad; }
};

// Borderless, not opaque, 96 × 108, with a clear background and no shadow.
class PrlMediaKeypadMenuWindow : public PrlMenuWindow {
    Q_OBJECT
public:
    static constexpr QSize contentSize{96, 108};
    PrlMediaKeypadMenuWindow();
};

// Black at 0.85 within 2-point rounded corners.
class PrlMediaKeypadContentView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PrlMediaKeypadController : public appframe::WindowController {
    Q_OBJECT
public:
    // The interface of the panel, "MediaKeypad".
    PrlMediaKeypadController();
    ~PrlMediaKeypadController() override;

    // Not retained; whoever sets it clears it before it goes.
    PrlMediaKeypadDelegate* delegate() const { return m_delegate; }
    void setDelegate(PrlMediaKeypadDelegate* delegate) { m_delegate = delegate; }

    // Puts the panel's bottom-left corner at the screen point (Qt's global coordinates) and
    // shows it as a key child window in front of the parent window.
    void displayAnchoredAtPoint(QPoint bottomLeft, QWidget* parentWindow);
    void hideWindow();
    bool isWindowVisible();
    // The panel lost key status: hidden, and the delegate told.
    void windowDidResignKey(QWidget* window);
    // The action of the keys: the selected key's digit to the delegate.
    void keypadPressed(appframe::Sender sender);
    // Clicks the key of a typed digit, star, hash or letter (either case). False when the event
    // is not the keypad's (no text, Escape, Return, punctuation other than star and hash), for the
    // caller to pass it on; a letter outside a–z or several digits are taken and do nothing.
    bool keyDown(QKeyEvent const& event);

    // The outlet of the interface.
    QPointer<PrlMediaKeypadMatrix> keypadMatrix;

    static inline appframe::ActionTable<PrlMediaKeypadController> const actions{
        {{"keypadPressed:", &PrlMediaKeypadController::keypadPressed}}};

protected:
    void awakeFromNib() override;
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    class WindowEvents;
    PrlMediaKeypadMenuWindow* menuWindow();

    std::unique_ptr<WindowEvents> m_windowEvents;
    PrlMediaKeypadDelegate* m_delegate = nullptr;
};
