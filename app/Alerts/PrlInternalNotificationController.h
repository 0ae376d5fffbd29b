#pragma once
// The application's own toasts, for when no notification server runs: frameless dark panels
// that stay above normal windows without taking the focus, at the top right of the screen's
// available area and stacked downwards, each with an icon, a bold title and a body. A toast
// fades in over 0.4 seconds (on the layer's clock), stays for its time-out and fades out; a click
// anywhere on it answers 1, the time-out 0, a newer toast of the same identifier -1 (which takes
// over the panel where it stands).

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/Alerts/PrlNotificationController.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/RunLoop.h"

namespace appframe {
class Animation;
}
class PrlNSImageView;
class PrlNSTextView;

// Places the toasts: the first at the top right, each next one below the one placed last.
class PrlInternalNotificationPositioningController {
public:
    void positionWindow(QWidget* window, QSize size);
    void repositionWindow(QWidget* window, QSize size);
    void forgetWindow(QWidget* window);
    QRect calculateNewRectForWindowSize(QSize size) const;

    // The screen area the toasts go in: the primary screen's available area unless set.
    QRect visibleFrame() const;
    void setVisibleFrame(std::optional<QRect> frame) { m_visibleFrame = frame; }

    static constexpr int gap = 10;

private:
    QList<QPointer<QWidget>> m_windows;  // in order of placement
    std::optional<QRect> m_visibleFrame;
};

// A toast's content view: the rounded dark background, a white border while the pointer is over
// it, and the click.
class PrlInternalNotificationView : public QWidget {
public:
    static inline QColor const kBackgroundColor = QColor::fromRgbF(33 / 255.0f, 33 / 255.0f, 33 / 255.0f, 0.8f);
    static constexpr int kBorderRadius = 10;

    explicit PrlInternalNotificationView(QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    bool isMouseOver() const { return m_mouseOver; }
    // The rounded rectangle inset by one point on every side.
    static QPainterPath borderPathWithRect(QRectF const& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_mouseOver = false;
    std::function<void()> m_action;
};

class PrlInternalNotificationWindowController {
public:
    static constexpr int panelWidth = 300;
    static constexpr int panelHeight = 50;
    static constexpr double fadeSeconds = 0.4;

    explicit PrlInternalNotificationWindowController(std::shared_ptr<PrlInternalNotificationPositioningController> positioning);
    ~PrlInternalNotificationWindowController();

    QWidget* window() const { return m_panel; }
    PrlNSTextView* textView() const { return m_textView; }
    PrlNSImageView* imageView() const { return m_imageView; }

    void setString(appframe::AttributedString const& string);
    void setImage(QImage const& image);
    void positionAndSizeToFit();
    // None or 0 seconds: 4.
    void setTimeout(std::optional<double> seconds, std::function<void(PrlInternalNotificationWindowController&)> action);
    void setClickAction(std::function<void(PrlInternalNotificationWindowController&)> action) { m_click = std::move(action); }
    void fadeInNotification();
    // Forgets the panel's place, stops the time-out and fades out; the panel closes at the end.
    void fadeOutNotification(std::function<void()> closed = {});
    bool isFading() const;

private:
    void fade(double to, std::function<void()> done);
    void stopFade();
    void placeViews(int textTop, int textHeight);

    std::shared_ptr<PrlInternalNotificationPositioningController> const m_positioning;  // shared by the toasts
    QPointer<QWidget> m_panel;
    PrlInternalNotificationView* m_content;
    PrlNSTextView* m_textView;
    PrlNSImageView* m_imageView = nullptr;
    std::shared_ptr<appframe::Timer> m_timer;
    std::shared_ptr<appframe::Animation> m_fade;
    std::function<void(PrlInternalNotificationWindowController&)> m_click;
    std::function<void(PrlInternalNotificationWindowController&)> m_timeout;
};

class PrlInternalNotificationController : public PrlNotificationController {
public:
    PrlInternalNotificationController() = default;
    void displayNotification(QString const& title, QString const& text, QString const& ok, QString const& cancel,
                             QImage const& icon, std::optional<double> timeout, QString const& identifier,
                             PrlNotificationResponse const& response) override;
    void closeNotification(PrlInternalNotificationWindowController& toast, int result);

    PrlInternalNotificationPositioningController& positioningController() { return *m_positioning; }
    // The toasts shown now, by their contexts.
    QList<PrlInternalNotificationWindowController*> toasts() const;

private:
    void respond(PrlInternalNotificationWindowController& toast, int result);

    std::shared_ptr<PrlInternalNotificationPositioningController> const m_positioning =
        std::make_shared<PrlInternalNotificationPositioningController>();
    PrlNotificationResponses m_responses;
    QHash<QString, std::shared_ptr<PrlInternalNotificationWindowController>> m_toasts;  // context → toast
    QList<std::shared_ptr<PrlInternalNotificationWindowController>> m_closing;  // fading out
};
